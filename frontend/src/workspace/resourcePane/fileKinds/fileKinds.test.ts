import { classifyResourcePath, resourceFileExtension } from "./classifyResourcePath";
import { canRunAsProgram } from "./programFiles";

describe("classifyResourcePath", () => {
  it.each([
    [".gitignore", "text"],
    [".env", "text"],
    ["archive.tar.gz", "unknown"],
    ["Makefile", "unknown"],
    ["docs.v2/README", "unknown"],
    ["Photo.JPG", "image"],
    ["notes.MDX", "markdown"],
    ["deck.pptx", "office"],
    ["site/index.HTM", "html"],
    ["clip.m4a", "audio"],
    ["movie.mkv", "video"],
    ["paper.pdf", "pdf"],
    ["src\\main.rs", "text"],
  ])("%s is %s", (path, kind) => {
    expect(classifyResourcePath(path)).toBe(kind);
  });

  it.each([
    ["Makefile", "makefile"],
    ["docs.v2/README", "v2/readme"],
    ["a/b.Tar.GZ", "gz"],
  ])("the extension of %s is %s", (path, extension) => {
    expect(resourceFileExtension(path)).toBe(extension);
  });
});

describe("canRunAsProgram", () => {
  it.each([
    ["setup.exe", true],
    ["run.SH", true],
    ["tool.ps1", true],
    ["app.desktop", true],
    ["scripts\\deploy.bat", true],
    ["Makefile", false],
    ["report.docx", false],
    ["notes.md", false],
    ["bin/sh", false],
    ["release.v2/run", false],
  ])("%s → %s", (path, runs) => {
    expect(canRunAsProgram(path)).toBe(runs);
  });
});
