import { createI18nValue } from "../../../foundation/i18n/i18nContext";
import type { MessageSource } from "../../../foundation/runtime";
import { seeded } from "../../../foundation/testing/seeded";
import { stripAttachmentMarkers } from "./attachmentMarkers";
import { assistantDisplayText, completeMessageText, streamingOutputText } from "./displayText";
import { imSourceLabel } from "./imSourceLabel";
import { messageTimestamp } from "./messageTimestamp";
import { stripThinkBlocks } from "./thinkBlocks";

/** `count` short texts made of the given pieces, chosen at random. */
function piecesTexts(seed: number, count: number, pieces: readonly string[]): string[] {
  const random = seeded(seed);
  return Array.from({ length: count }, () => Array.from({ length: 1 + Math.floor(random() * 12) }, () => pieces[Math.floor(random() * pieces.length)]!).join(""));
}

describe("completeMessageText", () => {
  it.each([
    ["removes the shortest think block", "<think>a</think>Answer<think>b</think> end", "Answer end"],
    ["accepts attributes and mixed names and case", '<THINKING level="2">plan</think>\nDone', "Done"],
    ["keeps an unclosed think block", "<think>still going\nAnswer", "<think>still going\nAnswer"],
    ["removes leading blank lines", "<think>x</think>\n  \n\t\n  Indented code", "Indented code"],
    ["hides a tool_calls object", '{"tool_calls": []}', ""],
    ["hides a directory listing", '{"entries": [], "path": "a", "truncated": false}', ""],
    ["hides a named call", '{"name": "x", "args": {}}', ""],
    ["hides a named call with arguments", '  {"name": "x", "arguments": "{}"}', ""],
    [
      "gives a steps object's output step",
      '{"steps": [{"kind": "tool", "value": "x"}, {"kind": "output", "value": "<think>q</think>\\n\\nHello"}]}',
      "Hello",
    ],
    ["gives nothing for steps without output", '{"steps": [{"kind": "tool"}]}', ""],
    ["shows an object without steps as it is", '\n\n{"answer": 42}', '{"answer": 42}'],
    ["shows a placeholder sentence", "{name} is a placeholder", "{name} is a placeholder"],
    ["shows an object followed by prose", '{"a": 1} is the config', '{"a": 1} is the config'],
    ["shows a text that fails to parse", "{broken", "{broken"],
  ])("%s", (_, content, shown) => {
    expect(completeMessageText(content)).toBe(shown);
  });

  it.each(["{broken", "{name} is a placeholder", '{"tool_calls": [1,'])("hides %j while the message streams", (content) => {
    expect(completeMessageText(content, true)).toBe("");
    expect(assistantDisplayText({ content, state: "streaming" })).toBe("");
  });

  it("shows the finished text once the message is complete", () => {
    expect(assistantDisplayText({ content: "{broken", state: "complete" })).toBe("{broken");
  });
});

describe("stripThinkBlocks", () => {
  // What a think block is, written as one expression: it is what the one-pass strip must agree with.
  const thinkBlock = /<(?:think|thinking)(?:\s[^>]*)?>[\s\S]*?<\/(?:think|thinking)\s*>/gi;
  const pieces = ["<think>", "<THINKING>", "<think", "<thinking", " a=1", ">", "</think>", "</Thinking >", "</think", "<thinkx>", "x", " ", "\n", "<", "</"];

  it("strips exactly what the expression matches, in 20,000 random texts of tags and their parts", () => {
    for (const text of piecesTexts(20_251, 20_000, pieces)) expect(stripThinkBlocks(text), JSON.stringify(text)).toBe(text.replace(thinkBlock, "").trim());
  });

  it.each([
    ["unclosed opening tags", "<think>".repeat(200_000), "<think>".repeat(200_000)],
    ["opening tags with an attribute and no end", "<think a".repeat(200_000), "<think a".repeat(200_000).trim()],
    ["a closed block after many unclosed ones", `${"<think>".repeat(20_000)}</think>answer`, "answer"],
  ])("strips %s in one pass", (_, text, shown) => {
    expect(stripThinkBlocks(text)).toBe(shown);
  });
});

describe("the shown text of a message", () => {
  it("is worked out once for the same message, however often it is asked for", () => {
    let reads = 0;
    const message = {
      state: "complete",
      get content() {
        reads += 1;
        return "<think>plan</think>The answer";
      },
    };
    for (let asked = 0; asked < 3; asked++) expect(assistantDisplayText(message)).toBe("The answer");
    expect(reads).toBe(1);
  });
});

