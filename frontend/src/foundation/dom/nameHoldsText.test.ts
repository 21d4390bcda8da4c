import { nameHoldsText } from "./nameHoldsText";

describe("nameHoldsText", () => {
  it.each([
    ["Open src/a.ts", "src/a.ts", true],
    ["Open https://example.com/", "https://example.com", true],
    ["Open README.md", "readme.md", true],
    ["Open image docs/c.png", "docs/c.png", true],
    ["Preview Café.png", "cafe.png", true],
    ["打开 docs/说明.md", "docs/说明.md", true],
    ["预览报告.pdf", "报告.pdf", true],
    ["Open src/app.ts", "src/app.ts:12", false],
    ["Open docs/spec.md", "the spec", false],
    ["Open image https://example.com/c.png", "chart", false],
    ["Go to the message for notes.md", "Go to message", false],
    ["转到notes.md所在的消息", "转到消息", false],
  ])("%j holds %j: %s", (name, shown, holds) => {
    expect(nameHoldsText(name, shown)).toBe(holds);
  });
});
