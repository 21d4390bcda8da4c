import { act, fireEvent } from "@testing-library/react";
import type { ConversationDetail } from "../../foundation/runtime";
import { renderWithProviders } from "../../foundation/testing/renderWithProviders";
import { conversation, detail } from "../../foundation/workspace/testing/workspaceFixtures";
import { keepUnchanged, withFinishedRun, withSettledRun } from "../runs/detailUpdates";
import { message, runOf } from "../runs/testing/runFixtures";
import { createInlineMarkdownParser } from "../transcript/markdown/inlineMarkdownParser";
import { installMarkdownParser } from "../transcript/markdown/markdownParser";
import type { RunTimelineProps } from "../transcript/runTimeline/RunTimeline";
import { workbenchProps } from "./testing/workbenchFixtures";
import { Workbench } from "./Workbench";

// The streamed answer giving way to the stored one, with the real message view: what the reader set in the
// streamed text (a selection, a code block's copied state) stays with the elements it is bound to.

// The run's timeline reads its stream, which is not what this is about.
vi.mock("../transcript/runTimeline/RunTimeline", () => ({
  RunTimeline: ({ run }: RunTimelineProps) => <section className="run-timeline" data-run-id={run.id} />,
}));

const streamedText = "The answer begins with this paragraph.\n\n```sh\nnpm ci && npm test\n```\n\nThe rest of the answer.";
/** The stored answer: its last delta had not reached the page when the run ended. */
const finishedText = `${streamedText} Its last words.`;
/** Gives the held text its tree, as the worker does once it has parsed it. */
let release: () => void;

beforeEach(() => {
  // The worker is still at the finished answer's tree when it takes the streamed one's place: the view shows
  // the streamed text's elements meanwhile, and keeps them once the tree has come.
  const inline = createInlineMarkdownParser();
  const waiting: (() => void)[] = [];
  let held = true;
  release = () => {
    held = false;
    waiting.splice(0).forEach((ready) => ready());
  };
  const holds = (text: string) => held && text === finishedText;
  installMarkdownParser({
    known: (text, settings) => (holds(text) ? undefined : inline.known(text, settings)),
    parsed: (text, settings) => (holds(text) ? undefined : inline.parsed(text, settings)),
    request: (text, settings, ready) => {
      if (holds(text)) waiting.push(() => ready(inline.parsed(text, settings)!));
      else ready(inline.parsed(text, settings)!);
      return () => {};
    },
  });
  Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn().mockResolvedValue(undefined) }, configurable: true });
});
afterEach(() => installMarkdownParser(createInlineMarkdownParser()));

const runs = (status: string) => [runOf("r1", status, { sequence: 1, trigger_message_id: "u1" })];
const asked = message("u1", "user", { run_id: "r1" });
const streaming = detail(conversation("c1", { active_run_status: "running" }), {
  messages: [asked, message("stream-r1", "assistant", { run_id: "r1", state: "streaming", content: streamedText })],
  runs: runs("running"),
});
const now = "2025-01-01T00:01:00Z";

it.each<[string, () => ConversationDetail, boolean]>([
  [
    "at the run's end, the stored answer taking the streamed one's place",
    () => {
      const stored = detail(conversation("c1"), { messages: [asked, message("a1", "assistant", { run_id: "r1", content: finishedText, completed_at: now })], runs: runs("succeeded") });
      return withFinishedRun(withSettledRun(streaming, "r1", "succeeded", now), stored, "r1", "succeeded");
    },
    false,
  ],
  [
    "while it streams, a re-read of the conversation that holds less of it",
    () => {
      const read = detail(conversation("c1", { active_run_status: "running" }), {
        messages: [asked, message("a1", "assistant", { run_id: "r1", state: "streaming", content: "The answer begins with this paragraph.\n\n```sh\nnpm" })],
        runs: runs("running"),
      });
      return keepUnchanged(streaming, read);
    },
    true,
  ],
])("keeps the answer's elements, a code block's copied state and a selection in it %s", async (_, next, running) => {
  const view = renderWithProviders(<Workbench {...workbenchProps({ detail: streaming, isRunning: true, activeRunId: "r1" })} />);
  const box = view.container.querySelector(".message-markdown")!;
  const copy = view.container.querySelector<HTMLButtonElement>(".message-code-block-copy")!;
  await act(async () => fireEvent.click(copy));
  expect(copy.getAttribute("aria-label")).toBe("[[chat.copiedCode]]");
  const paragraph = view.container.querySelector(".message-markdown p")!;
  document.getSelection()!.selectAllChildren(paragraph);

  view.rerender(<Workbench {...workbenchProps({ detail: next(), isRunning: running, activeRunId: running ? "r1" : null })} />);
  expect(view.container.querySelector(".message-markdown")).toBe(box);
  expect(view.container.querySelector(".message-code-block-copy")).toBe(copy);
  expect(copy.getAttribute("aria-label")).toBe("[[chat.copiedCode]]");
  expect(view.container.querySelector(".message-markdown p")).toBe(paragraph);
  expect(document.getSelection()!.toString()).toBe("The answer begins with this paragraph.");

  await act(async () => release());
  expect(view.container.querySelector(".message-markdown p")).toBe(paragraph);
  expect(view.container.querySelector(".message-code-block-copy")).toBe(copy);
  expect(document.getSelection()!.toString()).toBe("The answer begins with this paragraph.");
  expect(view.container.querySelector(".message-markdown")!.textContent).toContain(running ? "The rest of the answer." : "Its last words.");
  document.getSelection()!.removeAllRanges();
});
