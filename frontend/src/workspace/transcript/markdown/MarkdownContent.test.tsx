import { act, fireEvent, render, screen } from "@testing-library/react";
import { MarkdownContent, type MarkdownContentProps } from "./MarkdownContent";
import "./testing/parsedInPlace";

const labels = {
  referenceLabel: (value: string) => `Open ${value}`,
  imageLabel: (value: string) => `Open image ${value}`,
  copyLabel: "Copy code",
  copiedLabel: "Copied",
};

function renderMarkdown(content: string, props: Partial<MarkdownContentProps> = {}) {
  return render(<MarkdownContent content={content} onOpenReference={() => {}} {...labels} {...props} />);
}

/** A signed download address of 3,000 characters, longer than a token of running text may be. */
const signedLink = `https://downloads.example.com/build.zip?signature=${"a1".repeat(1500)}`.slice(0, 3000);

describe("chat markdown", () => {
  it.each([
    ["a link to an unrecognised target", "[home](somewhere)", "home"],
    ["a javascript link", "[x](javascript:alert(1))", "x"],
    ["a mailto link", "[mail](mailto:a@example.com)", "mail"],
  ])("renders %s as its text alone", (_, content, text) => {
    const { container } = renderMarkdown(content);
    expect(container.querySelector("a, button")).toBeNull();
    expect(container.querySelector(".message-markdown")).toHaveTextContent(text);
  });

  // Labelled by what it opens where that holds the words it shows; otherwise named by those words, with
  // what it opens as its description.
  it.each([
    ["an image at a URL", "![chart](https://example.com/c.png)", "chart", "Open image https://example.com/c.png", "by its words"],
    ["an image at a path without alt text", "![](docs/c.png)", "docs/c.png", "Open docs/c.png", "by its label"],
    ["a link to a path", "[the spec](docs/spec.md)", "the spec", "Open docs/spec.md", "by its words"],
    ["a link whose words are its target", "[docs/spec.md](docs/spec.md)", "docs/spec.md", "Open docs/spec.md", "by its label"],
    ["a code span naming a path", "run `src/app.ts`", "src/app.ts", "Open src/app.ts", "by its label"],
    ["a code span naming a line", "run `src/app.ts:3`", "src/app.ts:3", "Open src/app.ts", "by its words"],
    ["a bare URL", "see https://example.com/a.", "https://example.com/a", "Open https://example.com/a", "by its label"],
    ["a path in a table cell", "| file |\n| --- |\n| **lib/x.ts** |", "lib/x.ts", "Open lib/x.ts", "by its label"],
    ["a 3,000-character https link", `[download](${signedLink})`, "download", `Open ${signedLink}`, "by its words"],
  ])("makes a reference button of %s, named %s", (_, content, text, label, named) => {
    const { container } = renderMarkdown(content);
    const button = screen.getByRole("button", { name: named === "by its label" ? label : text });
    expect(button.textContent).toBe(text);
    expect(button).toHaveAttribute("title", label);
    if (named === "by its words") expect(button).toHaveAccessibleDescription(label);
    expect(container.querySelector("img, a")).toBeNull();
  });

  it.each([
    ["an image at an unknown source", "![alt text](logo)", "alt text"],
    ["an image without alt text or source", "![](javascript:x)", ""],
  ])("never loads %s", (_, content, text) => {
    const { container } = renderMarkdown(content);
    expect(container.querySelector("img, button")).toBeNull();
    expect(container.querySelector(".message-markdown")!.textContent).toBe(text);
  });

  it("shows an image reference as text without a handler", () => {
    const { container } = renderMarkdown("![chart](https://example.com/c.png)", { onOpenReference: undefined });
    expect(container.querySelector("img, button")).toBeNull();
    expect(container).toHaveTextContent("chart");
  });

  it("skips raw HTML", () => {
    const { container } = renderMarkdown('<b>x</b> and <img src="https://example.com/p.png"> <script>alert(1)</script>');
    expect(container.querySelector("b, img, script")).toBeNull();
  });

  it("renders math with KaTeX and keeps \\href inert", () => {
    const { container } = renderMarkdown("Inline $x^2$ and\n\n$$\n\\frac{a}{b}\n$$\n\nand $\\href{javascript:alert(1)}{x}$");
    expect(container.querySelectorAll(".katex").length).toBe(3);
    expect(container.querySelector(".katex-display")).not.toBeNull();
    expect(container.querySelector("a, [href]")).toBeNull();
  });

  it("shows bad math as KaTeX's error instead of throwing", () => {
    const { container } = renderMarkdown("$\\frac{$");
    expect(container.querySelector(".katex-error, .katex")).not.toBeNull();
  });

  it.each([
    ["a one-line fence without a language", "```\nnpm test\n```", null],
    ["a one-line fence with a language", "```sh\nnpm test\n```", "sh"],
    ["a two-line fence", "```\nnpm ci\nnpm test\n```", ""],
  ])("renders %s", (_, content, language) => {
    const { container } = renderMarkdown(content);
    const block = container.querySelector(".message-code-block");
    if (language === null) {
      expect(block).toBeNull();
      expect(container.querySelector("code")).toHaveTextContent("npm test");
    } else {
      expect(block!.querySelector(".message-code-block-lang")!.textContent).toBe(language);
      expect(block!.querySelector("pre > code")!.className).toBe(language ? `language-${language}` : "");
    }
  });

  it("keeps a reference press from a parent's click handler", () => {
    const open = vi.fn();
    const outer = vi.fn();
    render(
      <div onClick={outer}>
        <MarkdownContent content="Edit src/app.ts:12 now" onOpenReference={open} {...labels} />
      </div>,
    );
    fireEvent.click(screen.getByRole("button", { name: "src/app.ts:12" }));
    expect(open).toHaveBeenCalledWith({ kind: "path", value: "src/app.ts" });
    expect(outer).not.toHaveBeenCalled();
  });

  it("calls the latest handler after it changed", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = renderMarkdown("[a](https://example.com/)", { onOpenReference: first });
    rerender(<MarkdownContent content="[a](https://example.com/)" onOpenReference={second} {...labels} />);
    fireEvent.click(screen.getByRole("button", { name: "a" }));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith({ kind: "url", value: "https://example.com/" });
  });
});

