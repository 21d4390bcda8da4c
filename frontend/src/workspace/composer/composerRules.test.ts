import type { AgentMode } from "../../foundation/runtime";
import { capabilityReferences } from "./capabilityReferences";
import { agentsInEffect, newComposerSession, type ComposerSession } from "./composerProps";
import { completeDelegateMention, delegateMentionCandidates } from "./delegateMentions";
import { findExplicitDelegate } from "./explicitDelegate";
import { multiLineInsertion } from "./lineInsertion";
import { navigateMessageHistory, type HistoryCursor, type HistoryKey, type HistoryStep } from "./messageHistory";
import { submitDisabled } from "./submitDisabled";

const session = (fields: Partial<ComposerSession> = {}): ComposerSession => ({
  ...newComposerSession({ webSearchEnabled: false, webResearchEnabled: false }),
  ...fields,
});

describe("agentsInEffect", () => {
  it.each([
    ["the list when it is not empty", { selectedAgents: ["a", "b"], selectedAgent: "c" }, ["a", "b"]],
    ["the single agent when the list is empty", { selectedAgents: [], selectedAgent: "c" }, ["c"]],
    ["the single agent without a list", { selectedAgent: "c" }, ["c"]],
    ["none", { selectedAgent: null }, []],
  ])("gives %s", (_name, fields, expected) => {
    expect(agentsInEffect(session(fields))).toEqual(expected);
  });
});

describe("findExplicitDelegate", () => {
  it.each<[string, string, string[], AgentMode | undefined, string | undefined]>([
    ["the first chosen agent mentioned, in chosen order", "@reviewer, check what @writer", ["writer", "Reviewer"], "delegate", "writer"],
    ["the chosen spelling", "@reviewer, check what @writer", ["Reviewer", "writer"], "delegate", "Reviewer"],
    ["no agent in an e-mail address", "mail me at me@writer", ["writer"], "delegate", undefined],
    ["a name followed by a full-width full stop", "交给@writer。", ["writer"], "delegate", undefined],
    ["a name after white space followed by a full-width full stop", "交给 @writer。", ["writer"], "delegate", "writer"],
    ["a name at the start followed by a full-width full stop", "@writer。", ["writer"], "delegate", "writer"],
    ["no agent when the name runs on", "@writers go", ["writer"], "delegate", undefined],
    ["a name with regular-expression characters, literally", "ask @c++ now", ["c.+", "c++"], "delegate", "c++"],
    ["a name at a line start", "first\n@writer!", ["writer"], "delegate", "writer"],
    ["nothing in direct mode", "@writer", ["writer"], "direct", undefined],
    ["nothing without a mode", "@writer", ["writer"], undefined, undefined],
  ])("finds %s", (_name, content, agents, mode, expected) => {
    expect(findExplicitDelegate(content, agents, mode)).toBe(expected);
  });
});

describe("delegate mentions", () => {
  it.each<[string, string, AgentMode | undefined, string[]]>([
    ["a bare @ at the start offers every agent", "@", "delegate", ["writer", "Reviewer", "researcher"]],
    ["a prefix matches without case", "hi @RE", "delegate", ["Reviewer", "researcher"]],
    ["an @ after a letter is no mention", "mail@re", "delegate", []],
    ["a finished mention followed by a space offers nothing", "@writer ", "delegate", []],
    ["direct mode offers nothing", "@", "direct", []],
  ])("%s", (_name, draft, mode, expected) => {
    expect(delegateMentionCandidates(draft, ["writer", "Reviewer", "researcher"], mode)).toEqual(expected);
  });

  it.each([
    ["at the start", "@rev", "@Reviewer "],
    ["after a line break, which is kept", "first line\n@re", "first line\n@Reviewer "],
    ["after a space", "ask @", "ask @Reviewer "],
  ])("completes a mention %s", (_name, draft, expected) => {
    const completed = completeDelegateMention(draft, "Reviewer");
    expect(completed).toBe(expected);
    expect(findExplicitDelegate(completed.trim(), ["Reviewer"], "delegate")).toBe("Reviewer");
  });
});

