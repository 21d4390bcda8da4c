// Runs in the main window: drives one preview web view through the real
// commands, hears its events, and reports to the test's loopback listener.
const shell = window.__QUILLMERE_SHELL__;
const events = [];

function listen(event) {
  const handler = shell.transformCallback((delivered) => events.push({ event: delivered.event, payload: delivered.payload }));
  return shell.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls until `condition` gives a value, or gives null after `ms`.
async function waitFor(condition, ms = 20000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const value = await condition();
    if (value) return value;
    await pause(50);
  }
  return null;
}

function eventIndex(name, matches, from = 0) {
  return events.findIndex((entry, index) => index >= from && entry.event === name && matches(entry.payload));
}

async function probe(base) {
  const report = {};
  const label = "preview-a";
  const geometry = () => shell.invoke("smoke_preview_geometry", { label });

  report.create = await shell.invoke("preview_webview_create", { label, url: `${base}/first.html` }).then(() => "ok", String);
  // Until its first allocation a view has GTK's default one, a pixel off the place it is put at.
  const isParked = (placed) => placed.x === -10000 && placed.y === -10000 && placed.width === 1 && placed.height === 1;
  report.parked = await waitFor(async () => {
    const placed = await geometry();
    return isParked(placed) ? placed : null;
  });
  report.parked ??= await geometry();
  report.firstLoaded = (await waitFor(() => eventIndex("preview-webview-navigation", (p) => p.url === `${base}/first.html`) >= 0)) === true;

  const layout = { label, x: 100, y: 60, width: 640, height: 400, visible: true, zoom: 1.5, epoch: 1, viewportHeight: window.innerHeight };
  report.layout = await shell.invoke("preview_webview_layout", layout).then(() => "ok", String);
  report.shown = await waitFor(async () => {
    const placed = await geometry();
    return placed.x === 100 && placed.y === 60 && placed.width === 640 && placed.height === 400 ? placed : null;
  }, 5000);
  report.shown ??= await geometry();

  report.navigate = await shell.invoke("preview_webview_navigate", { label, url: `${base}/links.html` }).then(() => "ok", String);
  // The links page ends its steps, once it has reported, with a title of its own.
  report.linksDone = (await waitFor(() => eventIndex("preview-webview-title", (p) => p.title === "Steps done") >= 0)) === true;
  await pause(500); // room for an event that must not come
  report.afterwards = await geometry();
  report.events = events;
  report.closeAll = await shell.invoke("preview_webview_close_all", {}).then(() => "ok", String);
  return report;
}

const { port } = await shell.invoke("smoke_config");
await Promise.all(["preview-webview-navigation", "preview-webview-open-request", "preview-webview-title"].map(listen));
const report = await probe(`http://localhost:${port}`).catch((failure) => ({ failure: String(failure) }));
await fetch(`http://127.0.0.1:${port}/report`, { method: "POST", body: JSON.stringify(report) });
