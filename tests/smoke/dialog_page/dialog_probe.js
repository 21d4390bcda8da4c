// Asks the shell for the skills page's folder chooser and reports its answer (or failure) to the test's
// listener; the test closes the chooser meanwhile.
const shell = window.__QUILLMERE_SHELL__;
const { port } = await shell.invoke("smoke_config");
const options = { directory: true, multiple: false, title: "Select Skill directory" };
const report = await shell.invoke("plugin:dialog|open", { options }).then(
  (answer) => ({ answer }),
  (error) => ({ error: String(error) }),
);
await fetch(`http://127.0.0.1:${port}/report`, { method: "POST", body: JSON.stringify(report) });
