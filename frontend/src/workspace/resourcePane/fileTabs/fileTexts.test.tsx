import { act, fireEvent, render, screen } from "@testing-library/react";
import type { NoticeAction } from "../../../foundation/dialogs/Notice";
import { ApiError, type ResourceContent, RuntimeClient } from "../../../foundation/runtime";
import { heldAnswer, installFakeShellBridge, removeFakeShellBridge } from "../../../foundation/testing/fakeShellBridge";
import { installManualFrames } from "../../../foundation/testing/manualFrames";
import { ResourcePane, type ResourcePaneProps } from "../ResourcePane";
import { paneProps } from "../testing/paneProps";
import { deferred } from "../../../foundation/testing/deferred";
import "../../transcript/markdown/testing/parsedInPlace";

let requestCount = 0;


beforeEach(() => {
  installFakeShellBridge({ fallback: heldAnswer });
  installManualFrames();
  vi.spyOn(RuntimeClient, "resourceMetadata").mockImplementation(async (_, path) => ({ name: path.split("/").pop()!, path, kind: "file" }));
  // The explorer beside the document lists the project; only the document's own requests matter here.
  vi.spyOn(RuntimeClient, "tree").mockResolvedValue({ items: [], next_offset: null });
});
afterEach(() => {
  removeFakeShellBridge();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const flush = () => act(async () => {});

const props = paneProps;

/** Renders the pane and opens `path` as a project file tab, as a reference from the chat does. */
async function openPane(path: string, fields: Partial<ResourcePaneProps> = {}) {
  const view = render(<ResourcePane {...props(fields)} />);
  const open = async (next: string) => {
    requestCount += 1;
    view.rerender(<ResourcePane {...props({ ...fields, previewOpenRequest: { kind: "path", path: next, requestId: `r${requestCount}`, conversationId: "c1" } })} />);
    await flush();
    await flush();
  };
  await open(path);
  return { view, open };
}

const answers = (...texts: Partial<ResourceContent>[]) => {
  const mock = vi.spyOn(RuntimeClient, "resourceContent");
  for (const text of texts) mock.mockResolvedValueOnce({ content: "", revision: "r1", ...text });
  return mock;
};
const editButton = () => screen.getByRole("button", { name: "Edit source" });
const editor = () => screen.getByRole("textbox", { name: "Edit notes.md" });
const pressSave = (init: KeyboardEventInit = { ctrlKey: true }) => fireEvent.keyDown(document, { key: "s", ...init });

/** Opens notes.md, edits it to "mine" and saves it from the keyboard; `onNotice` hears what the save says. */
async function editToMineAndSave(onNotice: ResourcePaneProps["onNotice"]) {
  await openPane("notes.md", { onNotice });
  fireEvent.click(editButton());
  fireEvent.change(editor(), { target: { value: "mine" } });
  pressSave();
  await flush();
}

/** The tab holds the saved text with nothing unsaved, and its next edit is saved over `revision`. */
async function expectCleanAndNextEditSavedOver(save: ReturnType<typeof vi.fn>, revision: string) {
  expect(screen.queryByRole("button", { name: "Save file" })).toBeNull();
  expect(editor()).toHaveValue("mine");
  save.mockResolvedValueOnce({ revision: "next" });
  fireEvent.change(editor(), { target: { value: "mine!" } });
  pressSave();
  await flush();
  expect(save).toHaveBeenLastCalledWith("p1", "notes.md", "mine!", revision);
}

describe("text tabs", () => {
  it("drops a text answer that arrives after its tab was closed and reopened", async () => {
    const first = deferred<ResourceContent>();
    const second = deferred<ResourceContent>();
    vi.spyOn(RuntimeClient, "resourceContent").mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const { open } = await openPane("notes.md");
    expect(screen.getByText("Loading file...")).toBeInTheDocument();
    fireEvent.click(screen.getByTitle("Close notes.md"));
    await open("notes.md");
    await act(async () => first.resolve({ content: "stale text", revision: "r1" }));
    expect(screen.getByText("Loading file...")).toBeInTheDocument();
    await act(async () => second.resolve({ content: "fresh text", revision: "r2" }));
    expect(screen.getByText("fresh text")).toBeInTheDocument();
    expect(screen.queryByText("stale text")).toBeNull();
  });

  it("keeps text typed during a save dirty, and saves it next over the revision that save made", async () => {
    answers({ content: "one", revision: "r1" });
    const saving = deferred<{ revision: unknown }>();
    const save = vi.spyOn(RuntimeClient, "saveResourceContent").mockReturnValueOnce(saving.promise).mockResolvedValueOnce({ revision: "r3" });
    await openPane("notes.md");
    fireEvent.click(editButton());
    fireEvent.change(editor(), { target: { value: "one two" } });
    expect(pressSave()).toBe(false);
    fireEvent.change(editor(), { target: { value: "one two three" } });
    await act(async () => saving.resolve({ revision: "r2" }));
    expect(screen.getByRole("button", { name: "Save file" })).toBeInTheDocument();
    pressSave();
    await flush();
    expect(save.mock.calls).toEqual([
      ["p1", "notes.md", "one two", "r1"],
      ["p1", "notes.md", "one two three", "r2"],
    ]);
    expect(screen.queryByRole("button", { name: "Save file" })).toBeNull();
  });

  it("leaves Ctrl+S alone while not editing or with a clean text, and saves on Cmd+S", async () => {
    answers({ content: "one", revision: "r1" });
    const save = vi.spyOn(RuntimeClient, "saveResourceContent").mockResolvedValue({ revision: "r2" });
    await openPane("notes.md");
    expect(pressSave()).toBe(true);
    fireEvent.click(editButton());
    expect(pressSave()).toBe(true);
    fireEvent.change(editor(), { target: { value: "one!" } });
    fireEvent.click(screen.getByRole("button", { name: "View rendered content" }));
    expect(screen.getByRole("button", { name: "Save file" })).toBeInTheDocument();
    expect(pressSave()).toBe(true);
    expect(save).not.toHaveBeenCalled();
    fireEvent.click(editButton());
    expect(pressSave({ metaKey: true, key: "S" } as KeyboardEventInit)).toBe(false);
    await flush();
    expect(save).toHaveBeenCalledWith("p1", "notes.md", "one!", "r1");
  });

  it("shows a refused save as the notice and keeps the typed text", async () => {
    answers({ content: "one", revision: "r1" });
    vi.spyOn(RuntimeClient, "saveResourceContent").mockRejectedValue(new Error("notes.md changed since it was opened; reload it before saving"));
    const onNotice = vi.fn();
    await openPane("notes.md", { onNotice });
    fireEvent.click(editButton());
    fireEvent.change(editor(), { target: { value: "mine" } });
    fireEvent.click(screen.getByRole("button", { name: "Save file" }));
    await flush();
    expect(onNotice).toHaveBeenCalledWith("notes.md changed since it was opened; reload it before saving");
    expect(editor()).toHaveValue("mine");
    expect(screen.getByRole("button", { name: "Save file" })).toBeInTheDocument();
  });

  describe("a save refused because the file changed on disk", () => {
    const conflict = () => new ApiError("notes.md changed since it was opened; reload it before saving", "revision_conflict", 409);

    /** Edits notes.md ("one" at r1) to "mine" and saves into a conflict; answers the notice's actions. */
    async function saveIntoConflict() {
      const reads = answers({ content: "one", revision: "r1" });
      const save = vi.spyOn(RuntimeClient, "saveResourceContent").mockRejectedValueOnce(conflict());
      const onNotice = vi.fn();
      await editToMineAndSave(onNotice);
      expect(onNotice).toHaveBeenCalledTimes(1);
      const [message, actions] = onNotice.mock.calls[0] as [string, NoticeAction[]];
      expect(message).toBe("notes.md changed since it was opened; reload it before saving");
      expect(actions.map((action) => action.label)).toEqual(["preview.overwriteWithEdits", "preview.reloadFromDisk"]);
      const [overwrite, reload] = actions as [NoticeAction, NoticeAction];
      return { reads, save, onNotice, overwrite, reload };
    }

    it("writes nothing and keeps the edits when either question is refused", async () => {
      const { reads, save, overwrite, reload } = await saveIntoConflict();
      const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
      expect(overwrite.run()).toBe(false);
      expect(reload.run()).toBe(false);
      await flush();
      expect(confirm.mock.calls).toEqual([
        ["Overwrite notes.md with your edits? The changes made to the file since you opened it will be lost."],
        ["Discard unsaved changes to notes.md?"],
      ]);
      expect(save).toHaveBeenCalledTimes(1);
      expect(reads).toHaveBeenCalledTimes(1);
      expect(editor()).toHaveValue("mine");
    });

    it("overwrites the file over the revision it holds now, and offers the ways out again when it changed once more", async () => {
      const { reads, save, onNotice, overwrite } = await saveIntoConflict();
      vi.spyOn(window, "confirm").mockReturnValue(true);
      reads.mockResolvedValueOnce({ content: "theirs", revision: "r2" }).mockResolvedValueOnce({ content: "theirs again", revision: "r3" });
      save.mockRejectedValueOnce(conflict()).mockResolvedValueOnce({ revision: "r4" });
      expect(overwrite.run()).toBe(true);
      await flush();
      expect(onNotice).toHaveBeenCalledTimes(2);
      const [again] = onNotice.mock.calls[1]![1] as NoticeAction[];
      expect(again!.run()).toBe(true);
      await flush();
      expect(save.mock.calls).toEqual([
        ["p1", "notes.md", "mine", "r1"],
        ["p1", "notes.md", "mine", "r2"],
        ["p1", "notes.md", "mine", "r3"],
      ]);
      // Clean over the revision it wrote: the next edit saves over r4.
      await expectCleanAndNextEditSavedOver(save, "r4");
    });

    it("reloads the file in place of the edits", async () => {
      const { reads, save, onNotice, reload } = await saveIntoConflict();
      vi.spyOn(window, "confirm").mockReturnValue(true);
      reads.mockResolvedValueOnce({ content: "theirs", revision: "r2" });
      expect(reload.run()).toBe(true);
      await flush();
      expect(editor()).toHaveValue("theirs");
      expect(screen.queryByRole("button", { name: "Save file" })).toBeNull();
      expect(save).toHaveBeenCalledTimes(1);
      expect(onNotice).toHaveBeenCalledTimes(1);
    });

    it("keeps the edits and shows why when the file cannot be read", async () => {
      const { reads, onNotice, overwrite, reload } = await saveIntoConflict();
      vi.spyOn(window, "confirm").mockReturnValue(true);
      reads.mockRejectedValueOnce(new Error("notes.md does not exist")).mockRejectedValueOnce(new Error("notes.md does not exist"));
      overwrite.run();
      reload.run();
      await flush();
      expect(onNotice.mock.calls.slice(1)).toEqual([["notes.md does not exist"], ["notes.md does not exist"]]);
      expect(editor()).toHaveValue("mine");
    });
  });

  describe("a save refused because the file is gone", () => {
    const gone = () => new ApiError("notes.md does not exist", null, 404);

    it("offers creating it again with the edits, after a question, and writes nothing on a refusal", async () => {
      answers({ content: "one", revision: "r1" });
      const save = vi.spyOn(RuntimeClient, "saveResourceContent").mockRejectedValueOnce(gone());
      const onNotice = vi.fn();
      await editToMineAndSave(onNotice);
      const [message, actions] = onNotice.mock.calls[0] as [string, NoticeAction[]];
      expect(message).toBe("notes.md does not exist");
      expect(actions.map((action) => action.label)).toEqual(["preview.createAgain"]);
      const [createAgain] = actions as [NoticeAction];

      const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
      expect(createAgain.run()).toBe(false);
      await flush();
      expect(confirm.mock.calls).toEqual([["notes.md no longer exists. Create it again with your unsaved text?"]]);
      expect(save).toHaveBeenCalledTimes(1);

      confirm.mockReturnValue(true);
      save.mockResolvedValueOnce({ revision: "r7" });
      const listings = vi.mocked(RuntimeClient.tree).mock.calls.length;
      expect(createAgain.run()).toBe(true);
      await flush();
      expect(save.mock.calls).toEqual([
        ["p1", "notes.md", "mine", "r1"],
        ["p1", "notes.md", "mine", null],
      ]);
      // The explorer shows the file again.
      expect(vi.mocked(RuntimeClient.tree).mock.calls.length).toBeGreaterThan(listings);
      await expectCleanAndNextEditSavedOver(save, "r7");
    });

    it("keeps the edits and shows why when it cannot be created", async () => {
      answers({ content: "one", revision: "r1" });
      vi.spyOn(RuntimeClient, "saveResourceContent").mockRejectedValueOnce(gone()).mockRejectedValueOnce(new ApiError("The folder is read-only", null, 403));
      vi.spyOn(window, "confirm").mockReturnValue(true);
      const onNotice = vi.fn();
      await editToMineAndSave(onNotice);
      (onNotice.mock.calls[0]![1] as [NoticeAction])[0].run();
      await flush();
      expect(onNotice.mock.calls[1]).toEqual(["The folder is read-only"]);
      expect(screen.getByRole("button", { name: "Save file" })).toBeInTheDocument();
      expect(editor()).toHaveValue("mine");
    });
  });

  it("names a file with bidirectional controls with them visible in the save conflict's and the close's questions", async () => {
    answers({ content: "one", revision: "r1" });
    vi.spyOn(RuntimeClient, "saveResourceContent").mockRejectedValueOnce(new ApiError("changed", "revision_conflict", 409));
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    const onNotice = vi.fn();
    await openPane("plan\u202Edm.txt", { onNotice });
    fireEvent.click(editButton());
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "mine" } });
    pressSave();
    await flush();
    for (const action of onNotice.mock.calls[0]![1] as NoticeAction[]) action.run();
    const shown = "\u2068plan\\u202Edm.txt\u2069";
    fireEvent.click(screen.getByRole("button", { name: `Close ${shown}` }));
    expect(confirm.mock.calls).toEqual([
      [`Overwrite ${shown} with your edits? The changes made to the file since you opened it will be lost.`],
      [`Discard unsaved changes to ${shown}?`],
      [`Discard unsaved changes to ${shown}?`],
    ]);
  });

  it("shows a text saved through another conversation's pane when its tab is shown again", async () => {
    const reads = answers({ content: "one", revision: "r1" }, { content: "one", revision: "r1" }, { content: "mine", revision: "r2" });
    const save = vi.spyOn(RuntimeClient, "saveResourceContent").mockResolvedValue({ revision: "r2" });
    const view = render(<ResourcePane {...props()} />);
    const openIn = async (conversationId: string) => {
      requestCount += 1;
      const previewOpenRequest = { kind: "path" as const, path: "notes.md", requestId: `r${requestCount}`, conversationId };
      view.rerender(<ResourcePane {...props({ workspaceKey: `p1:${conversationId}`, previewOpenRequest })} />);
      await flush();
      await flush();
    };
    await openIn("c1");
    await openIn("c2");
    fireEvent.click(editButton());
    fireEvent.change(editor(), { target: { value: "mine" } });
    pressSave();
    await flush();
    expect(save).toHaveBeenCalledWith("p1", "notes.md", "mine", "r1");
    expect(reads).toHaveBeenCalledTimes(2);
    view.rerender(<ResourcePane {...props()} />);
    await flush();
    expect(reads).toHaveBeenCalledTimes(3);
    fireEvent.click(editButton());
    expect(editor()).toHaveValue("mine");
  });

  it.each([
    ["shift_jis", true],
    ["gbk", false],
  ])("disables the edit toggle for %s: %s", async (encoding, disabled) => {
    answers({ content: "text", encoding });
    await openPane("notes.txt");
    expect(editButton().hasAttribute("disabled")).toBe(disabled);
  });

  it("enables the edit toggle while the text loads", async () => {
    vi.spyOn(RuntimeClient, "resourceContent").mockReturnValue(new Promise(() => {}));
    await openPane("notes.md");
    expect(editButton()).toBeEnabled();
  });
});

