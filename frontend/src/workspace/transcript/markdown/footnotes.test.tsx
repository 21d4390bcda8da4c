import { render } from "@testing-library/react";
import { MarkdownContent } from "./MarkdownContent";
import { parseAsOneDocument, parseMarkdown } from "./markdownPipeline";
import "./testing/parsedInPlace";

/** 120 paragraphs, each citing its own footnote, the footnotes defined at the end: some 144 KB. */
const paragraphs = Array.from({ length: 120 }, (_, index) => `Paragraph ${index + 1} makes a claim${"; it goes on".repeat(94)}[^note-${index + 1}].`);
const definitions = Array.from({ length: 120 }, (_, index) => `[^note-${index + 1}]: Where claim ${index + 1} comes from.`);
const text = `${paragraphs.join("\n\n")}\n\n${definitions.join("\n")}\n`;

/** The references shown (in chat a link to a place on the page is its text), the lists of footnotes and
 * their items, and whether every id is the page's only one. */
function footnotesOf(container: HTMLElement) {
  const ids = [...container.querySelectorAll("[id]")].map((element) => element.id);
  return {
    references: [...container.querySelectorAll("sup")].filter((sup) => !sup.closest("section")).map((sup) => sup.textContent),
    lists: container.querySelectorAll("section.footnotes").length,
    items: [...container.querySelectorAll("section.footnotes li")].map((item) => item.id),
    backReferences: [...container.querySelectorAll("section.footnotes li")].filter((item) => item.textContent!.trim().endsWith("↩")).length,
    uniqueIds: new Set(ids).size === ids.length,
  };
}

const numbered = Array.from({ length: 120 }, (_, index) => String(index + 1));
const expected = {
  references: numbered,
  lists: 1,
  items: numbered.map((number) => `user-content-fn-note-${number}`),
  backReferences: 120,
  uniqueIds: true,
};

describe("footnotes of a long text", () => {
  it("are numbered across the text and listed once at its end, as in the text parsed whole", () => {
    expect(text.length).toBeGreaterThan(140_000);
    expect(parseMarkdown(text, "chat")).toEqual(parseAsOneDocument(text, "chat"));
    expect(parseMarkdown(text, "document")).toEqual(parseAsOneDocument(text, "document"));
  });

  it("show references 1 to 120, one list and ids of their own in a finished answer and a document", () => {
    for (const variant of ["chat", "document"] as const) {
      const { container, unmount } = render(<MarkdownContent variant={variant} content={text} />);
      expect(footnotesOf(container)).toEqual(expected);
      unmount();
    }
  });

  it("show references 1 to 120, one list and ids of their own while the answer streams, and once it is finished", () => {
    const lastDefinition = text.lastIndexOf("[^note-120]:");
    const { container, rerender } = render(<MarkdownContent content={text.slice(0, lastDefinition)} streaming />);
    // Until its footnote is defined, a reference is the text it is written as.
    const early = footnotesOf(container);
    expect(early.references).toEqual(numbered.slice(0, 119));
    expect(early.items).toEqual(expected.items.slice(0, 119));
    expect(early.lists).toBe(1);
    expect(early.uniqueIds).toBe(true);
    rerender(<MarkdownContent content={text} streaming />);
    expect(footnotesOf(container)).toEqual(expected);
    rerender(<MarkdownContent content={text} />);
    expect(footnotesOf(container)).toEqual(expected);
  });
});
