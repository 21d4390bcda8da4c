import { act, render } from "@testing-library/react";
import { heldAnswer, installFakeShellBridge, removeFakeShellBridge, type FakeShellBridge } from "../../../foundation/testing/fakeShellBridge";
import { installManualFrames } from "../../../foundation/testing/manualFrames";
import { NativeWebPreview, type NativeWebPreviewProps } from "./NativeWebPreview";
import { previewWebviewLabel } from "./previewWebviewLabel";

describe("previewWebviewLabel", () => {
  it.each([
    ["a:b", "preview-613a62"],
    ["项目:1", "preview-e9a1b9e79bae3a31"],
    ["p1:c1:web:0f8e", "preview-70313a63313a7765623a30663865"],
  ])("%s → %s", (key, label) => {
    expect(previewWebviewLabel(key)).toBe(label);
  });

  it("always passes the shell's label rule", () => {
    for (const key of ["", "A:B", "ü/é\\x", "😀 tab", "p:c:web:123e4567-e89b-12d3-a456-426614174000"]) {
      expect(previewWebviewLabel(key)).toMatch(/^[a-z0-9-]+$/);
    }
  });
});

const label = previewWebviewLabel("p:c:web:1");
let shell: FakeShellBridge;
let frames: ReturnType<typeof installManualFrames>;
let rect = { left: 10, top: 20, width: 300, height: 200 };