describe("rendered documents", () => {
  it("open web links as web tabs, suppress other links, and keep modified clicks from navigating", async () => {
    answers({ content: "[site](https://example.org/a) [mail](mailto:a@example.org)" });
    await openPane("notes.md");
    const site = screen.getByRole("link", { name: "site" });
    // What the browser would get after the view's own handler; the page itself never navigates here.
    const leftToBrowser: boolean[] = [];
    const bubble = (event: MouseEvent) => {
      leftToBrowser.push(!event.defaultPrevented);
      event.preventDefault();
    };
    document.addEventListener("click", bubble);
    document.addEventListener("auxclick", bubble);
    fireEvent.click(site, { ctrlKey: true });
    fireEvent.click(site, { shiftKey: true });
    fireEvent.click(site, { metaKey: true });
    fireEvent(site, new MouseEvent("auxclick", { bubbles: true, cancelable: true, button: 1 }));
    document.removeEventListener("click", bubble);
    document.removeEventListener("auxclick", bubble);
    expect(leftToBrowser).toEqual([false, false, false, false]);
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["notes.md"]);
    expect(fireEvent.click(screen.getByRole("link", { name: "mail" }))).toBe(false);
    expect(screen.getAllByRole("tab")).toHaveLength(1);
    expect(fireEvent.click(site)).toBe(false);
    await flush();
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["notes.md", "example.org"]);
  });

  it("turns no raw HTML into elements", async () => {
    answers({ content: 'Before <img src="x" onerror="alert(1)"> after\n\n<script>alert(2)</script>\n\n**bold**' });
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    await openPane("notes.md");
    const article = document.querySelector("article.resource-markdown")!;
    expect(article.querySelector("strong")).toHaveTextContent("bold");
    expect(article.querySelector("img, script")).toBeNull();
    expect(fetchSpy).not.toHaveBeenCalled();
  });
});
