import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { RuntimeClient } from "../../foundation/runtime";
import { heldAnswer, installFakeShellBridge, removeFakeShellBridge, type FakeShellBridge } from "../../foundation/testing/fakeShellBridge";
import { installManualFrames } from "../../foundation/testing/manualFrames";
import { ResourcePane, type ResourcePaneProps } from "./ResourcePane";
import { paneProject, paneProps } from "./testing/paneProps";

// A stand-in control opens the explorer's context menu through the pane, which draws the menu.
vi.mock(import("./explorer/ResourceExplorer"), async (importOriginal) => {
  const original = await importOriginal();
  return {
    ...original,
    ResourceExplorer: (explorer) => (
      <>
        <original.ResourceExplorer {...explorer} />
        <button type="button" onClick={() => explorer.onContextMenu({ kind: "file", name: "guide.md", path: "docs/guide.md" }, { x: 40, y: 60 })}>
          Open the menu
        </button>
      </>
    ),
  };
});

let shell: FakeShellBridge;

beforeEach(() => {
  shell = installFakeShellBridge({ fallback: heldAnswer });
  installManualFrames();
  vi.spyOn(RuntimeClient, "applicationSettings").mockResolvedValue({ default_web_url: "https://example.test/start" } as never);
  vi.spyOn(RuntimeClient, "tree").mockResolvedValue({ items: [], next_offset: null });
});
afterEach(() => {
  removeFakeShellBridge();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const flush = () => act(async () => {});

const props = paneProps;

const tabNames = () => screen.queryAllByRole("tab").map((tab) => tab.textContent);
const image = (requestId: string, id = "a1") => ({ id, name: "photo.png", url: "blob:a1", requestId, conversationId: "c1" });

describe("ResourcePane", () => {
  it.each([
    { way: "its close button", close: () => fireEvent.click(screen.getByTitle("Close example.test")) },
    { way: "the Delete key on the tab", close: () => fireEvent.keyDown(screen.getByRole("tab", { name: "example.test" }), { key: "Delete" }) },
  ])("opens a web tab at the default address from the add button, and closing the only tab by $way closes the pane", async ({ close }) => {
    const onClose = vi.fn();
    render(<ResourcePane {...props({ onClose })} />);
    fireEvent.click(screen.getByRole("button", { name: "Open web page" }));
    await flush();
    expect(tabNames()).toEqual(["example.test"]);
    // The tab list owns its tabs and nothing else.
    expect(within(screen.getByRole("tablist", { name: "Open resources" })).queryAllByRole("button")).toEqual([]);
    expect(screen.getByRole("textbox", { name: "Web address" })).toHaveValue("https://example.test/start");
    expect(shell.held("preview_webview_create")[0]!.args.url).toBe("https://example.test/start");
    close();
    await flush();
    expect(tabNames()).toEqual([]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("opens a chat attachment once per request, with the breadcrumb of an attachment", async () => {
    const view = render(<ResourcePane {...props({ messageImagePreview: image("r1") })} />);
    await flush();
    view.rerender(<ResourcePane {...props({ messageImagePreview: { ...image("r1") } })} />);
    await flush();
    expect(tabNames()).toEqual(["photo.png"]);
    expect(document.querySelector(".resource-breadcrumb")).toHaveTextContent("Chat attachment/photo.png");
    expect(screen.queryByRole("button", { name: "Open externally" })).toBeNull();
  });

  it("ignores a request without a project and does not remember it", async () => {
    const view = render(<ResourcePane {...props({ project: null, workspaceKey: null, messageImagePreview: image("r1") })} />);
    await flush();
    expect(tabNames()).toEqual([]);
    view.rerender(<ResourcePane {...props({ messageImagePreview: image("r1") })} />);
    await flush();
    expect(tabNames()).toEqual(["photo.png"]);
  });

  it("keeps each workspace's tabs in its own store", async () => {
    const view = render(<ResourcePane {...props({ previewOpenRequest: { kind: "web", url: "https://a.test/", requestId: "r1", conversationId: "c1" } })} />);
    await flush();
    view.rerender(<ResourcePane {...props({ workspaceKey: "p1:c2" })} />);
    expect(tabNames()).toEqual([]);
    view.rerender(<ResourcePane {...props({ workspaceKey: "p1:c1", previewOpenRequest: { kind: "web", url: "https://a.test/", requestId: "r1", conversationId: "c1" } })} />);
    await flush();
    expect(tabNames()).toEqual(["a.test"]);
  });

  it("refuses an incomplete address and an external open of a tab that is no web address", async () => {
    const onNotice = vi.fn();
    const openExternalUrl = vi.spyOn(RuntimeClient, "openExternalUrl").mockResolvedValue(null);
    vi.mocked(RuntimeClient.applicationSettings).mockResolvedValue({ default_web_url: "ftp://files.example/readme.txt" } as never);
    render(<ResourcePane {...props({ onNotice })} />);
    fireEvent.click(screen.getByRole("button", { name: "Open web page" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Open externally" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Web address" }), { target: { value: "example.com" } });
    fireEvent.submit(screen.getByRole("textbox", { name: "Web address" }));
    expect(onNotice.mock.calls).toEqual([["Enter a complete HTTP or HTTPS address"], ["Enter a complete HTTP or HTTPS address"]]);
    expect(openExternalUrl).not.toHaveBeenCalled();
  });

  it("opens one tab for repeated new-window requests of a page within 300 ms, and again after them", async () => {
    let now = 1_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
    render(<ResourcePane {...props()} />);
    fireEvent.click(screen.getByRole("button", { name: "Open web page" }));
    await flush();
    shell.settleAll();
    await flush();
    const label = document.querySelector("[data-preview-label]")!.getAttribute("data-preview-label");
    const request = async (url: string) => {
      act(() => shell.emit("preview-webview-open-request", { label, url }));
      await flush();
    };
    await request("https://a.test/");
    await request("https://a.test/");
    now += 299;
    await request("https://a.test/");
    await request("https://b.test/");
    expect(tabNames()).toEqual(["example.test", "a.test", "b.test"]);
    now += 1;
    await request("https://a.test/");
    expect(tabNames()).toEqual(["example.test", "a.test", "b.test", "a.test"]);
  });

  it("zooms a web tab in tenths and resets only away from 1", async () => {
    render(<ResourcePane {...props()} />);
    fireEvent.click(screen.getByRole("button", { name: "Open web page" }));
    await flush();
    expect(screen.getByRole("button", { name: "Reset zoom" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Zoom in" }));
    expect(screen.getByRole("button", { name: "Zoom in" })).toHaveAttribute("title", "Zoom in (110%)");
    expect(screen.getByRole("button", { name: "Reset zoom" })).toBeEnabled();
  });
});

describe("the explorer's context menu", () => {
  const layer = () => document.querySelector(".resource-context-menu-canvas-dismiss");
  const lastLayout = () => shell.invocations.filter((call) => call.cmd === "preview_webview_layout").at(-1)?.args;

  /** A pane whose web tab shows, with the explorer beside it and its context menu open. */
  async function openMenu(fields: Partial<ResourcePaneProps> = {}) {
    // A laid-out canvas, so that the preview's visibility follows only the pane's state.
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(DOMRect.fromRect({ x: 500, y: 80, width: 600, height: 400 }));
    const outside = document.body.appendChild(document.createElement("button"));
    const view = render(<ResourcePane {...props(fields)} />);
    fireEvent.click(screen.getByRole("button", { name: "Open web page" }));
    await flush();
    shell.settleAll();
    await flush();
    expect(lastLayout()).toMatchObject({ visible: true });
    fireEvent.click(screen.getByRole("button", { name: "Show file explorer" }));
    fireEvent.click(screen.getByRole("button", { name: "Open the menu" }));
    await flush();
    shell.settleAll();
    expect(layer()).not.toBeNull();
    expect(lastLayout()).toMatchObject({ visible: false });
    return { view, outside };
  }

  afterEach(() => document.body.replaceChildren());

  it.each([
    { where: "a control of the pane", press: () => screen.getByRole("button", { name: "Zoom in" }), closes: true },
    { where: "the layer over the canvas", press: () => layer()!, closes: true },
    { where: "the menu", press: () => screen.getByRole("menuitem", { name: "Rename" }), closes: false },
    { where: "outside the pane", press: (outside: HTMLElement) => outside, closes: true },
  ])("a press on $where closes it: $closes", async ({ press, closes }) => {
    const { outside } = await openMenu();
    fireEvent.pointerDown(press(outside));
    await flush();
    shell.settleAll();
    expect(layer() === null).toBe(closes);
    expect(lastLayout()).toMatchObject({ visible: closes });
  });

  it("lets the pressed control act after closing the menu", async () => {
    await openMenu();
    const zoomIn = screen.getByRole("button", { name: "Zoom in" });
    fireEvent.pointerDown(zoomIn);
    fireEvent.click(zoomIn);
    await flush();
    expect(layer()).toBeNull();
    expect(screen.getByRole("button", { name: "Zoom in" })).toHaveAttribute("title", "Zoom in (110%)");
  });

  it("swallows a click on the layer and closes on a context-menu click there", async () => {
    await openMenu();
    const seen = vi.fn();
    document.addEventListener("click", seen);
    try {
      expect(fireEvent.click(layer()!)).toBe(false);
      expect(seen).not.toHaveBeenCalled();
      expect(layer()).not.toBeNull();
      expect(fireEvent.contextMenu(layer()!)).toBe(false);
      expect(layer()).toBeNull();
    } finally {
      document.removeEventListener("click", seen);
    }
  });

  it("hides the preview under the rename dialog, and sends each change of what covers it with a new layout epoch", async () => {
    const { view } = await openMenu();
    // The shell keeps only layouts of the newest epoch: a change of visibility under an old epoch is lost.
    const steps = [
      { step: "rename from the menu", run: () => fireEvent.click(screen.getByRole("menuitem", { name: "Rename" })), visible: false },
      { step: "cancel the rename", run: () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })), visible: true },
      { step: "cover the page", run: () => view.rerender(<ResourcePane {...props({ occluded: true })} />), visible: false },
      { step: "uncover the page", run: () => view.rerender(<ResourcePane {...props()} />), visible: true },
      { step: "open the menu", run: () => fireEvent.click(screen.getByRole("button", { name: "Open the menu" })), visible: false },
    ];
    let epoch = Number(lastLayout()!.epoch);
    for (const { step, run, visible } of steps) {
      run();
      await flush();
      shell.settleAll();
      expect({ step, dialog: screen.queryByRole("dialog") !== null, layout: lastLayout() }).toMatchObject({
        step,
        dialog: step === "rename from the menu",
        layout: { visible, epoch: epoch + 1 },
      });
      epoch += 1;
    }
  });

  it.each([
    { change: "conversation", fields: { workspaceKey: "p1:c2" } },
    { change: "project", fields: { project: { ...paneProject, id: "p2" }, workspaceKey: "p2:c1" } },
  ])("is cleared by a change of $change, and stays closed on the way back", async ({ fields }) => {
    const { view } = await openMenu();
    view.rerender(<ResourcePane {...props(fields)} />);
    expect(layer()).toBeNull();
    view.rerender(<ResourcePane {...props()} />);
    await flush();
    expect(layer()).toBeNull();
    expect(lastLayout()).toMatchObject({ visible: true });
  });
});
