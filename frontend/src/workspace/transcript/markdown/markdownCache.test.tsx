import { render, screen } from "@testing-library/react";
import { createMarkdownCache, keptCharacters, type MarkdownCacheLimits } from "./markdownCache";
import { retainedBytes, retainedMemoryTimeout, streamText } from "../../../foundation/text/testing/retainedMemory";
import { MarkdownContent } from "./MarkdownContent";
import type { MarkdownSettingsName, ParsedMarkdown } from "./parsedMarkdown";
import { installRecordingParser } from "./testing/recordingParser";

// Every parse, by the text it parsed.
const parsed: string[] = [];
installRecordingParser(parsed);
beforeEach(() => parsed.splice(0));

/** A result whose kept trees take `characters` characters. */
const tree = (characters: number): ParsedMarkdown => ({
  kind: "tree",
  segments: [{ json: "x".repeat(characters), nodes: 1, characters: 0, blocks: 1, rows: 0, lines: 0, preformatted: 0 }],
});

describe("the markdown cache", () => {
  type Step = [text: string, settings: MarkdownSettingsName];
  it.each<[string, MarkdownCacheLimits, Step[], { kept: Step[]; forgotten: Step[] }]>([
    ["keeps a text under its settings", { entries: 4, characters: 100 }, [["a", "chat"], ["a", "chat"]], { kept: [["a", "chat"]], forgotten: [["a", "document"]] }],
    [
      "keeps a text apart under other settings",
      { entries: 4, characters: 100 },
      [["a", "chat"], ["a", "document"], ["a", "chat"]],
      { kept: [["a", "chat"], ["a", "document"]], forgotten: [] },
    ],
    [
      "keeps a changed text apart",
      { entries: 4, characters: 100 },
      [["answer", "chat"], ["answer, edited", "chat"]],
      { kept: [["answer", "chat"], ["answer, edited", "chat"]], forgotten: [] },
    ],
    [
      "forgets the least recently used text beyond its count",
      { entries: 2, characters: 100 },
      [["a", "chat"], ["b", "chat"], ["a", "chat"], ["c", "chat"]],
      { kept: [["a", "chat"], ["c", "chat"]], forgotten: [["b", "chat"]] },
    ],
    [
      "forgets the oldest texts beyond its characters, trees counted",
      { entries: 10, characters: 12 },
      [["aaa", "chat"], ["bbb", "chat"], ["cc", "chat"]],
      { kept: [["bbb", "chat"], ["cc", "chat"]], forgotten: [["aaa", "chat"]] },
    ],
    [
      "keeps no result larger than all it keeps",
      { entries: 10, characters: 8 },
      [["ab", "chat"], ["abcdefgh", "chat"]],
      { kept: [["ab", "chat"]], forgotten: [["abcdefgh", "chat"]] },
    ],
  ])("%s", (_, limits, steps, { kept, forgotten }) => {
    const cache = createMarkdownCache(limits);
    const results = new Map<string, ParsedMarkdown>();
    for (const [text, settings] of steps) {
      const found = cache.get(text, settings);
      if (found) continue;
      const result = tree(text.length);
      results.set(`${settings}:${text}`, result);
      cache.set(text, settings, result);
    }
    for (const [text, settings] of forgotten) expect(cache.has(text, settings)).toBe(false);
    // What is kept comes back as the very result first kept.
    for (const [text, settings] of kept) expect(cache.get(text, settings)).toBe(results.get(`${settings}:${text}`));
    expect(cache.size).toBe(kept.length);
  });

  it("looks for a text by itself only when it keeps a text as long: the engine copies a key at each lookup", () => {
    const cache = createMarkdownCache({ entries: 4, characters: 100 });
    const result = tree(1);
    cache.set("kept", "chat", result);
    const lookups = vi.spyOn(Map.prototype, "get");
    const growing = "a streaming answer's text, never kept";
    expect(cache.get(growing, "chat")).toBeUndefined();
    expect(cache.has(growing, "chat")).toBe(false);
    expect(lookups.mock.calls.some(([key]) => key === growing)).toBe(false);
    expect(cache.get("kelp", "chat")).toBeUndefined();
    expect(cache.get("kept", "chat")).toBe(result);
    lookups.mockRestore();
  });

  it("keeps a copy of each text, not the longer text it was cut from, when it keeps it and when it is used", async () => {
    const cache = createMarkdownCache({ entries: 1000, characters: 100_000_000 });
    const paragraph = (delta: number) => `Paragraph ${delta} says something. `.repeat(60) + "\n\n";
    // The newest paragraph of each of 200 versions of an answer (2 KB to 400 KB, 40 MB in all) is kept, and the
    // one before it, cut from the newer version, is used.
    const retained = await retainedBytes(() => {
      let cut = 0;
      streamText(Array.from({ length: 200 }, (_, delta) => paragraph(delta)), (answer) => {
        cache.get(answer.slice(cut - paragraph(0).length, cut || undefined), "chat");
        cut = answer.length;
        cache.set(answer.slice(cut - paragraph(0).length), "chat", tree(10));
      });
      return cache;
    });
    expect(cache.size).toBe(200);
    expect(retained).toBeLessThan(5_000_000);
  }, retainedMemoryTimeout);

  it("counts a result by its text and its trees", () => {
    expect(keptCharacters("abc", tree(10))).toBe(13);
    expect(keptCharacters("abc", { kind: "plain", bound: null })).toBe(3);
  });
});

describe("a finished message", () => {
  it("is parsed once however often it is mounted, and anew when it changes", () => {
    const content = "The sum $S_k$ holds:\n\n| k | S |\n|---|---|\n| 1 | 2 |";
    const first = render(<MarkdownContent content={content} />);
    expect(first.container.querySelector(".katex, table")).not.toBeNull();
    first.unmount();
    const again = render(<MarkdownContent content={content} />);
    expect(again.container.querySelector("table")).toHaveTextContent("kS12");
    expect(parsed.filter((text) => text === content)).toHaveLength(1);

    again.rerender(<MarkdownContent content={`${content}\n\nEdited.`} />);
    expect(screen.getByText("Edited.")).toBeInTheDocument();
    expect(parsed.filter((text) => text === `${content}\n\nEdited.`)).toHaveLength(1);
  });
});
