import { act, render, screen } from "@testing-library/react";
import { createInlineMarkdownParser } from "./inlineMarkdownParser";
import { MarkdownContent } from "./MarkdownContent";
import { markdownLimits } from "./markdownBounds";
import { installMarkdownParser } from "./markdownParser";
import type { ParsedMarkdown } from "./parsedMarkdown";
import { createHeldParser, type HeldParser } from "./testing/heldParser";

// Markdown as the page gets it from its worker: later than it is asked for.
let parser: HeldParser;
beforeEach(() => {
  parser = createHeldParser();
  installMarkdownParser(parser);
});
afterAll(() => installMarkdownParser(createInlineMarkdownParser()));

const answer = (answerer?: Parameters<HeldParser["answerAll"]>[0]) => act(() => parser.answerAll(answerer));
const shownBlocks = (container: HTMLElement) => Array.from(container.querySelector(".message-markdown")!.children, (element) => element.textContent);

describe("markdown parsed off the page's thread", () => {
  it("shows a finished answer's words as they are until it is parsed, without the note, then the answer", () => {
    const { container } = render(<MarkdownContent content="A **finished** answer" plainNote={() => "Shown as plain text."} />);
    expect(container.querySelector(".message-markdown-pending")).toHaveAttribute("aria-busy", "true");
    expect(container.querySelector(".message-markdown-pending")).toHaveTextContent("A **finished** answer");
    expect(container.querySelector(".markdown-plain-note")).toBeNull();
    expect(parser.waiting()).toEqual(["A **finished** answer"]);
    answer();
    expect(container.querySelector(".message-markdown-pending, [aria-busy]")).toBeNull();
    expect(container.querySelector("strong")).toHaveTextContent("finished");
  });

  it("keeps a streaming block's last elements while its grown text is parsed, its new words shown after them", () => {
    const { container, rerender } = render(<MarkdownContent content="First **block**" streaming />);
    answer();
    rerender(<MarkdownContent content="First **block** grows" streaming />);
    expect(container.querySelector("strong")).toHaveTextContent("block");
    expect(container.querySelector("[aria-busy=true]")).toHaveTextContent(/^grows$/);
    answer();
    expect(shownBlocks(container)).toEqual(["First block grows"]);
    expect(container.querySelector("[aria-busy]")).toBeNull();
  });

  it.each([
    ["that the worker finished after the block grew", ["One **two**", "One **two** three"], ["One **two**"], "One **two** three four", "three four"],
    ["the longest the worker finished, whatever order they were asked in", ["One **two** *three*", "One **two**"], ["One **two**", "One **two** *three*"], "One **two** *three* four", "four"],
  ])("shows the elements of a grown block's earlier text %s, its new words after them", (_, shown, finished, grown, words) => {
    // As the worker does with a text it has begun: it answers even once nobody waits for it any more.
    const answered = new Map<string, ParsedMarkdown>();
    const inline = createInlineMarkdownParser();
    installMarkdownParser({
      known: (text) => answered.get(text),
      parsed: (text) => answered.get(text),
      request: () => () => {},
    });
    const { container, rerender } = render(<MarkdownContent content={shown[0]!} streaming />);
    for (const content of shown.slice(1)) rerender(<MarkdownContent content={content} streaming />);
    for (const text of finished) answered.set(text, inline.parsed(text, "chat")!);
    rerender(<MarkdownContent content={grown} streaming />);
    expect(container.querySelector("strong")).toHaveTextContent("two");
    expect(container.querySelector("[aria-busy=true]")).toHaveTextContent(new RegExp(`^${words}$`));
  });

  it("asks for a growing block once per result the worker gives, not once per delta, and for its latest text next", () => {
    const asked: string[] = [];
    const request = parser.request;
    parser.request = (text, settings, ready, ahead) => {
      asked.push(text);
      return request(text, settings, ready, ahead);
    };
    const deltas = Array.from({ length: 40 }, (_, index) => `One **long** block${" word".repeat(index)}`);
    const { container, rerender } = render(<MarkdownContent content={deltas[0]!} streaming />);
    for (const content of deltas.slice(1)) rerender(<MarkdownContent content={content} streaming />);
    expect(asked).toEqual([deltas[0]]);
    answer();
    expect(asked).toEqual([deltas[0], deltas.at(-1)]);
    expect(container.querySelector("strong")).toHaveTextContent("long");
    answer();
    expect(asked).toHaveLength(2);
    expect(container.querySelector("[aria-busy]")).toBeNull();
    expect(shownBlocks(container)).toEqual([deltas.at(-1)!.replaceAll("**", "")]);
  });

  it("asks for a growing block shown plain for a bound it passed only once it has grown by an eighth, showing every word meanwhile", () => {
    const asked: number[] = [];
    const request = parser.request;
    parser.request = (text, settings, ready, ahead) => {
      asked.push(text.length);
      return request(text, settings, ready, ahead);
    };
    const plain = () => ({ kind: "plain", bound: "delimiters" }) as const;
    const first = "One **long** paragraph".repeat(40);
    const { container, rerender } = render(<MarkdownContent content={first} streaming plainNote={() => "Too many formatting marks."} />);
    answer(plain);
    for (let extra = 1; extra <= 30; extra++) {
      const content = `${first}${" word".repeat(extra)}`;
      rerender(<MarkdownContent content={content} streaming plainNote={() => "Too many formatting marks."} />);
      answer(plain);
      expect(container.querySelector(".message-markdown")!.textContent).toBe(`Too many formatting marks.${content}`);
    }
    // Asked at its first length, and then only at the delta that grew it by an eighth of the text last answered.
    expect(asked).toEqual([first.length, first.length + 22 * " word".length]);
  });

  it("asks for a streamed answer's finished text though it grew by less than an eighth past a block shown plain", () => {
    const plain = (text: string) => (text.includes("**") ? undefined : ({ kind: "plain", bound: "delimiters" }) as const);
    const first = "One long paragraph".repeat(40);
    const { container, rerender } = render(<MarkdownContent content={first} streaming />);
    answer(plain);
    const finished = `${first}\n\nThe **end**.`;
    rerender(<MarkdownContent content={finished} streaming />);
    expect(parser.waiting()).toEqual([]);
    rerender(<MarkdownContent content={finished} />);
    expect(parser.waiting()).toEqual([finished]);
    answer();
    expect(container.querySelector("strong")).toHaveTextContent("end");
  });

  it("shows every word of a streaming answer as it arrives while nothing is parsed", () => {
    const answerText = "# Title\n\nSome **bold** words.\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nThe end.";
    const { container, rerender } = render(<MarkdownContent content="" streaming plainNote={() => "Shown as plain text."} />);
    for (let end = 1; end <= answerText.length; end += 7) {
      const content = answerText.slice(0, end);
      rerender(<MarkdownContent content={content} streaming plainNote={() => "Shown as plain text."} />);
      expect(container.querySelector(".message-markdown")!.textContent!.replace(/\s+/g, "")).toBe(content.replace(/\s+/g, ""));
      expect(container.querySelector(".markdown-plain-note")).toBeNull();
    }
  });

  it("keeps the elements a streamed answer shows as it finishes, asking for nothing more where its text is the one streamed last", () => {
    const streamed = "One **strong**\n\n```js\nlet a;\n```\n\nTwo";
    const { container, rerender } = render(<MarkdownContent content={streamed} streaming />);
    answer();
    const [strong, code] = [container.querySelector("strong"), container.querySelector("code")];
    rerender(<MarkdownContent content={streamed} />);
    expect(parser.waiting()).toEqual([]);
    expect(container.querySelector("strong")).toBe(strong);
    expect(container.querySelector("code")).toBe(code);
    // A stored text longer than the one streamed: the blocks it did not change keep their elements.
    rerender(<MarkdownContent content={`${streamed} and three`} />);
    expect(container.querySelector("strong")).toBe(strong);
    answer();
    expect(container.querySelector("strong")).toBe(strong);
    expect(container.querySelector("code")).toBe(code);
    expect(container.querySelector(".message-markdown")).toHaveTextContent("Two and three");
    expect(container.querySelector("[aria-busy]")).toBeNull();
  });

  it("shows a streamed answer's blocks in a view mounted anew as it finishes, until its whole tree is parsed", () => {
    const streamed = render(<MarkdownContent content={"Alpha\n\nBeta **two**"} streaming />);
    answer();
    streamed.unmount();
    const { container } = render(<MarkdownContent content={"Alpha\n\nBeta **two**"} />);
    expect(container.querySelector(".message-markdown-pending")).toBeNull();
    expect(container.querySelector("strong")).toHaveTextContent("two");
    answer();
    expect(container.querySelector("strong")).toHaveTextContent("two");
  });

  it("shows an answer that is to stay plain as it is, saying why, its references still buttons", () => {
    const text = "Too **much** to format; see src/app.ts";
    const { container } = render(<MarkdownContent content={text} onOpenReference={() => {}} plainNote={(bound, limit) => `Past ${bound}: ${limit}`} />);
    answer(() => ({ kind: "plain", bound: "delimiters" }));
    expect(container.querySelector("strong")).toBeNull();
    expect(container.querySelector("[aria-busy]")).toBeNull();
    expect(container.querySelector(".markdown-plain-note")).toHaveTextContent(`Past delimiters: ${markdownLimits.delimiters}`);
    expect(container.querySelector(".markdown-plain")).toHaveTextContent("Too **much** to format; see src/app.ts");
    expect(screen.getByRole("button", { name: "src/app.ts" })).toBeInTheDocument();
  });

  it("shows a long text as it is while it is parsed, rather than an empty box", () => {
    const text = `Long **text** ${"word ".repeat(5000)}`;
    const { container } = render(<MarkdownContent content={text} plainNote={() => "Shown as plain text."} />);
    expect(container.querySelector("[aria-busy=true] .markdown-plain")).toHaveTextContent("Long **text**");
    expect(container.querySelector(".markdown-plain-note")).toBeNull();
    answer();
    expect(container.querySelector("[aria-busy]")).toBeNull();
    expect(container.querySelector("strong")).toHaveTextContent("text");
  });

  it("shows a long answer in sections, each built from its own part of the tree", () => {
    installMarkdownParser(createInlineMarkdownParser());
    const text = Array.from({ length: 800 }, (_, index) => `Paragraph **${index}** of a long answer.`).join("\n\n");
    const { container } = render(<MarkdownContent content={text} />);
    const sections = container.querySelectorAll(".markdown-section");
    expect(sections.length).toBeGreaterThan(3);
    expect(container.querySelectorAll("strong")).toHaveLength(800);
    expect([...sections].every((section) => section.querySelector("p"))).toBe(true);
  });

  it("shows a document's words while it is parsed, then the document", () => {
    const { container } = render(<MarkdownContent variant="document" content="# Title" />);
    expect(container.querySelector("[aria-busy=true]")).toHaveTextContent("# Title");
    answer();
    expect(container.querySelector("h1")).toHaveTextContent("Title");
    expect(container.querySelector("[aria-busy]")).toBeNull();
  });
});
