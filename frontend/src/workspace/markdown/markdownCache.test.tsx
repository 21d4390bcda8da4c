import { render, screen } from "@testing-library/react";
import { createElement } from "react";
import type { Options } from "react-markdown";
import { createMarkdownCache, type MarkdownCacheLimits } from "./markdownCache";
import { MarkdownContent } from "./MarkdownContent";

// Every parse of the renderer, by the text it parsed.
const parsed = vi.hoisted(() => [] as string[]);
vi.mock("react-markdown", async (importOriginal) => {
  const actual = await importOriginal<typeof import("react-markdown")>();
  const Markdown = (options: Options) => {
    parsed.push(String(options.children));
    return actual.default(options);
  };
  return { ...actual, default: Markdown };
});
beforeEach(() => parsed.splice(0));

const chat: Options = { skipHtml: true };
const documents: Options = {};

describe("the markdown cache", () => {
  type Step = [text: string, options: Options];
  it.each<[string, MarkdownCacheLimits, Step[], { renders: number; kept: Step[]; forgotten: Step[] }]>([
    ["renders a text once under the same settings", { entries: 4, characters: 100 }, [["a", chat], ["a", chat]], { renders: 1, kept: [["a", chat]], forgotten: [] }],
    [
      "keeps a text apart under other settings",
      { entries: 4, characters: 100 },
      [["a", chat], ["a", documents], ["a", chat]],
      { renders: 2, kept: [["a", chat], ["a", documents]], forgotten: [] },
    ],
    [
      "renders a changed text anew",
      { entries: 4, characters: 100 },
      [["answer", chat], ["answer, edited", chat]],
      { renders: 2, kept: [["answer", chat], ["answer, edited", chat]], forgotten: [] },
    ],
    [
      "forgets the least recently used text beyond its count",
      { entries: 2, characters: 100 },
      [["a", chat], ["b", chat], ["a", chat], ["c", chat]],
      { renders: 3, kept: [["a", chat], ["c", chat]], forgotten: [["b", chat]] },
    ],
    [
      "forgets the oldest texts beyond its characters",
      { entries: 10, characters: 6 },
      [["aaa", chat], ["bbb", chat], ["cc", chat]],
      { renders: 3, kept: [["bbb", chat], ["cc", chat]], forgotten: [["aaa", chat]] },
    ],
    [
      "renders a text longer than all it keeps without keeping it",
      { entries: 10, characters: 4 },
      [["ab", chat], ["abcdefgh", chat], ["abcdefgh", chat]],
      { renders: 3, kept: [["ab", chat]], forgotten: [["abcdefgh", chat]] },
    ],
  ])("%s", (_, limits, steps, { renders, kept, forgotten }) => {
    let calls = 0;
    const cache = createMarkdownCache(limits, (text) => {
      calls += 1;
      return createElement("p", null, text);
    });
    const trees = steps.map(([text, options]) => cache.render(text, options));
    expect(calls).toBe(renders);
    for (const [text, options] of forgotten) expect(cache.has(text, options)).toBe(false);
    // What is kept comes back as the very tree first rendered, without rendering.
    for (const [text, options] of kept) {
      expect(cache.has(text, options)).toBe(true);
      const first = steps.findIndex(([other, otherOptions]) => other === text && otherOptions === options);
      expect(cache.render(text, options)).toBe(trees[first]);
    }
    expect(calls).toBe(renders);
    expect(cache.size).toBe(kept.length);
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