describe("streamingOutputText", () => {
  const step = (value: string) => `{"steps": [{"kind" : "output", "id": 1, "value":  "${value}`;

  it.each([
    ["every escape", String.raw`a\"b\\c\/d\be\ff\ng\rh\ti\u00e9\u4F60`, 'a"b\\c/d\be\ff\ng\rh\ti\u00e9你'],
    ["the closing quote", String.raw`done" , "more": "x"`, "done"],
    ["a short \\u escape", String.raw`ok\u12`, "ok"],
    ["a \\u escape with a bad digit", String.raw`ok\u12g4 more`, "ok"],
    ["an unknown escape", String.raw`ok\x41 more`, "ok"],
    ["a trailing lone backslash", "ok\\", "ok"],
    ["think blocks and blank lines", String.raw`<think>x</think>\n\nHi`, "Hi"],
  ])("decodes up to %s", (_, value, shown) => {
    expect(streamingOutputText(step(value))).toBe(shown);
  });

  it.each([
    ["no output step", '{"steps": [{"kind": "tool", "value": "x"'],
    ["an output step without its value yet", '{"steps": [{"kind": "output", "val'],
    ["plain text", "Hello"],
  ])("gives nothing for %s", (_, content) => {
    expect(streamingOutputText(content)).toBe("");
  });

  it("starts the value where the expression with a gap would, in 20,000 random texts", () => {
    const outputValue = /"kind"\s*:\s*"output"[\s\S]*?"value"\s*:\s*"/;
    const pieces = ['"kind"', ": ", '"output"', '"value"', ":", ' "', "ab", "\\n", "}", '{"steps": [', " "];
    for (const text of piecesTexts(7, 20_000, pieces)) {
      const match = outputValue.exec(text);
      // The rest after where the expression ends, decoded behind a value of its own.
      const expected = match ? streamingOutputText(`"kind":"output","value":"${text.slice(match.index + match[0].length)}`) : "";
      expect(streamingOutputText(text), JSON.stringify(text)).toBe(expected);
    }
  });

  it("gives nothing in one pass for 150,000 output kinds with a value key but no string", () => {
    expect(streamingOutputText('"kind":"output","value" '.repeat(150_000))).toBe("");
  });

  it("is what a streaming steps object shows", () => {
    expect(assistantDisplayText({ content: step("Growing ans"), state: "streaming" })).toBe("Growing ans");
    expect(assistantDisplayText({ content: "Plain *markdown*", state: "streaming" })).toBe("Plain *markdown*");
  });

  it("is not looked for in a streaming answer that only quotes a step", () => {
    const content = 'A step reads {"kind": "output", "value": "its text"} and nothing more.';
    expect(assistantDisplayText({ content, state: "streaming" })).toBe(content);
  });
});

describe("stripAttachmentMarkers", () => {
  const id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  it.each([
    ["the current prefix", `word [[quillmere-image-attachment:${id}]]`, "word"],
    ["the legacy prefix", `[[orvendale-image-attachment:${id}]] word`, "word"],
    ["upper-case hex and prefix", `a [[QUILLMERE-IMAGE-ATTACHMENT:${id.toUpperCase()}]] b`, "a  b"],
    ["every marker", `[[quillmere-image-attachment:${id}]]x[[quillmere-image-attachment:${id}]]`, "x"],
    ["a 35-character id", `a [[quillmere-image-attachment:${id.slice(1)}]]`, `a [[quillmere-image-attachment:${id.slice(1)}]]`],
    ["another prefix", `a [[other-image-attachment:${id}]]`, `a [[other-image-attachment:${id}]]`],
  ])("removes %s", (_, text, shown) => {
    expect(stripAttachmentMarkers(text)).toBe(shown);
  });
});

describe("messageTimestamp", () => {
  const base = { created_at: "2025-01-02T03:04:05Z", completed_at: "2025-01-02T03:05:00Z" };
  it.each([
    ["assistant", "streaming", base, null],
    ["assistant", "complete", base, base.completed_at],
    ["assistant", "complete", { ...base, completed_at: null }, base.created_at],
    ["user", "complete", base, base.created_at],
    ["system", "complete", base, null],
  ] as const)("%s, %s", (role, state, times, shown) => {
    expect(messageTimestamp({ role, state, ...times })).toBe(shown);
  });
});

describe("imSourceLabel", () => {
  const t = createI18nValue("en-US", "en-US", () => {}).t;
  const zh = createI18nValue("zh-CN", "zh-CN", () => {}).t;
  const source = (fields: Partial<MessageSource>): MessageSource => ({
    provider: "feishu",
    subject_type: "direct",
    subject_id: "ou_42",
    channel_name: null,
    subject_name: null,
    display_name: null,
    sender_id: null,
    sender_name: null,
    ...fields,
  });

  it.each([
    ["a group by its name", source({ subject_type: "group", subject_name: " Release team ", channel_name: "Ops bot" }), t, "Feishu · Release team · Group · Ops bot"],
    ["a direct sender named with the label", source({ sender_name: "Feishu · Alice" }), t, "Feishu · Alice · Direct"],
    ["a group named with the platform's name", source({ subject_type: "group", subject_name: "飞书群聊 · Release team" }), t, "Feishu · Release team · Group"],
    ["the localized label", source({ provider: "dingtalk", sender_name: "钉钉 Bob" }), zh, "钉钉 · Bob · 私聊"],
    ["a name that is only the prefix", source({ subject_type: "group", subject_name: "飞书群聊 ·" }), t, "Feishu · ou_42 · Group"],
    ["an unknown provider", source({ provider: "slack" as MessageSource["provider"], sender_id: "u1" }), t, "WeCom · u1 · Direct"],
    ["WeCom's own name", source({ provider: "wecom", sender_name: "企业微信私聊 Carol" }), t, "WeCom · Carol · Direct"],
    ["a prefix in another case", source({ sender_name: "feishu · Alice" }), t, "Feishu · feishu · Alice · Direct"],
    ["the display name when nothing else is known", source({ display_name: "Dana" }), t, "Feishu · Dana · Direct"],
  ])("labels %s", (_, value, translate, label) => {
    expect(imSourceLabel(value, translate)).toBe(label);
  });
});
