// The worker that parses markdown for the page: whatever a text costs to parse is spent here, never on the
// page's thread (parseService.ts).
import type { ParseReport, ParseRequest } from "./parsedMarkdown";
import { createParseService } from "./parseService";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
  postMessage(report: ParseReport): void;
};

// A message to itself: the turn comes after the page's requests that arrived meanwhile, without a timer's delay.
const turns = new MessageChannel();
const waiting: (() => void)[] = [];
turns.port1.onmessage = () => waiting.shift()?.();

const service = createParseService({
  post: (report) => scope.postMessage(report),
  later(next) {
    waiting.push(next);
    turns.port2.postMessage(null);
  },
  now: () => performance.now(),
});
scope.onmessage = ({ data }) => service.receive(data);
