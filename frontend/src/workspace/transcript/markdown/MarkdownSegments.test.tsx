import { act, render } from "@testing-library/react";
import { MarkdownContent } from "./MarkdownContent";
import { keepContentOutOfView } from "./testing/contentOutOfView";
import { scanWidths } from "./blockStructure";
import { installRecordingParser } from "./testing/recordingParser";

// Every text is parsed once while it is kept, going on from the text before it as the worker does: what the
// chain's parser is handed shows what each delta parsed.
const parsedTexts: string[] = [];
const handedTexts: string[] = [];
installRecordingParser(parsedTexts, handedTexts);

const lines = (count: number, line: (index: number) => string) => Array.from({ length: count }, (_, index) => line(index)).join("");
/** An ordinary table of 80 rows: more than one segment holds, so it is cut into pieces. */
const table = `| file | lines | owner | status | note |\n|---|--:|---|---|---|\n${lines(80, (row) => `| src/module${row}.ts | ${row * 7} | team ${row % 4} | done | see **${row}** |\n`)}`;

describe("a long table", () => {
  it.each([
    ["a finished answer", {}],
    ["a document", { variant: "document" as const }],
    ["a streaming answer", { streaming: true }],
  ])("shows as one table with one header row in %s", (_, props) => {
    const { container } = render(<MarkdownContent content={`Before.\n\n${table}\nAfter.`} {...props} />);
    expect(container.querySelectorAll("table")).toHaveLength(1);
    expect(container.querySelectorAll("thead tr")).toHaveLength(1);
    expect([...container.querySelectorAll("tbody tr")].map((row) => row.querySelector("td")!.textContent)).toEqual(Array.from({ length: 80 }, (_, row) => `src/module${row}.ts`));
  });
});

describe("a long streaming answer", () => {
  keepContentOutOfView();

  /** Streams `answer` in deltas of `size` characters; answers the length of the texts each delta parsed. */
  function stream(answer: string, size: number) {
    const view = render(<MarkdownContent content="" streaming />);
    const parsedPerDelta: number[] = [];
    for (let end = size; end < answer.length + size; end += size) {
      handedTexts.length = 0;
      act(() => view.rerender(<MarkdownContent content={answer.slice(0, end)} streaming />));
      act(() => vi.advanceTimersToNextFrame());
      parsedPerDelta.push(handedTexts.reduce((sum, text) => sum + text.length, 0));
    }
    return { ...view, parsedPerDelta };
  }

  // Each some four sections long.
  it.each([
    ["paragraphs", 500, (index: number) => `Paragraph ${index} says a few ordinary words about the work.\n\n`, "p", "Paragraph 499"],
    ["a list", 3600, (index: number) => `- item ${index}\n`, "li", "item 3599"],
    ["a table", 2000, (row: number) => `${row ? "" : "| n | name |\n|--:|---|\n"}| ${row} | row ${row} |\n`, "tr", "row 1999"],
  ])("builds its end and not what the view left behind: %s", (_, count, part, element, ending) => {
    const { container, parsedPerDelta } = stream(lines(count, part), 1000);
    expect(container.querySelectorAll(element).length).toBeLessThan(count / 2);
    expect(container.querySelectorAll(".markdown-section-pending").length).toBeGreaterThan(1);
    expect(container.textContent).toContain(ending);
    // Each delta parses what it brought and the window still growing, however long the answer is: the last
    // deltas no more than the first.
    const quarter = Math.floor(parsedPerDelta.length / 4);
    expect(Math.max(...parsedPerDelta)).toBeLessThan(2 * scanWidths.width + 1000);
    expect(Math.max(...parsedPerDelta.slice(-quarter))).toBeLessThanOrEqual(1.5 * Math.max(...parsedPerDelta.slice(0, quarter)));
  });
});
