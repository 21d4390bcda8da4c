import { approvalToolEntries, approvalToolSummary, toolEntryDetails, toolEntryFullDetails, toolEntrySummary } from "./approvalTools";

const command = (length: number) => "x".repeat(length);

describe("toolEntrySummary", () => {
  it.each([
    ["a 121-character command is cut to 117 characters and ...", 121, `execute command=${command(117)}...`],
    ["a command of exactly 120 characters stays whole", 120, `execute command=${command(120)}`],
  ])("%s", (_, length, expected) => {
    expect(toolEntrySummary({ name: "execute", args: { command: command(length) } }, "Tool call")).toBe(expected);
  });

  it("prefers the entry's own summary, and falls back to the given name", () => {
    expect(toolEntrySummary({ name: "execute", summary: "  Run ls  ", args: { command: "ls" } }, "Tool call")).toBe("Run ls");
    expect(toolEntrySummary({ name: "  ", args: { path: "a.md" } }, "Tool call")).toBe("Tool call path=a.md");
  });
});

describe("toolEntryDetails", () => {
  it.each([
    ["file_path and path give two path details", { args: { path: "b.md", file_path: "a.md" } }, [["path", "a.md"], ["path", "b.md"]]],
    [
      "arguments come in their fixed order, a used label giving way to the key",
      { args: { command: "ls", limit: 5, glob: "*.md", pattern: "x", offset: true, other: "skipped" } },
      [["pattern", "x"], ["glob", "*.md"], ["offset", "true"], ["limit", "5"], ["command", "ls"]],
    ],
    ["blank detail labels fall back to the arguments", { details: [{ label: " ", value: "v" }], args: { path: "a.md" } }, [["path", "a.md"]]],
    ["usable details win over the arguments", { details: [{ label: " Mode ", value: " fast " }], args: { path: "a.md" } }, [["Mode", "fast"]]],
    ["empty and unreadable values are dropped", { args: { path: "  ", pattern: {}, glob: null } }, []],
  ])("%s", (_, entry, expected) => {
    expect(toolEntryDetails(entry).map(({ label, value }) => [label, value])).toEqual(expected);
  });

  it("keeps the whole command for the card's details", () => {
    expect(toolEntryFullDetails({ args: { command: ` ${command(200)} ` } })).toEqual([{ label: "command", value: command(200) }]);
  });
});

describe("approvalToolEntries", () => {
  const review = (index: number, value: string) => ({ index, details: [{ label: "reviewed", value }] });

  it("replaces the details of the entry at a review item's position when the entry has no index", () => {
    const entries = approvalToolEntries({ tools: [{ name: "a" }, { name: "b", details: [{ label: "own", value: "x" }] }], review_summaries: [review(2, "r")] });
    expect(entries.map((entry) => toolEntryDetails(entry))).toEqual([[], [{ label: "reviewed", value: "r" }]]);
  });

  it("matches an entry's own index before its position, the later review item winning", () => {
    const entries = approvalToolEntries({
      tool_summaries: [{ name: "a", index: 2 }, { name: "b", index: 7 }],
      review_summaries: [review(2, "first"), { index: "2", details: [] }, review(2, "second")],
    });
    expect(entries.map((entry) => toolEntryDetails(entry))).toEqual([[{ label: "reviewed", value: "second" }], []]);
  });

  it.each([
    ["non-empty tool summaries first", { tool_summaries: [{ name: "s" }], tools: [{ name: "t" }] }, "s"],
    ["tools when the summaries are empty", { tool_summaries: [], tools: [{ name: "t" }] }, "t"],
    ["a single tool", { tool: { name: "one" } }, "one"],
    ["one Tool call without tools or tool", { review_summaries: [] }, "Tool call"],
  ])("reads %s", (_, payload, expected) => {
    expect(approvalToolSummary(approvalToolEntries(payload), "Tool call")).toBe(expected);
  });
});
