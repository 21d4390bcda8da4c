// The worker that parses markdown for the page: whatever a text costs to parse is spent here, never on the
// page's thread. A text whose parsing fails is answered as plain text.
import { parseMarkdown } from "./markdownPipeline";
import type { ParseAnswer, ParseRequest } from "./parsedMarkdown";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
  postMessage(answer: ParseAnswer): void;
};

scope.onmessage = ({ data: { id, text, settings } }) => {
  let answer: ParseAnswer;
  try {
    answer = { id, parsed: parseMarkdown(text, settings) };
  } catch {
    // Whatever the chain could not handle (a stack too deep, say) shows as the text it is.
    answer = { id, parsed: { kind: "plain" } };
  }
  scope.postMessage(answer);
};
