import { describe, expect, it } from "vitest";
import { isProjectRootReference, pathSegments, relativeToRoot } from "./pathSegments";

const root = "C:\\Work\\proj";

describe("isProjectRootReference", () => {
  it.each([
    ["c:/work/PROJ", true],
    ["C:\\Work\\proj\\", true],
    [" . ", true],
    ["C:/Work//proj//", true],
    ["src", false],
    ["C:\\Work", false],
    ["D:\\Work\\proj", false],
    ["C:\\Work\\proj\\src", false],
    ["", false],
  ])("%j for the root C:\\Work\\proj: %s", (reference, expected) => {
    expect(isProjectRootReference(reference, root)).toBe(expected);
  });

  it("never matches a project without a folder", () => {
    expect(isProjectRootReference("/", "")).toBe(false);
  });
});

describe("relativeToRoot", () => {
  it.each([
    ["C:\\Work\\proj\\src\\a.txt", "src/a.txt"],
    ["c:/work/PROJ", "."],
    ["src\\a.txt", null],
    ["C:\\Work", null],
  ])("%j", (path, expected) => {
    expect(relativeToRoot(root, path)).toBe(expected);
  });

  it("reads POSIX roots the same way", () => {
    expect(relativeToRoot("/home/u/proj", "/home/u/proj/docs")).toBe("docs");
  });
});

describe("pathSegments", () => {
  it("reads backslashes as separators and drops empty segments", () => {
    expect(pathSegments("\\\\a/b\\\\c//")).toEqual(["a", "b", "c"]);
  });
});