describe("copying code", () => {
  afterEach(() => vi.useRealTimers());

  it("shows the copied label for two seconds after a successful copy", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    renderMarkdown("```ts\nconst a = 1;\n```");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy code" })));
    expect(writeText).toHaveBeenCalledWith("const a = 1;");
    expect(screen.getByRole("button", { name: "Copied" })).toHaveTextContent("Copied");
    act(() => vi.advanceTimersByTime(1999));
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole("button", { name: "Copy code" })).toBeInTheDocument();
  });

  it("stays as it was when the clipboard refuses", async () => {
    const writeText = vi.fn().mockRejectedValue(new Error("denied"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    renderMarkdown("```\na\nb\n```");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy code" })));
    expect(writeText).toHaveBeenCalledWith("a\nb");
    expect(screen.getByRole("button", { name: "Copy code" })).toBeInTheDocument();
  });
});

describe("streaming", () => {
  const blocks = (container: HTMLElement) =>
    Array.from(container.querySelector(".message-markdown")!.children, (element) => element.textContent);

  it("keeps finished blocks and rebuilds them when the content is replaced", () => {
    const { container, rerender } = render(<MarkdownContent content={"One\n\nTw"} streaming />);
    expect(blocks(container)).toEqual(["One", "Tw"]);
    rerender(<MarkdownContent content={"One\n\nTwo\n\nThr"} streaming />);
    expect(blocks(container)).toEqual(["One", "Two", "Thr"]);
    rerender(<MarkdownContent content={"Other\n\nX"} streaming />);
    expect(blocks(container)).toEqual(["Other", "X"]);
    rerender(<MarkdownContent content={"Other\n\nX\n\n- a\n- b"} />);
    expect(container.querySelectorAll("li")).toHaveLength(2);
    expect(blocks(container).map((text) => text!.replace(/\s/g, ""))).toEqual(["Other", "X", "ab"]);
  });

  it.each([
    ["a comment", "<!-- a note\n\nhidden words\n\n-->"],
    ["a script", "<script>\nlet hidden = 1;\n\nhidden words\n</script>"],
  ])("never shows what %s holding blank lines holds, at any delta", (_, html) => {
    const answer = `Intro\n\n${html}\n\nAfter **it**`;
    const { container, rerender } = render(<MarkdownContent content="" streaming />);
    for (let end = 1; end <= answer.length; end++) {
      rerender(<MarkdownContent content={answer.slice(0, end)} streaming />);
      expect(container.querySelector(".message-markdown")!.textContent, answer.slice(0, end)).not.toContain("hidden");
    }
    expect(container.querySelector("strong")).toHaveTextContent("it");
  });

  it("keeps the tail's elements when it becomes a finished block, and builds only the new tail", () => {
    const { container, rerender } = render(<MarkdownContent content={"Intro\n\n## Second\n\n| a | b |\n|---|---|\n| 1 | 2"} streaming />);
    const [heading, cell] = [container.querySelector("h2")!, container.querySelector("td")!];
    rerender(<MarkdownContent content={"Intro\n\n## Second\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nThird"} streaming />);
    expect(blocks(container)).toEqual(["Intro", "Second", "ab12", "Third"]);
    expect(container.querySelector("h2")).toBe(heading);
    expect(container.querySelector("td")).toBe(cell);
    expect(cell).toHaveTextContent("1");
  });
});

describe("task lists", () => {
  it.each([
    ["chat", "a tight list", "- [x] ship **it**\n- [ ] test", ["ship it", "test"]],
    ["chat", "a loose list", "- [ ] first\n\n- [x] second", ["first", "second"]],
    ["document", "items holding lists", "- [ ] outer\n  - [x] inner\n  - plain", ["outer", "inner"]],
  ] as const)("name each %s checkbox of %s by its item's own words", (variant, _case, content, names) => {
    render(<MarkdownContent variant={variant} content={content} onOpenReference={() => {}} {...labels} />);
    expect(screen.getAllByRole("checkbox").map((checkbox) => checkbox.getAttribute("aria-label"))).toEqual(names);
  });
});

describe("document markdown", () => {
  it("renders links as links, without math or reference buttons", () => {
    const { container } = render(
      <MarkdownContent variant="document" content={"[site](https://example.com/) $x$ src/app.ts\n\n- [x] done"} onOpenReference={() => {}} />,
    );
    expect(container.querySelector("a")).toHaveAttribute("href", "https://example.com/");
    expect(container.querySelector(".katex, button")).toBeNull();
    expect(container.querySelector("input[type=checkbox]")).toBeChecked();
    expect(container).toHaveTextContent("$x$ src/app.ts");
  });

  it("shows raw HTML as inert text, never as markup, and keeps an HTML header block", () => {
    const header = '<p align="center"><img src="logo.png" onerror="alert(1)"></p>';
    const { container } = render(<MarkdownContent variant="document" content={`${header}\n\n# Title\n\nSee <b>this</b>.`} />);
    expect(container.querySelector("p[align], img, b, script")).toBeNull();
    expect(container.querySelector("h1")).toHaveTextContent("Title");
    expect(container.textContent).toContain(header);
    expect(container.textContent).toContain("See <b>this</b>.");
  });
});
