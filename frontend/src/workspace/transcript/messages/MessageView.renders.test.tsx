import { render } from "@testing-library/react";
import type { Message } from "../../../foundation/runtime";
import { installRecordingParser } from "../markdown/testing/recordingParser";
import { MessageView } from "./MessageView";

// Every markdown text is parsed once while it is kept, and every render of a user's text splits it once:
// counting both by text shows which blocks and messages were parsed or rendered again.
const parsedTexts: string[] = [];
installRecordingParser(parsedTexts);
const splitTexts = vi.hoisted(() => [] as string[]);
vi.mock("../references/splitReferences", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../references/splitReferences")>();
  return {
    splitReferences: (text: string, pattern: RegExp) => {
      splitTexts.push(text);
      return actual.splitReferences(text, pattern);
    },
  };
});

const message = (id: string, role: Message["role"], content: string, state = "complete"): Message => ({
  id,
  role,
  state,
  content,
  run_id: "r1",
  created_at: "2025-03-04T05:06:07Z",
  completed_at: state === "complete" ? "2025-03-04T05:07:08Z" : null,
  attachments: [],
  source: null,
});

const paragraphs = ["First paragraph of the answer.\n\n", "Second paragraph, with src/app.ts in it.\n\n", "Third paragraph.\n\n", "Fourth and last paragraph."];
const answer = paragraphs.join("");

it("keeps each settled block's elements while an answer streams, and renders the other messages not at all", () => {
  const question = "Where is the entry point?";
  const earlierAnswer = "An **earlier** answer";
  const others = [message("u1", "user", question), message("a0", "assistant", earlierAnswer)];
  const openReference = () => {};
  const transcript = (streamed: Message) => (
    <>
      {others.map((other) => (
        <MessageView key={other.id} message={other} onOpenReference={openReference} />
      ))}
      <MessageView message={streamed} onOpenReference={openReference} />
    </>
  );

  const deltas = 10;
  const step = Math.ceil(answer.length / deltas);
  const { rerender, container } = render(transcript(message("a1", "assistant", "", "streaming")));
  const streamedParagraphs = () => [...container.querySelectorAll('[data-message-id="a1"] .message-markdown p')];
  let first: Element | undefined;
  for (let delta = 1; delta <= deltas; delta++) {
    rerender(transcript(message("a1", "assistant", answer.slice(0, delta * step), "streaming")));
    // The first paragraph, once written whole, is the same element at every delta after.
    if (answer.slice(0, delta * step).includes(paragraphs[1]!.slice(0, 3))) first ??= streamedParagraphs()[0];
    if (first) expect(streamedParagraphs()[0]).toBe(first);
  }
  expect(first).toBeDefined();
  // Each growing text is asked for once, and the other messages not again.
  expect(new Set(parsedTexts).size).toBe(parsedTexts.length);
  expect([splitTexts.filter((text) => text === question).length, parsedTexts.filter((text) => text === earlierAnswer).length]).toEqual([1, 1]);
  expect(streamedParagraphs().map((element) => element.textContent)).toEqual([
    "First paragraph of the answer.",
    "Second paragraph, with src/app.ts in it.",
    "Third paragraph.",
    "Fourth and last paragraph.",
  ]);
});
