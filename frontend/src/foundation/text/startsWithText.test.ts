import { startsWithText } from "./startsWithText";

describe("startsWithText", () => {
  it.each([
    ["a text and its beginning", "streamed answer", "streamed", true],
    ["the same text", "streamed answer", "streamed answer", true],
    ["an empty beginning", "streamed answer", "", true],
    ["an empty text and an empty beginning", "", "", true],
    ["a beginning longer than the text", "stream", "streamed", false],
    ["a different beginning", "streamed answer", "streamer", false],
    ["a difference at the last character", "abcdef", "abcdeg", false],
    ["the same length, different", "abc", "abd", false],
    ["letters beyond one byte", "答案：𝑥²", "答案：𝑥", true],
    ["half of a surrogate pair", "𝑥", "\ud835", true],
  ])("%s", (_name, text, prefix, expected) => {
    expect(startsWithText(text, prefix)).toBe(expected);
    expect(startsWithText(text, prefix)).toBe(text.startsWith(prefix));
  });

  it("agrees with startsWith on a megabyte that grows", () => {
    let text = "";
    for (let item = 0; text.length < 1_000_000; item++) text += `- item ${item}\n`;
    const before = text.slice(0, 600_000);
    expect(startsWithText(text + "more", before)).toBe(true);
    expect(startsWithText(text, `${before.slice(0, -1)}x`)).toBe(false);
  });
});
