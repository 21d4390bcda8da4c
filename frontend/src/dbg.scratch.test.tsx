import { continuingParse } from "./workspace/transcript/markdown/inlineMarkdownParser";
import { parseMarkdown } from "./workspace/transcript/markdown/markdownPipeline";
it("plain streamed", () => {
  const text = `## Plan\n\nWords ${"*a".repeat(2001)} end.\n\nThe **end**.`;
  const parse = continuingParse();
  let last;
  for (let end = 50; end < text.length + 50; end += 50) last = parse(text.slice(0, Math.min(end, text.length)), "chat");
  const whole = parseMarkdown(text, "chat");
  console.log("SAME", JSON.stringify(last) === JSON.stringify(whole), JSON.stringify(last).slice(-300));
});
