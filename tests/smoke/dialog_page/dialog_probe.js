// Asks the shell for a file chooser with the test's options, reports the chooser the toolkit shows once it is
// there, then the page's answer (or failure); the test closes the chooser meanwhile.
const shell = window.__QUILLMERE_SHELL__;
const { port, options } = await shell.invoke("smoke_config");
const report = (body) => fetch(`http://127.0.0.1:${port}/report`, { method: "POST", body: JSON.stringify(body) });
const answer = shell.invoke("plugin:dialog|open", { options }).then(
  (path) => ({ answer: path }),
  (error) => ({ error: String(error) }),
);
let choosers = [];
while (choosers.length === 0) {
  choosers = await shell.invoke("smoke_open_choosers");
  if (choosers.length === 0) await new Promise((resolve) => setTimeout(resolve, 50));
}
await report({ choosers });
await report(await answer);
