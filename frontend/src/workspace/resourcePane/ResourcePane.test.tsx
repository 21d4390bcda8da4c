import { act, fireEvent, render, screen } from "@testing-library/react";
import { type Project, RuntimeClient } from "../../foundation/runtime";
import { installFakeShell, installManualFrames, type FakeShell } from "../nativePreview/testing/fakeShell";
import { ResourcePane, type ResourcePaneProps } from "./ResourcePane";

const project: Project = { id: "p1", canonical_path: "/home/u/Atlas", display_name: "Atlas", trust_state: "trusted", archived: false, removed: false };
let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
  installManualFrames();
  vi.spyOn(RuntimeClient, "applicationSettings").mockResolvedValue({ default_web_url: "https://example.test/start" } as never);
  vi.spyOn(RuntimeClient, "tree").mockResolvedValue({ items: [], next_offset: null });
});
afterEach(() => {
  shell.remove();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const flush = () => act(async () => {});

function props(fields: Partial<ResourcePaneProps> = {}): ResourcePaneProps {
  return {
    project,
    workspaceKey: "p1:c1",
    open: true,
    occluded: false,
    workspaceRevision: 0,
    onClose: vi.fn(),
    onNotice: vi.fn(),
    canRecognizeImages: false,
    messageImagePreview: null,
    previewOpenRequest: null,
    onRecognizeImage: vi.fn(),
    ...fields,
  };
}

const tabNames = () => screen.queryAllByRole("tab").map((tab) => tab.textContent);
const image = (requestId: string, id = "a1") => ({ id, name: "photo.png", url: "blob:a1", requestId, conversationId: "c1" });

describe("ResourcePane", () => {
  it("opens a web tab at the default address from the add button, and closing the only tab closes the pane", async () => {
    const onClose = vi.fn();
    render(<ResourcePane {...props({ onClose })} />);
    fireEvent.click(screen.getByRole("button", { name: "Open web page" }));
    await flush();
    expect(tabNames()).toEqual(["example.test"]);
    expect(screen.getByRole("textbox", { name: "Web address" })).toHaveValue("https://example.test/start");
    expect(shell.pending("preview_webview_create")[0]!.args.url).toBe("https://example.test/start");
    fireEvent.click(screen.getByRole("button", { name: "Close example.test" }));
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
