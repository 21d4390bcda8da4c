import { enT, zhT } from "./testing/timelineFixtures";
import type { ToolDetail } from "./timelineTypes";
import { cachedRowParts, formatToolDuration, toolRowParts } from "./toolRowParts";

describe("toolRowParts", () => {
  it.each<[string, ToolDetail, { path: string | null; meta: string; truncated: boolean; lines: string[] }]>([
    [
      "a write that did not count its lines",
      { kind: "write", path: "notes.md", added: ["a", "b", "c"], added_lines: 0, truncated: false },
      { path: "notes.md", meta: "+3", truncated: false, lines: ["+a", "+b", "+c"] },
    ],
    ["a counted write", { kind: "write", path: "n.md", added: ["a"], added_lines: 120, truncated: true }, { path: "n.md", meta: "+120", truncated: true, lines: ["+a"] }],
    [
      "an edit",
      { kind: "edit", path: "a.md", removed: ["x", "y"], added: ["p", "q", "r"], truncated: false },
      { path: "a.md", meta: "-2 +3", truncated: false, lines: ["-x", "-y", "+p", "+q", "+r"] },
    ],
    ["a read", { kind: "read", path: "README.md", preview: ["# A", ""], lines: 40, truncated: true }, { path: "README.md", meta: "40 lines", truncated: true, lines: [" # A", " "] }],
    ["a read without count or preview", { kind: "read", path: "a.md", truncated: false }, { path: "a.md", meta: "", truncated: false, lines: [] }],
    ["a command", { kind: "shell", output_lines: 4, exit_code: 0 }, { path: null, meta: "", truncated: false, lines: [] }],
    ["a search", { kind: "search", pattern: "x", matches: 1 }, { path: null, meta: "", truncated: false, lines: [] }],
  ])("for %s", (_, detail, expected) => {
    const parts = toolRowParts(detail, enT);
    expect({ ...parts, lines: parts.lines.map(({ sign, line }) => `${sign}${line}`) }).toEqual(expected);
  });

  it("counts a read's lines in the page's language", () => {
    const read: ToolDetail = { kind: "read", path: "a.md", lines: 40, truncated: false };
    expect([toolRowParts(read, enT).meta, toolRowParts(read, zhT).meta]).toEqual(["40 lines", "40 行"]);
  });

  it("answers the same parts for the same detail until the language changes", () => {
    const detail: ToolDetail = { kind: "edit", path: "a.md", removed: [], added: ["x"], truncated: false };
    const partsOf = cachedRowParts(enT);
    expect(partsOf(detail)).toBe(partsOf(detail));
    expect(partsOf(null)).toBeNull();
    expect(cachedRowParts(enT)(detail)).not.toBe(partsOf(detail));
  });
});

it.each([
  [0, "0ms"],
  [12.4, "12ms"],
  [999, "999ms"],
  [1000, "1.0s"],
  [1049, "1.0s"],
  [61500, "61.5s"],
])("formatToolDuration(%d) is %s", (ms, expected) => {
  expect(formatToolDuration(ms)).toBe(expected);
});
