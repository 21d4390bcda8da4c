import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { type ProjectResource, RuntimeClient } from "../../../foundation/runtime";
import { createI18nValue, I18nContext } from "../../../foundation/i18n/i18nContext";
import { deferred, type Deferred } from "../../../foundation/testing/deferred";
import { heldAnswer, installFakeShellBridge, removeFakeShellBridge } from "../../../foundation/testing/fakeShellBridge";
import { installManualFrames } from "../../../foundation/testing/manualFrames";
import { ResourcePane, type ResourcePaneProps } from "../ResourcePane";
import { paneProject, paneProps } from "../testing/paneProps";

const file = (path: string): ProjectResource => ({ kind: "file", path, name: path.split("/").at(-1)! });
const folder = (path: string): ProjectResource => ({ kind: "directory", path, name: path.split("/").at(-1)! });
let root: ProjectResource[];

beforeEach(() => {
  installFakeShellBridge({ fallback: heldAnswer });
  installManualFrames();
  root = [folder("docs"), file("notes.md"), file("tools.exe"), file("Photo.JPG")];
  vi.spyOn(RuntimeClient, "tree").mockImplementation(async (_projectId, path = "") =>
    path === "" ? { items: root, next_offset: null } : { items: [file(`${path}/a.md`)], next_offset: null },
  );
});
afterEach(() => {
  removeFakeShellBridge();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const flush = () => act(async () => {});
const rowNames = () => [...document.querySelectorAll(".resource-tree-row")].map((row) => row.textContent);
const row = (name: string) => screen.getAllByRole("button").find((button) => button.classList.contains("resource-tree-row") && button.textContent === name)!;

const props = paneProps;

async function renderPane(fields: Partial<ResourcePaneProps> = {}) {
  const given = props(fields);
  render(<ResourcePane {...given} />);
  await flush();
  return given;
}

/** The menu of the row that reads `shown`, the entry `name`. */
async function openMenu(shown: string, name = shown, x = 40, y = 60) {
  fireEvent.contextMenu(row(shown), { clientX: x, clientY: y });
  await flush();
  return screen.getByRole("menu", { name: `Actions for ${name}` });
}

describe("the explorer in the pane", () => {
  it("lists the root, opens a folder once and reuses its listing, and opens a file beside the explorer", async () => {
    await renderPane();
    expect(rowNames()).toEqual(["docs", "notes.md", "tools.exe", "Photo.JPG"]);
    for (let round = 0; round < 2; round += 1) {
      fireEvent.click(row("docs"));
      await flush();
      expect(rowNames()).toContain("a.md");
      fireEvent.click(row("docs"));
      await flush();
      expect(rowNames()).not.toContain("a.md");
    }
    expect(vi.mocked(RuntimeClient.tree).mock.calls.map(([, path]) => path)).toEqual(["", "docs"]);
    fireEvent.click(row("notes.md"));
    await flush();
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["notes.md"]);
    expect(row("notes.md")).toHaveClass("selected");
    expect(document.querySelector("#resource-file-explorer")).not.toBeNull();
  });

  it("widens the explorer by 40 px with Shift+ArrowLeft and narrows it by 16 px with ArrowRight, never below 190", async () => {
    await renderPane();
    fireEvent.click(row("notes.md"));
    await flush();
    const resizer = screen.getByRole("separator", { name: "Resize file explorer" });
    // An unmeasured body is taken as 285 px wide, two thirds of which is the most.
    vi.spyOn(resizer.parentElement!, "getBoundingClientRect").mockReturnValue({ width: 900, right: 900 } as DOMRect);
    const event = fireEvent.keyDown(resizer, { key: "ArrowLeft", shiftKey: true });
    expect(event).toBe(false);
    expect(resizer).toHaveAttribute("aria-valuenow", "230");
    expect(resizer).toHaveAttribute("aria-valuetext", "230px");
    expect(document.querySelector<HTMLElement>("#resource-file-explorer")!.style.getPropertyValue("--resource-explorer-width")).toBe("230px");
    fireEvent.keyDown(resizer, { key: "ArrowRight" });
    fireEvent.keyDown(resizer, { key: "ArrowRight" });
    fireEvent.keyDown(resizer, { key: "ArrowRight" });
    expect(resizer).toHaveAttribute("aria-valuenow", "190");
  });

  it("asks before handing a file that could run to the system, and sends nothing on a refusal", async () => {
    const open = vi.spyOn(RuntimeClient, "openResourceExternally").mockResolvedValue({});
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    await renderPane();
    fireEvent.click(row("tools.exe"));
    await flush();
    expect(confirm).toHaveBeenCalledWith("“tools.exe” can run as a program or script. Open it with the system anyway?");
    expect(open).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    fireEvent.click(row("tools.exe"));
    await flush();
    expect(open).toHaveBeenCalledWith("p1", "tools.exe");
    expect(screen.queryAllByRole("tab")).toEqual([]);
  });
});

describe("the context menu", () => {
  it("offers its items in order, closes on Escape and on a press outside", async () => {
    await renderPane();
    const menu = await openMenu("Photo.JPG");
    expect(within(menu).getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["Rename", "Copy path", "Recognize image", "Delete", "Open externally"]);
    const recognize = within(menu).getByRole("menuitem", { name: "Recognize image" });
    expect(recognize).toBeDisabled();
    expect(recognize).toHaveAttribute("title", "This model cannot take images directly. Set Vision input to Supported");
    fireEvent.keyDown(document, { key: "Escape" });
    await flush();
    expect(screen.queryByRole("menu")).toBeNull();
    await openMenu("docs");
    fireEvent.pointerDown(document.body);
    await flush();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("copies the full path and closes, and keeps the menu open with a notice when the clipboard refuses", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    const { onNotice } = await renderPane();
    fireEvent.click(within(await openMenu("notes.md")).getByRole("menuitem", { name: "Copy path" }));
    await flush();
    expect(writeText).toHaveBeenCalledWith("/home/u/Atlas/notes.md");
    expect(screen.queryByRole("menu")).toBeNull();
    writeText.mockRejectedValue(new Error("denied"));
    fireEvent.click(within(await openMenu("notes.md")).getByRole("menuitem", { name: "Copy path" }));
    await flush();
    expect(onNotice).toHaveBeenCalledWith("Unable to copy the resource path");
    expect(screen.getByRole("menu")).toBeInTheDocument();
  });

  it.each([
    ["Open externally", "tools.exe", "“tools.exe” can run as a program or script. Open it with the system anyway?", "openResourceExternally"],
    ["Delete", "notes.md", 'Delete file "notes.md"? This cannot be undone.', "deleteResource"],
  ] as const)("asks before %s, and the menu closes whether the question is refused or agreed to", async (item, name, question, operation) => {
    const send = vi.spyOn(RuntimeClient, operation).mockResolvedValue({});
    const confirm = vi.spyOn(window, "confirm");
    await renderPane();
    for (const agreed of [false, true]) {
      confirm.mockReturnValue(agreed);
      fireEvent.click(within(await openMenu(name)).getByRole("menuitem", { name: item }));
      await flush();
      // Refused too, the menu goes: the next click is not one of its items.
      expect(screen.queryByRole("menu")).toBeNull();
      expect(send.mock.calls).toEqual(agreed ? [["p1", name]] : []);
    }
    expect(confirm.mock.calls).toEqual([[question], [question]]);
  });

  it("closes the deleted file's tab and reads the root again", async () => {
    vi.spyOn(RuntimeClient, "deleteResource").mockResolvedValue({});
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await renderPane();
    fireEvent.click(row("notes.md"));
    await flush();
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["notes.md"]);
    root = [folder("docs")];
    fireEvent.click(within(await openMenu("notes.md")).getByRole("menuitem", { name: "Delete" }));
    await flush();
    expect(screen.queryAllByRole("tab")).toEqual([]);
    expect(rowNames()).toEqual(["docs"]);
  });
});

describe("another conversation's unsaved text", () => {
  /** notes.md edited and left unsaved in conversation c1, then the pane shown for conversation c2. */
  async function editInFirstConversation() {
    vi.spyOn(RuntimeClient, "resourceContent").mockResolvedValue({ content: "# Notes\n", revision: "r1" });
    const view = render(<ResourcePane {...props()} />);
    await flush();
    fireEvent.click(row("notes.md"));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Edit source" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Edit notes.md" }), { target: { value: "# Notes\nmine\n" } });
    view.rerender(<ResourcePane {...props({ workspaceKey: "p1:c2" })} />);
    await flush();
    expect(screen.queryAllByRole("tab")).toEqual([]);
    return view;
  }
  const elsewhere = "Another conversation holds unsaved changes to notes.md. They stay in its tab, and saving them there offers to create the file again.";

  it.each([
    ["Delete", `Delete file "notes.md"? This cannot be undone.\n\n${elsewhere}`],
    ["Rename", `Rename file "notes.md"?\n\n${elsewhere}`],
  ])("is named before %s, and a refusal closes the menu and changes nothing", async (action, question) => {
    const remove = vi.spyOn(RuntimeClient, "deleteResource").mockResolvedValue({});
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    const view = await editInFirstConversation();
    fireEvent.click(within(await openMenu("notes.md")).getByRole("menuitem", { name: action }));
    await flush();
    expect(confirm.mock.calls).toEqual([[question]]);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(remove).not.toHaveBeenCalled();
    view.rerender(<ResourcePane {...props()} />);
    await flush();
    expect(screen.getByRole("textbox", { name: "Edit notes.md" })).toHaveValue("# Notes\nmine\n");
  });

  it("opens the rename dialog once the question is accepted, and the delete leaves that tab and its text in place", async () => {
    const remove = vi.spyOn(RuntimeClient, "deleteResource").mockResolvedValue({});
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const view = await editInFirstConversation();
    fireEvent.click(within(await openMenu("notes.md")).getByRole("menuitem", { name: "Rename" }));
    await flush();
    expect(screen.getByRole("dialog", { name: "Rename notes.md" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await flush();
    fireEvent.click(within(await openMenu("notes.md")).getByRole("menuitem", { name: "Delete" }));
    await flush();
    expect(remove).toHaveBeenCalledWith("p1", "notes.md");
    view.rerender(<ResourcePane {...props()} />);
    await flush();
    expect(screen.getByRole("textbox", { name: "Edit notes.md" })).toHaveValue("# Notes\nmine\n");
  });
});

describe("a name with bidirectional controls", () => {
  const name = "report\u202Edm\u2067.exe";
  const shown = "\u2068report\\u202Edm\\u2067.exe\u2069";

  it.each([
    ["en-US", "Close", "Chat attachment"],
    ["zh-CN", "关闭", "聊天附件"],
  ] as const)("shows its controls in the explorer's row, on its tab and in the breadcrumb (%s)", async (locale, close, attachment) => {
    root = [file(name), file("notes.md")];
    const i18n = createI18nValue(locale, locale, () => {});
    const view = render(<ResourcePane {...props()} />, { wrapper: ({ children }) => <I18nContext value={i18n}>{children}</I18nContext> });
    await flush();
    expect(rowNames()).toEqual([shown, "notes.md"]);
    expect(row(shown)).toHaveAttribute("title", shown);
    // The chat's attachment of that name, in a tab.
    view.rerender(<ResourcePane {...props({ messageImagePreview: { id: "a1", name, url: "blob:a1", requestId: "r1", conversationId: "c1" } })} />);
    await flush();
    const tab = screen.getByRole("tab", { selected: true });
    expect(tab).toHaveTextContent(shown, { normalizeWhitespace: false });
    expect(tab).toHaveAttribute("title", shown);
    expect(screen.getByRole("button", { name: `${close}${locale === "en-US" ? " " : ""}${shown}` })).toHaveClass("resource-tab-close");
    expect([...document.querySelectorAll(".resource-breadcrumb > span:not([aria-hidden])")].map((part) => part.textContent)).toEqual([attachment, shown]);
  });

  it("reads with its controls visible in the questions and the rename dialog's title", async () => {
    root = [file(name)];
    vi.spyOn(RuntimeClient, "deleteResource").mockResolvedValue({});
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    await renderPane();
    fireEvent.click(row(shown));
    await flush();
    fireEvent.click(within(await openMenu(shown, name)).getByRole("menuitem", { name: "Open externally" }));
    fireEvent.click(within(await openMenu(shown, name)).getByRole("menuitem", { name: "Delete" }));
    await flush();
    expect(confirm.mock.calls).toEqual([
      [`“${shown}” can run as a program or script. Open it with the system anyway?`],
      [`“${shown}” can run as a program or script. Open it with the system anyway?`],
      [`Delete file "${shown}"? This cannot be undone.`],
    ]);
    fireEvent.click(within(await openMenu(shown, name)).getByRole("menuitem", { name: "Rename" }));
    await flush();
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe(`Rename ${shown}`);
    // What the user edits is the name itself.
    expect(within(screen.getByRole("dialog")).getByLabelText("Name")).toHaveValue(name);
  });
});

describe("a change made through another conversation's pane", () => {
  const otherProject = { ...paneProject, id: "p2", canonical_path: "/home/u/Borealis", display_name: "Borealis" };

  it.each([
    ["Delete", [] as string[]],
    ["Rename", ["memo.md"]],
  ])("%s there lists the project's files again here when shown, and leaves another project's store alone", async (action, added) => {
    vi.spyOn(RuntimeClient, "deleteResource").mockResolvedValue({});
    vi.spyOn(RuntimeClient, "renameResource").mockResolvedValue({ path: "memo.md", name: "memo.md" });
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const view = render(<ResourcePane {...props()} />);
    await flush();
    view.rerender(<ResourcePane {...props({ project: otherProject, workspaceKey: "p2:c9" })} />);
    await flush();
    view.rerender(<ResourcePane {...props({ workspaceKey: "p1:c2" })} />);
    await flush();
    const listed = ["docs", "tools.exe", "Photo.JPG", ...added];
    const menu = await openMenu("notes.md");
    root = [folder("docs"), file("tools.exe"), file("Photo.JPG"), ...added.map(file)];
    fireEvent.click(within(menu).getByRole("menuitem", { name: action }));
    await flush();
    if (action === "Rename") {
      const dialog = screen.getByRole("dialog");
      fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "memo.md" } });
      fireEvent.submit(dialog);
      await flush();
    }
    expect(rowNames()).toEqual(listed);
    const tree = vi.mocked(RuntimeClient.tree);
    tree.mockClear();
    view.rerender(<ResourcePane {...props()} />);
    await flush();
    expect(rowNames()).toEqual(listed);
    view.rerender(<ResourcePane {...props({ project: otherProject, workspaceKey: "p2:c9" })} />);
    await flush();
    expect(tree.mock.calls.map(([projectId, path]) => `${projectId}:${path}`)).toEqual(["p1:"]);
  });
});

