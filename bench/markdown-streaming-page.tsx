// The page of the markdown streaming figure in Chromium: streams the answer into `MarkdownContent` and
// times every update up to its layout, with the finished blocks kept or the whole content rendered again.
import Markdown from "react-markdown";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { MarkdownContent } from "../frontend/src/workspace/markdown/MarkdownContent";
import { chatMarkdownOptions } from "../frontend/src/workspace/markdown/markdownSettings";
import { deltaPrefixes, longAnswer, longTableAnswer } from "./markdown-streaming-answer";

const answers = { long: deltaPrefixes(longAnswer()), table: deltaPrefixes(longTableAnswer()) };
type AnswerName = keyof typeof answers;

/** The whole content as one document at every delta, parsed each time: a finished message's view keeps
 * its rendered tree by text, which would make every round after the first a lookup. */
function WholeDocument({ content }: { content: string }) {
  return (
    <div className="message-markdown">
      <Markdown {...chatMarkdownOptions}>{content}</Markdown>
    </div>
  );
}

function Contender({ content, streaming }: { content: string; streaming: boolean }) {
  return streaming ? <MarkdownContent content={content} streaming /> : <WholeDocument content={content} />;
}

/** The time of every update of one whole stream, each up to the layout of its result. */
function streamCosts(streaming: boolean, answer: AnswerName = "long"): number[] {
  const prefixes = answers[answer];
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  flushSync(() => root.render(<Contender content="" streaming={streaming} />));
  const costs = prefixes.map((content) => {
    const start = performance.now();
    flushSync(() => root.render(<Contender content={content} streaming={streaming} />));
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