beforeEach(() => {
  shell = installFakeShellBridge({ fallback: heldAnswer });
  frames = installManualFrames();
  rect = { left: 10, top: 20, width: 300, height: 200 };
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(() => ({ ...rect, x: rect.left, y: rect.top, right: 0, bottom: 0, toJSON: () => ({}) }));
});
afterEach(() => {
  removeFakeShellBridge();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const flush = () => act(async () => {});

function props(fields: Partial<NativeWebPreviewProps> = {}): NativeWebPreviewProps {
  return {
    tabId: "web:1",
    previewKey: "p:c:web:1",
    title: "Example",
    url: "https://example.test/",
    active: true,
    visible: true,
    layoutEpoch: 1,
    reloadKey: 0,
    zoom: 1,
    sandbox: "allow-forms allow-popups allow-scripts",
    onWebNavigation: vi.fn(),
    onWebOpenRequest: vi.fn(),
    onWebTitleChange: vi.fn(),
    onNativeError: vi.fn(),
    ...fields,
  };
}

/** Mounts the preview and answers its create. */
async function mountCreated(fields: Partial<NativeWebPreviewProps> = {}) {
  const view = render(<NativeWebPreview {...props(fields)} />);
  await flush();
  shell.settleAll("preview_webview_create");
  await flush();
  return view;
}

/** The commands sent, each followed by the label it names. */
const labelledCommands = () =>
  shell.commandCalls().map((call) => (call.args.label === undefined ? call.cmd : `${call.cmd} ${String(call.args.label)}`));
const layouts = () => shell.invocations.filter((call) => call.cmd === "preview_webview_layout").map((call) => call.args);

describe("NativeWebPreview", () => {
  it("creates nothing without a URL and creates the view once one is given", async () => {
    const view = render(<NativeWebPreview {...props({ url: "" })} />);
    await flush();
    expect(labelledCommands()).toEqual([]);
    view.rerender(<NativeWebPreview {...props({ url: "https://example.test/a" })} />);
    await flush();
    expect(shell.commandCalls().map((call) => [call.cmd, call.args])).toEqual([["preview_webview_create", { label, url: "https://example.test/a" }]]);
  });

  it("navigates once, right after the create, to a URL that changed meanwhile", async () => {
    const view = render(<NativeWebPreview {...props()} />);
    await flush();
    view.rerender(<NativeWebPreview {...props({ url: "https://example.test/b" })} />);
    await flush();
    expect(labelledCommands()).toEqual([`preview_webview_create ${label}`]);
    shell.settleAll("preview_webview_create");
    await flush();
    const navigations = shell.invocations.filter((call) => call.cmd === "preview_webview_navigate").map((call) => call.args);
    expect(navigations).toEqual([{ label, url: "https://example.test/b" }]);
  });

  it("closes a view whose create answers after unmount", async () => {
    const view = render(<NativeWebPreview {...props()} />);
    await flush();
    view.unmount();
    await flush();
    const sentBefore = labelledCommands().length;
    shell.settleAll("preview_webview_create");
    await flush();
    expect(labelledCommands().slice(sentBefore)).toEqual([`preview_webview_close ${label}`]);
  });

  it("follows navigation events of its own label only, and sends no navigate back", async () => {
    const onWebNavigation = vi.fn();
    const view = await mountCreated({ onWebNavigation });
    act(() => shell.emit("preview-webview-navigation", { label: previewWebviewLabel("other"), url: "https://example.test/x" }));
    expect(onWebNavigation).not.toHaveBeenCalled();
    act(() => shell.emit("preview-webview-navigation", { label, url: "https://example.test/docs" }));
    expect(onWebNavigation).toHaveBeenCalledWith("https://example.test/docs");
    view.rerender(<NativeWebPreview {...props({ onWebNavigation, url: "https://example.test/docs" })} />);
    await flush();
    expect(labelledCommands()).not.toContain(`preview_webview_navigate ${label}`);
  });

  it("names a page that the runtime sent on to a preview site by the address the page built, and sends no navigate back", async () => {
    const onWebNavigation = vi.fn();
    const onWebOpenRequest = vi.fn();
    const built = "http://localhost:8767/projects/p1/resources/preview/site/index.html";
    const view = await mountCreated({ url: built, onWebNavigation, onWebOpenRequest });
    act(() => shell.emit("preview-webview-navigation", { label, url: "http://p-p1.localhost:8767/projects/p1/resources/preview/site/index.html" }));
    expect(onWebNavigation).toHaveBeenCalledWith(built);
    act(() => shell.emit("preview-webview-open-request", { label, url: "http://p-p1.localhost:8767/projects/p1/resources/preview/site/about.html" }));
    expect(onWebOpenRequest).toHaveBeenCalledWith("http://localhost:8767/projects/p1/resources/preview/site/about.html");
    view.rerender(<NativeWebPreview {...props({ url: built, onWebNavigation, onWebOpenRequest })} />);
    await flush();
    expect(labelledCommands()).not.toContain(`preview_webview_navigate ${label}`);
  });

  it("sends one layout per measured change and one for every change of visibility, zoom or epoch", async () => {
    const view = await mountCreated();
    const first = { label, x: 10, y: 20, width: 300, height: 200, visible: true, zoom: 1, epoch: 1, viewportHeight: window.innerHeight };
    expect(layouts()).toEqual([first]);
    frames.resize();
    frames.resize();
    frames.runFrames();
    expect(layouts()).toHaveLength(1);
    rect = { ...rect, width: 320.5 };
    frames.resize();
    frames.runFrames();
    expect(layouts().at(-1)).toEqual({ ...first, width: 320.5 });
    const changes: Partial<NativeWebPreviewProps>[] = [{ visible: false }, { visible: false, zoom: 1.1 }, { visible: false, zoom: 1.1, layoutEpoch: 2 }];
    for (const change of changes) {
      const before = layouts().length;
      view.rerender(<NativeWebPreview {...props(change)} />);
      await flush();
      expect(layouts()).toHaveLength(before + 1);
    }
    expect(layouts().at(-1)).toEqual({ ...first, width: 320.5, visible: false, zoom: 1.1, epoch: 2 });
  });

  it("reports a hidden container as invisible at 0,0 with a size of 1", async () => {
    rect = { left: 0, top: 0, width: 0, height: 0 };
    const view = await mountCreated({ active: false });
    expect(view.container.querySelector(".resource-native-web")).toHaveClass("resource-content-hidden");
    expect(view.container.querySelector(".resource-native-web")).toHaveAttribute("aria-hidden", "true");
    expect(layouts()).toEqual([{ label, x: 0, y: 0, width: 1, height: 1, visible: false, zoom: 1, epoch: 1, viewportHeight: window.innerHeight }]);
  });

  it("re-creates a lost view twice silently and reports the third loss with its own command's text", async () => {
    const onNativeError = vi.fn();
    const view = await mountCreated({ onNativeError });
    shell.settleAll();
    view.rerender(<NativeWebPreview {...props({ onNativeError, url: "https://example.test/n" })} />);
    rect = { ...rect, width: 250 };
    frames.resize();
    frames.runFrames();
    rect = { ...rect, width: 260 };
    frames.resize();
    frames.runFrames();
    await flush();
    const inFlight = [...shell.held("preview_webview_navigate"), ...shell.held("preview_webview_layout")];
    expect(inFlight.map((call) => call.cmd)).toEqual(["preview_webview_navigate", "preview_webview_layout", "preview_webview_layout"]);
    inFlight.forEach((call) => call.reject("Preview webview is no longer available"));
    await flush();
    expect(onNativeError.mock.calls).toEqual([["Unable to position the native web preview: Preview webview is no longer available"]]);
    const creates = shell.held("preview_webview_create");
    expect(creates.length).toBeGreaterThan(0);
    expect(creates.at(-1)!.args).toEqual({ label, url: "https://example.test/n" });

    // A successful creation makes the next loss silent again.
    shell.settleAll("preview_webview_create");
    await flush();
    onNativeError.mockClear();
    shell.settleAll();
    rect = { ...rect, width: 270 };
    frames.resize();
    frames.runFrames();
    await flush();
    shell.held("preview_webview_layout").forEach((call) => call.reject("preview webview is no longer available"));
    await flush();
    expect(onNativeError).not.toHaveBeenCalled();
    expect(shell.held("preview_webview_create")).toHaveLength(1);
  });

  it.each([
    { command: "preview_webview_create", failure: "Too many preview webviews are open" },
    { command: "preview_webview_layout", failure: "Preview label is unknown" },
    { command: "preview_webview_layout", failure: "Preview webview is no longer available" },
  ])("ignores a failed $command of its old label after a label change: $failure", async ({ command, failure }) => {
    const onNativeError = vi.fn();
    const view = render(<NativeWebPreview {...props({ onNativeError })} />);
    await flush();
    if (command !== "preview_webview_create") shell.settleAll("preview_webview_create");
    await flush();
    const oldCall = shell.held(command).find((call) => call.args.label === label)!;
    expect(oldCall).toBeDefined();
    const newLabel = previewWebviewLabel("p:d:web:1");
    view.rerender(<NativeWebPreview {...props({ onNativeError, previewKey: "p:d:web:1" })} />);
    await flush();
    oldCall.reject(failure);
    await flush();
    shell.settleAll("preview_webview_create");
    await flush();
    expect(onNativeError).not.toHaveBeenCalled();
    expect(view.container.querySelector(".resource-empty")).toBeNull();
    expect(shell.invocations.filter((call) => call.cmd === "preview_webview_create").map((call) => call.args.label)).toEqual([label, newLabel]);
    expect(layouts().at(-1)).toMatchObject({ label: newLabel, visible: true });
  });

  it("reports a refused create in the box and through the owner", async () => {
    const onNativeError = vi.fn();
    const view = render(<NativeWebPreview {...props({ onNativeError })} />);
    await flush();
    shell.held("preview_webview_create")[0]!.reject("Too many preview webviews are open");
    await flush();
    expect(onNativeError).toHaveBeenCalledWith("Unable to start the native web preview: Too many preview webviews are open");
    expect(view.container.querySelector(".resource-empty")).toHaveTextContent("Too many preview webviews are open");
  });

  it("neither re-creates nor re-subscribes for new callback identities, and calls the newest ones", async () => {
    const view = await mountCreated();
    const commandsBefore = labelledCommands().length;
    const onWebTitleChange = vi.fn();
    view.rerender(<NativeWebPreview {...props({ onWebTitleChange })} />);
    await flush();
    expect(labelledCommands()).toHaveLength(commandsBefore);
    expect(shell.listenerCount("preview-webview-title")).toBe(1);
    act(() => shell.emit("preview-webview-title", { label, title: "Docs" }));
    expect(onWebTitleChange).toHaveBeenCalledWith("Docs");
  });

  it("ends a subscription that completes after unmount at once", async () => {
    shell.hold("plugin:event|listen");
    const view = render(<NativeWebPreview {...props()} />);
    await flush();
    view.unmount();
    shell.release("plugin:event|listen");
    await flush();
    expect(["preview-webview-navigation", "preview-webview-open-request", "preview-webview-title"].map(shell.listenerCount)).toEqual([0, 0, 0]);
  });

  it("reloads once per change of the reload key and closes the view on unmount", async () => {
    const view = await mountCreated();
    view.rerender(<NativeWebPreview {...props({ reloadKey: 1 })} />);
    await flush();
    view.rerender(<NativeWebPreview {...props({ reloadKey: 1 })} />);
    await flush();
    expect(labelledCommands().filter((command) => command.startsWith("preview_webview_reload"))).toEqual([`preview_webview_reload ${label}`]);
    view.unmount();
    expect(labelledCommands().at(-1)).toBe(`preview_webview_close ${label}`);
  });
});
