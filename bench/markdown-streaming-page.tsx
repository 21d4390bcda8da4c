// The page of the markdown streaming figure in Chromium: streams the answer into `MarkdownContent` and
// times every update up to its layout, with the finished blocks kept or the whole content rendered again;
// and, as the least that any way of keeping blocks can cost, each delta's own text parsed once and appended.
// The application parses in a worker; here every contender parses in place, on the page's thread, with the
// same chain, so that what is timed is the work an update takes.
import { Fragment, memo } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { createInlineMarkdownParser } from "../frontend/src/workspace/markdown/inlineMarkdownParser";
import { MarkdownContent } from "../frontend/src/workspace/markdown/MarkdownContent";
import { installMarkdownParser } from "../frontend/src/workspace/markdown/markdownParser";
import { parseMarkdown } from "../frontend/src/workspace/markdown/markdownPipeline";
import { treeElements } from "../frontend/src/workspace/markdown/markdownSettings";
import { deltaPrefixes, longAnswer, longTableAnswer } from "./markdown-streaming-answer";

const answers = { long: deltaPrefixes(longAnswer()), table: deltaPrefixes(longTableAnswer()) };
type AnswerName = keyof typeof answers;

/** A text parsed now, not kept, and turned into elements. */
function Parsed({ text }: { text: string }) {
  const parsed = parseMarkdown(text, "chat");
  if (parsed.kind !== "tree") return <>{text}</>;
  return (
    <>
      {parsed.segments.map((segment, index) => (
        <Fragment key={index}>{treeElements(JSON.parse(segment.json), "chat")}</Fragment>
      ))}
    </>
  );
}

/** The whole content as one document at every delta, parsed each time: a finished message's view keeps
 * its parsed tree by text, which would make every round after the first a lookup. */
function WholeDocument({ content }: { content: string }) {
  return (
    <div className="message-markdown">
      <Parsed text={content} />
    </div>
  );
}

const DeltaText = memo(function DeltaText({ text }: { text: string }) {
  return <Parsed text={text} />;
});

/** Each delta's text rendered on its own, once: not what the answer means (a block may span deltas), only
 * what parsing and laying out the new text alone costs. */
function DeltasOnce({ content, prefixes }: { content: string; prefixes: string[] }) {
  const ends = [0, ...prefixes.filter((prefix) => prefix.length <= content.length).map((prefix) => prefix.length)];
  return (
    <div className="message-markdown">
      {ends.slice(1).map((end, index) => (
        <DeltaText key={index} text={content.slice(ends[index], end)} />
      ))}
    </div>
  );
}

export type ContenderName = "streaming" | "whole" | "deltas once";

function Contender({ content, contender, prefixes }: { content: string; contender: ContenderName; prefixes: string[] }) {
  if (contender === "deltas once") return <DeltasOnce content={content} prefixes={prefixes} />;
  return contender === "streaming" ? <MarkdownContent content={content} streaming /> : <WholeDocument content={content} />;
}

/** The time of every update of one whole stream, each up to the layout of its result. */
function streamCosts(contender: ContenderName, answer: AnswerName = "long"): number[] {
  // A fresh parser each stream: its blocks were parsed at every mount before results were kept by text.
  installMarkdownParser(createInlineMarkdownParser());
  const prefixes = answers[answer];
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  flushSync(() => root.render(<Contender content="" contender={contender} prefixes={prefixes} />));
  const costs = prefixes.map((content) => {
    const start = performance.now();
    flushSync(() => root.render(<Contender content={content} contender={contender} prefixes={prefixes} />));
    void container.offsetHeight;
    return performance.now() - start;
  });
  root.unmount();
  container.remove();
  return costs;
}

declare global {
  interface Window {
    markdownStreamingBench: { deltas: Record<AnswerName, number>; streamCosts: typeof streamCosts };
  }
}

window.markdownStreamingBench = { deltas: { long: answers.long.length, table: answers.table.length }, streamCosts };