describe("navigateMessageHistory", () => {
  const key = (name: string, modifiers: Partial<HistoryKey> = {}): HistoryKey => ({
    key: name,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    ...modifiers,
  });
  const caret = (value: string, start = value.length, end = start) => ({ value, selectionStart: start, selectionEnd: end });
  const history = ["newest", "older", "oldest"];

  it("recalls the newest message from an empty box, and ArrowDown brings the empty box back", () => {
    const up = navigateMessageHistory(key("ArrowUp"), caret(""), history, null);
    expect(up).toEqual({ draft: "newest", cursor: { index: 0, keptDraft: "" } });
    const down = navigateMessageHistory(key("ArrowDown"), caret("newest"), history, up!.cursor);
    expect(down).toEqual({ draft: "", cursor: null });
  });

  it("keeps the draft aside, walks to the oldest and stops there, then walks back", () => {
    let cursor: HistoryCursor | null = null;
    const drafts: string[] = [];
    for (let step = 0; step < 4; step += 1) {
      const result: HistoryStep = navigateMessageHistory(key("ArrowUp"), caret(drafts.at(-1) ?? "my draft", 0), history, cursor)!;
      cursor = result.cursor;
      drafts.push(result.draft);
    }
    expect(drafts).toEqual(["newest", "older", "oldest", "oldest"]);
    expect(cursor).toEqual({ index: 2, keptDraft: "my draft" });
    const back = navigateMessageHistory(key("ArrowDown"), caret("oldest"), history, cursor);
    expect(back).toEqual({ draft: "older", cursor: { index: 1, keptDraft: "my draft" } });
  });

  it.each([
    ["the caret in the middle of a line", key("ArrowUp"), caret("some text", 4), null],
    ["ArrowUp with the caret at the end of a draft", key("ArrowUp"), caret("some text"), null],
    ["a selection", key("ArrowUp"), caret("some text", 0, 4), null],
    ["Shift", key("ArrowUp", { shiftKey: true }), caret(""), null],
    ["Alt", key("ArrowUp", { altKey: true }), caret(""), null],
    ["Ctrl", key("ArrowDown", { ctrlKey: true }), caret(""), { index: 0, keptDraft: "" }],
    ["Meta", key("ArrowUp", { metaKey: true }), caret(""), null],
    ["ArrowDown when not browsing", key("ArrowDown"), caret(""), null],
    ["ArrowDown with the caret before the end", key("ArrowDown"), caret("newest", 2), { index: 0, keptDraft: "" }],
    ["another key", key("Enter"), caret(""), null],
  ])("leaves the key alone with %s", (_name, event, box, cursor) => {
    expect(navigateMessageHistory(event, box, history, cursor)).toBeNull();
  });

  it("leaves the key alone without a history", () => {
    expect(navigateMessageHistory(key("ArrowUp"), caret(""), [], null)).toBeNull();
  });
});

describe("capabilityReferences", () => {
  it("lists MCP servers, then agents in effect, then web access and web research", () => {
    const references = capabilityReferences(
      session({
        selectedMcpRefs: ["mcp:user:fs", "mcp:project:db"],
        selectedAgents: ["writer", "Reviewer"],
        selectedAgent: "ignored",
        webSearchEnabled: true,
        webResearchEnabled: true,
      }),
    );
    expect(references).toEqual(["mcp:user:fs", "mcp:project:db", "agent:writer", "agent:Reviewer", "builtin:web-access", "builtin:web-research"]);
  });

  it("has none for an untouched session with web capabilities off", () => {
    expect(capabilityReferences(session())).toEqual([]);
  });
});

describe("submitDisabled", () => {
  const ready = { draft: "hi", pendingCount: 0, archived: false, uploading: false, voiceBusy: false };
  it.each([
    ["a draft", {}, false],
    ["one attachment with an empty draft", { draft: "", pendingCount: 1 }, false],
    ["a draft of spaces without attachments", { draft: "   \n" }, true],
    ["an archived conversation", { archived: true }, true],
    ["an upload under way", { uploading: true }, true],
    ["a busy voice input", { voiceBusy: true }, true],
  ])("with %s is %s", (_name, fields, expected) => {
    expect(submitDisabled({ ...ready, ...fields })).toBe(expected);
  });
});

describe("multiLineInsertion", () => {
  it.each([
    ["typed text of several lines, whole", "insertText", "one\ntwo\n", "one\ntwo\n"],
    ["its carriage returns as line feeds", "insertText", "one\r\ntwo\rthree", "one\ntwo\nthree"],
    ["nothing for typed text of one line", "insertText", "one two", null],
    ["nothing for a paste, which the engine inserts whole", "insertFromPaste", "one\ntwo", null],
    ["nothing for a drop", "insertFromDrop", "one\ntwo", null],
    ["nothing for a line break", "insertLineBreak", null, null],
  ])("takes %s", (_name, inputType, data, expected) => {
    expect(multiLineInsertion({ inputType, data })).toBe(expected);
  });
});
