// Runs in the main window: takes orders from the benchmark runner ("create", "close_all", "stop"),
// carries them out through the shell's preview commands and answers when they are done.
const shell = window.__QUILLMERE_SHELL__;
const loaded = new Set();
const handler = shell.transformCallback((delivered) => loaded.add(delivered.payload.label));
await shell.invoke("plugin:event|listen", { event: "preview-webview-navigation", target: { kind: "Any" }, handler });

const until = async (condition) => {
  while (!condition()) await new Promise((resolve) => setTimeout(resolve, 20));
};

async function carryOut(order) {
  if (order.command === "create") {
    await shell.invoke("preview_webview_create", { label: order.label, url: order.url });
    await until(() => loaded.has(order.label));
    if (order.bounds) {
      const layout = { label: order.label, ...order.bounds, visible: true, zoom: 1, epoch: order.epoch };
      await shell.invoke("preview_webview_layout", { ...layout, viewportHeight: window.innerHeight });
    }
    return "created";
  }
  if (order.command === "close_all") {
    await shell.invoke("preview_webview_close_all", {});
    return "closed";
  }
  return null;
}

const { port } = await shell.invoke("smoke_config");
let answer = "ready";
while (answer !== null) {
  const reply = await fetch(`http://127.0.0.1:${port}/order`, { method: "POST", body: answer });
  answer = await carryOut(await reply.json()).catch((failure) => `failed: ${failure}`);
}
