// @vitest-environment node
import { describe, expect, it } from "vitest";
import { comparableLines, duplicateRuns } from "./css-duplicates.mjs";

const sheet = (name, text) => ({ name, lines: comparableLines(text) });
const rule = (selector, declarations) => `${selector} {\n${declarations.map((line) => `  ${line};`).join("\n")}\n}\n`;
const six = ["display: grid", "place-items: center", "padding: 0", "border: 0", "background: transparent"];

describe("repeated style lines between sheets", () => {
  it.each([
    // name, first sheet, second sheet, expected runs as [first line in a, first line in b, length]
    ["six equal lines (five declarations and the brace)", rule(".a", six), rule(".b", six), [[2, 2, 6]]],
    ["five equal lines", rule(".a", six.slice(1)), rule(".b", six.slice(1)), []],
    ["indentation, spacing and blank lines differ", rule(".a", six), `.b {\n\n    display:   grid;\n place-items: center;\n\npadding: 0;\n  border: 0;\n  background: transparent;\n}`, [[2, 3, 6]]],
    ["one declaration differs in the middle", rule(".a", six), rule(".b", six.map((line, index) => (index === 2 ? "padding: 1px" : line))), []],
    ["a longer run is reported once, whole", rule(".a", [...six, "color: red"]), `/* other */\n${rule(".b", [...six, "color: red"])}`, [[2, 3, 7]]],
  ])("%s", (_name, a, b, expected) => {
    const runs = duplicateRuns([sheet("a.css", a), sheet("b.css", b)]);
    expect(runs.map((run) => [run.aStart, run.bStart, run.length])).toEqual(expected);
  });

  it("does not count a run repeated inside one sheet", () => {
    expect(duplicateRuns([sheet("a.css", rule(".a", six) + rule(".b", six)), sheet("b.css", ".c {}")])).toEqual([]);
  });

  it("names both sheets and the repeated lines", () => {
    const [run] = duplicateRuns([sheet("x/a.css", rule(".a", six)), sheet("y/b.css", rule(".b", six))]);
    expect(run).toMatchObject({ a: "x/a.css", b: "y/b.css", lines: [...six.map((line) => `${line};`), "}"] });
  });
});
