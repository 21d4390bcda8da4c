import { createResourceStore, type ResourceStore, type ResourceText } from "../store/resourceStore";
import { isEditableEncoding } from "./editableText";
import { loadedText, loadingText, withEditedText, withLoadAnswer, withPlaceholder, withSavedText } from "./textEntries";

const storeWith = (path: string, text: ResourceText): ResourceStore => ({ ...createResourceStore("p"), contents: new Map([[path, text]]) });
const clean = (content: string, revision: unknown): ResourceText => ({ content, revision, loading: false, error: null, dirty: false, encoding: "utf-8" });

describe("isEditableEncoding", () => {
  it.each([
    [undefined, true],
    [null, true],
    ["", true],
    ["utf-8", true],
    ["utf-8-sig", true],
    ["gbk", true],
    ["gb18030", true],
    ["utf-16", true],
    ["shift_jis", false],
    ["UTF-8", false],
  ])("%s → %s", (encoding, editable) => {
    expect(isEditableEncoding(encoding)).toBe(editable);
  });
});

describe("text entries", () => {
  it("write a load's answer only over its own placeholder", () => {
    const placeholder = loadingText();
    const waiting = withPlaceholder(createResourceStore("p"), "a.md", placeholder);
    expect(withPlaceholder(waiting, "a.md", loadingText())).toBe(waiting);
    const answer = loadedText({ content: "# A", revision: "r1" });
    expect(withLoadAnswer(waiting, "a.md", placeholder, answer).contents.get("a.md")).toEqual({ ...clean("# A", "r1") });
    expect(withLoadAnswer(withPlaceholder(createResourceStore("p"), "a.md", loadingText()), "a.md", placeholder, answer).contents.get("a.md")!.loading).toBe(true);
  });

  it("ignore an edit without an entry", () => {
    const empty = createResourceStore("p");
    expect(withEditedText(empty, "a.md", "x")).toBe(empty);
    expect(withEditedText(storeWith("a.md", clean("a", "r1")), "a.md", "ab").contents.get("a.md")).toMatchObject({ content: "ab", dirty: true, revision: "r1" });
  });

  it.each([
    ["the text sent is still there: clean on the new revision", "sent", "r1", { revision: "r2", dirty: false }],
    ["text typed during the save: dirty on the new revision", "sent and more", "r1", { revision: "r2", dirty: true }],
    ["the entry was reloaded meanwhile: left alone", "sent", "r9", { revision: "r9", dirty: true }],
  ])("after a save, %s", (_, content, revision, outcome) => {
    const store = storeWith("a.md", { ...clean(content, revision), dirty: true });
    expect(withSavedText(store, "a.md", "sent", "r1", "r2").contents.get("a.md")).toMatchObject(outcome);
  });
});
