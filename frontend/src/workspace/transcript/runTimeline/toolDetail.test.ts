import { cachedToolDetail, parseToolDetail } from "./toolDetail";

const parse = (detail: unknown) => parseToolDetail({ detail });

describe("parseToolDetail", () => {
  it.each([
    [
      "write",
      { kind: "write", path: "a.md", added: ["one", 2, "two"], added_lines: 2, truncated: true },
      { kind: "write", path: "a.md", added: ["one", "two"], added_lines: 2, truncated: true },
    ],
    ["write without a count", { kind: "write", path: "a.md", added: [] }, { kind: "write", path: "a.md", added: [], added_lines: 0, truncated: false }],
    [
      "edit",
      { kind: "edit", path: "a.md", removed: ["old", null], added: "not a list", truncated: "true" },
      { kind: "edit", path: "a.md", removed: ["old"], added: [], truncated: false },
    ],
    ["read", { kind: "read", path: "a.md", preview: ["# A", {}], lines: 40, truncated: 1 }, { kind: "read", path: "a.md", preview: ["# A"], lines: 40, truncated: false }],
    ["read with neither preview nor count", { kind: "read", path: "a.md", preview: "x", lines: "40" }, { kind: "read", path: "a.md", truncated: false }],
    ["shell", { kind: "shell", output_lines: 3, exit_code: 127 }, { kind: "shell", output_lines: 3, exit_code: 127 }],
    ["shell with lines as a list", { kind: "shell", output_lines: ["a"] }, { kind: "shell", output_lines: null, exit_code: null }],
    ["search", { kind: "search", pattern: "TODO", matches: 2 }, { kind: "search", pattern: "TODO", matches: 2 }],
    ["search without values", { kind: "search", pattern: 3 }, { kind: "search", pattern: null, matches: null }],
  ])("reads %s", (_, detail, expected) => {
    expect(parse(detail)).toEqual(expected);
  });

  it.each([
    ["write without a path", { kind: "write", added: [] }],
    ["write without added lines", { kind: "write", path: "a.md", added: "x" }],
    ["edit without a path", { kind: "edit", removed: [] }],
    ["read with a numeric path", { kind: "read", path: 3 }],
    ["an unknown kind", { kind: "delete", path: "a.md" }],
    ["a list", [{ kind: "shell" }]],
    ["no detail", undefined],
  ])("gives no detail for %s", (_, detail) => {
    expect(parse(detail)).toBeNull();
  });

  it("parses a payload once, answering the same detail object again", () => {
    const payload = { detail: { kind: "shell", exit_code: 0 } };
    expect(cachedToolDetail(payload)).toBe(cachedToolDetail(payload));
    expect(cachedToolDetail({ ...payload })).not.toBe(cachedToolDetail(payload));
  });
});
