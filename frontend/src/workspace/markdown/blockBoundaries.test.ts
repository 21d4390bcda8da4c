import { lastStableBlockEnd } from "./blockBoundaries";

/** "¦" marks where the stable blocks end; without one, nothing is stable yet. */
const cases: [string, string][] = [
  ["a paragraph still alone", "First paragraph\n\n"],
  ["a second paragraph begun", "First paragraph\n\n¦Sec"],
  ["the last of several boundaries", "A\n\nB\n\n¦C"],
  ["two list items across a blank line", "- one\n\n- two"],
  ["numbered items across a blank line", "1. one\n\n2) two"],
  ["a quote across a blank line", "> one\n\n> two"],
  ["a table across a blank line", "| a |\n\n| b |"],
  ["indented lines across a blank line", "    code\n\n    more"],
  ["a blank line after a list, before a paragraph", "- one\n\n¦Text"],
  ["a finished list before a heading", "- one\n- two\n\n¦## Next"],
  ["a finished table before a heading", "| a |\n|---|\n| 1 |\n\n¦## Next"],
  ["an ordered list before a paragraph", "1. one\n2. two\n\n¦Then"],
  ["a list, a blank line and a table, which a list marker or table line could still have joined", "- one\n\n| a |\n|---|"],
  ["a list item continued by indentation after a blank line", "- one\n  more\n\n  still the item"],
  ["a last line that may still become a numbered item", "1. one\n\n12"],
  ["a last line that may still become a bullet item", "* one\n\n+"],
  ["a paragraph after a quote", "> one\n\n¦Text"],
  ["a four-backtick fence and a line of three", "````\ncode\n```\n\nstill code\n\nmore"],
  ["a four-backtick fence closed by four", "````md\n```\n````\n¦after"],
  ["a tilde fence not closed by backticks", "~~~\na\n```\n\nb"],
  ["a closed tilde fence", "~~~\na\n\nb\n~~~\n¦after"],
  ["a closing fence line still being written", "```\na\n```"],
  ["an indented fence's closing line", "  ```\na\n  ```\nafter"],
  ["an indented line closing a top-level fence", "```\na\n  ```\nafter"],
  ["a blank line after an indented fence", "  ```\na\n  ```\n\n¦after"],
  ["a paragraph, then a fence", "Intro\n\n¦```\ncode\n"],
  ["text after a closed top-level fence", "```ts\nlet a = 1;\n\nlet b;\n```\n¦Next"],
  ["blank lines inside an open fence", "```\na\n\nb\n\nc"],
  ["white space on the blank line", "One\n \t\n¦Two"],
];

describe("lastStableBlockEnd", () => {
  it.each(cases)("%s", (_, marked) => {
    const text = marked.replace("¦", "");
    expect(lastStableBlockEnd(text)).toBe(marked.includes("¦") ? marked.indexOf("¦") : 0);
  });
});