describe("the rename dialog", () => {
  async function openRename(name: string) {
    fireEvent.click(within(await openMenu(name)).getByRole("menuitem", { name: "Rename" }));
    await flush();
    const dialog = screen.getByRole("dialog", { name: `Rename ${name}` });
    return { dialog, input: within(dialog).getByLabelText("Name") as HTMLInputElement };
  }

  it("refuses a name that would move the entry, sending nothing and staying open on it", async () => {
    const rename = vi.spyOn(RuntimeClient, "renameResource");
    const { onNotice } = await renderPane();
    const { dialog, input } = await openRename("notes.md");
    expect(input).toHaveFocus();
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, "notes.md".length]);
    for (const refused of ["a/b", "a\\b", "  ..  "]) {
      fireEvent.change(input, { target: { value: refused } });
      fireEvent.submit(dialog);
      await flush();
    }
    expect(rename).not.toHaveBeenCalled();
    expect(onNotice).toHaveBeenCalledTimes(3);
    expect(onNotice).toHaveBeenLastCalledWith("A name cannot contain “/” or “\\” and cannot be “.” or “..”.");
    expect(input.value).toBe("  ..  ");
  });

  it("closes without a request for the unchanged name, and moves the tab on a rename", async () => {
    const rename = vi.spyOn(RuntimeClient, "renameResource").mockResolvedValue({ path: "docs/b.md", name: "b.md" });
    await renderPane();
    fireEvent.click(row("docs"));
    await flush();
    fireEvent.click(row("a.md"));
    await flush();
    let { dialog, input } = await openRename("a.md");
    fireEvent.change(input, { target: { value: " a.md " } });
    fireEvent.submit(dialog);
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    ({ input } = await openRename("a.md"));
    fireEvent.change(input, { target: { value: "b.md" } });
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    ({ dialog, input } = await openRename("a.md"));
    fireEvent.change(input, { target: { value: " b.md" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await flush();
    expect(rename).toHaveBeenCalledTimes(1);
    expect(rename).toHaveBeenCalledWith("p1", "docs/a.md", "b.md");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["b.md"]);
    // The tree starts over from a collapsed root.
    expect(rowNames()).toEqual(["docs", "notes.md", "tools.exe", "Photo.JPG"]);
  });

  it("stays open on the typed name with the runtime's message when the rename fails", async () => {
    vi.spyOn(RuntimeClient, "renameResource").mockRejectedValue(new Error("docs already exists"));
    const { onNotice } = await renderPane();
    const { dialog, input } = await openRename("notes.md");
    fireEvent.change(input, { target: { value: "docs" } });
    fireEvent.submit(dialog);
    await flush();
    expect(onNotice).toHaveBeenCalledWith("docs already exists");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(input.value).toBe("docs");
    expect(input).not.toBeDisabled();
  });

  it.each([
    ["succeeds", (answer: Deferred<{ path: string; name: string }>) => answer.resolve({ path: "renamed.md", name: "renamed.md" })],
    ["fails", (answer: Deferred<{ path: string; name: string }>) => answer.reject(new Error("renamed.md already exists"))],
  ])("a rename that %s after a switch of workspace leaves the dialog opened there alone", async (_outcome, settle) => {
    const answers = [deferred<{ path: string; name: string }>(), deferred<{ path: string; name: string }>()];
    const rename = vi.spyOn(RuntimeClient, "renameResource").mockImplementation(() => answers[rename.mock.calls.length - 1]!.promise);
    const { rerender } = render(<ResourcePane {...props({ workspaceKey: "p1:c1" })} />);
    await flush();
    let { dialog, input } = await openRename("notes.md");
    fireEvent.change(input, { target: { value: "renamed.md" } });
    fireEvent.submit(dialog);
    await flush();

    rerender(<ResourcePane {...props({ workspaceKey: "p1:c2" })} />);
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    ({ dialog, input } = await openRename("tools.exe"));
    fireEvent.change(input, { target: { value: "build.exe" } });
    fireEvent.submit(dialog);
    await flush();
    expect(input).toBeDisabled();

    await act(async () => settle(answers[0]!));
    expect(screen.getByRole("dialog", { name: "Rename tools.exe" })).toBe(dialog);
    expect(input.value).toBe("build.exe");
    expect(input).toBeDisabled();

    await act(async () => answers[1]!.resolve({ path: "build.exe", name: "build.exe" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(rename.mock.calls).toEqual([
      ["p1", "notes.md", "renamed.md"],
      ["p1", "tools.exe", "build.exe"],
    ]);
  });
});
