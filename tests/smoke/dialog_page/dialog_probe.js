// With `choosers`, asks the shell for each file chooser in turn, reports the chooser the toolkit shows once it is
// there, then the page's answer (or failure); the test closes each chooser meanwhile. With `questions`, asks the
// page's own confirm and alert in the page's language and reports what the shell showed, then holds the window
// with an unload question and reports the question once the test has closed the window and dismissed it. With
// `hang`, the page runs a script that never ends once it is asked whether it may unload. With `tooltip`, lays out a
// row with a title (the engine's tooltip) above a row without one, reports where they are, then each click with the
// element it reached, in order.
const shell = window.__QUILLMERE_SHELL__;
const { port, options } = await shell.invoke("smoke_config");
const report = (body) => fetch(`http://127.0.0.1:${port}/report`, { method: "POST", body: JSON.stringify(body) });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function chooseFiles(choosers) {
  for (const chooser of choosers) {
    const answer = shell.invoke("plugin:dialog|open", { options: chooser }).then(
      (path) => ({ answer: path }),
      (error) => ({ error: String(error) }),
    );
    let shown = [];
    while (shown.length === 0) {
      shown = await shell.invoke("smoke_open_choosers");
      if (shown.length === 0) await pause(50);
    }
    await report({ choosers: shown });
    await report(await answer);
  }
}

async function askQuestions({ language, confirmText, alertText, closeText }) {
  document.documentElement.lang = language;
  // The shell hears of the language once the document's observers have run.
  await pause(0);
  const confirmed = window.confirm(confirmText);
  window.alert(alertText);
  window.addEventListener("beforeunload", (event) => {
    event.preventDefault();
    event.returnValue = closeText;
  });
  await report({ confirmed, dialogs: await shell.invoke("smoke_message_dialogs") });
  let dialogs = [];
  while (dialogs.length < 3) {
    dialogs = await shell.invoke("smoke_message_dialogs");
    await pause(50);
  }
  await report({ closeQuestion: dialogs[2] });
}

function reportClicks() {
  const place = (id, left, top, width, height, title) => {
    const element = document.createElement("div");
    element.id = id;
    if (title) element.title = title;
    Object.assign(element.style, {
      position: "absolute",
      left: `${left}px`,
      top: `${top}px`,
      width: `${width}px`,
      height: `${height}px`,
    });
    document.body.append(element);
    const { x, y } = element.getBoundingClientRect();
    return { x, y, width, height };
  };
  // The tooltip shows below the pointer, so it covers the row under the titled one.
  const rows = {
    titled: place("titled", 0, 0, 400, 40, "A conversation whose whole title does not fit its row"),
    below: place("below", 0, 40, 400, 400),
  };
  let reported = report({ rows });
  document.addEventListener("click", (event) => {
    const click = { clicked: event.target.id, x: event.clientX, y: event.clientY };
    reported = reported.then(() => report(click));
  });
}

if (options.questions) {
  await askQuestions(options.questions);
} else if (options.tooltip) {
  reportClicks();
} else if (options.hang) {
  window.addEventListener("beforeunload", () => {
    for (;;);
  });
  await report({ hangsOnUnload: true });
} else {
  await chooseFiles(options.choosers);
}
