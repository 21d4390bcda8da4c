import { isSameOrInside, replacePathPrefix } from "./resourcePaths";

describe("project path helpers", () => {
  it.each([
    ["docs/a.md", "docs", true],
    ["docs", "docs", true],
    ["docs/sub/b.md", "docs", true],
    ["docs2/c.md", "docs", false],
    ["doc", "docs", false],
    ["a/docs/b.md", "docs", false],
  ])("%s is at or inside %s: %s", (path, folder, inside) => {
    expect(isSameOrInside(path, folder)).toBe(inside);
  });

  it.each([
    ["docs/sub/b.md", "papers/sub/b.md"],
    ["docs", "papers"],
    ["docs2/c.md", "docs2/c.md"],
    ["other/docs/x.md", "other/docs/x.md"],
  ])("renaming docs to papers moves %s to %s", (path, moved) => {
    expect(replacePathPrefix(path, "docs", "papers")).toBe(moved);
  });
});
