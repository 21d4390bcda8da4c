import { isAbsolutePath, joinRootPath, resolvePreviewPathCandidates } from "./previewPathCandidates";

describe("resolvePreviewPathCandidates", () => {
  it.each([
    ["C:\\Work\\proj", "C:\\Work\\proj\\src\\a.txt", ["src/a.txt", "C:\\Work\\proj\\src\\a.txt", "C:/Work/proj/src/a.txt"]],
    ["C:\\Work\\proj", "c:/work/PROJ", [".", "c:/work/PROJ"]],
    ["C:\\Work\\proj", "src\\a.txt", ["src\\a.txt", "src/a.txt", "C:\\Work\\proj\\src\\a.txt"]],
    ["C:\\Work\\proj", "/src/a.txt", ["/src/a.txt", "src/a.txt"]],
    ["C:\\Work\\proj", "D:\\other\\b.md", ["D:\\other\\b.md", "D:/other/b.md"]],
    ["/home/u/proj", "/home/u/proj/docs", ["docs", "/home/u/proj/docs", "home/u/proj/docs"]],
    ["/home/u/proj", "  docs/guide.md ", ["docs/guide.md", "/home/u/proj/docs/guide.md"]],
    [null, "docs/guide.md", ["docs/guide.md"]],
  ])("under %s, %s gives %j", (root, text, candidates) => {
    expect(resolvePreviewPathCandidates(text, root)).toEqual(candidates);
  });
});

describe("isAbsolutePath", () => {
  it.each([
    ["C:/x", true],
    ["c:\\x", true],
    ["/x", true],
    ["~/x", true],
    ["~\\x", true],
    ["x/y", false],
    ["C:x", false],
    ["~x", false],
  ])("%s → %s", (path, absolute) => {
    expect(isAbsolutePath(path)).toBe(absolute);
  });
});

describe("joinRootPath", () => {
  it.each([
    ["C:\\Work\\proj\\", "/src/a.txt", "C:\\Work\\proj\\src\\a.txt"],
    ["/home/u/proj/", "docs/a.md", "/home/u/proj/docs/a.md"],
    ["/home/u/proj", "/", "/home/u/proj"],
  ])("%s + %s → %s", (root, relative, joined) => {
    expect(joinRootPath(root, relative)).toBe(joined);
  });
});
