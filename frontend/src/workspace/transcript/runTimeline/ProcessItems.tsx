// The reasoning blocks and notes between the tool rows of the process list.
import type { RunEvent } from "../../../foundation/runtime";
import { describeRunEvent } from "./describeRunEvent";
import type { ReasoningBlock, Translate } from "./timelineTypes";

export function reasoningPreview(text: string, live: boolean): string {
  if (live) return text.trimEnd().split("\n").at(-1) ?? "";
  const lineBreak = text.indexOf("\n");
  return lineBreak === -1 ? text : text.slice(0, lineBreak);
}

/** A closed disclosure; the agent's text shows as plain text, never as markup. */
export function ReasoningItem({ block, live, t }: { block: ReasoningBlock; live: boolean; t: Translate }) {
  return (
    <li className="run-process-reasoning">
      <details className="run-reasoning">
        <summary>
          <span className="run-process-dot note" aria-hidden="true" />
          <strong>{t(live ? "chat.reasoningRunning" : "chat.reasoningTitle")}</strong>
          <span className="run-reasoning-preview">{reasoningPreview(block.text, live)}</span>
        </summary>
        <div className="run-reasoning-body">{block.text}</div>
      </details>
    </li>
  );
}

const dotClasses: Readonly<Record<string, string>> = {
  error: "failed",
  vision_input_rejected: "failed",
  approval_required: "running",
};

export function NoteItem({ event, t }: { event: RunEvent; t: Translate }) {
  return (
    <li className="run-process-note">
      <span className={`run-process-dot ${dotClasses[event.kind] ?? "note"}`} aria-hidden="true" />
      <span className="run-process-note-text">{describeRunEvent(event, t)}</span>
    </li>
  );
}
