// Markdown shown as it is: while it is parsed, and a text or a block of it that stays plain, saying why.
import { createContext, useContext } from "react";
import { markdownLimits, type MarkdownBound } from "./markdownBounds";
import { MarkdownReferenceContext } from "./markdownContexts";
import type { MarkdownVariant } from "./markdownSettings";
import { PlainText } from "./PlainText";

/** What says, above a text or block shown as it is, why it is not formatted: the bound it passed (with that
 * bound's limit), or none when its formatting failed. */
export type PlainNote = (bound: MarkdownBound | null, limit: number) => string;

/** What says why a text is shown as it is. */
export const PlainNoteContext = createContext<PlainNote | undefined>(undefined);

/**
 * A markdown text shown as it is. Shown the same way while it is parsed (`pending`: its words show at once,
 * without a note, and its references become buttons once it is formatted, so that a view mounted in a
 * frame of fast scrolling costs no more than its words) and once it is known to stay plain (`bound`, with
 * the note saying why; in chat its references are buttons), so that the one gives way to the other in place.
 */
export function PlainMarkdown({ text, variant, pending = false, bound = null }: { text: string; variant: MarkdownVariant; pending?: boolean; bound?: MarkdownBound | null }) {
  const references = useContext(MarkdownReferenceContext);
  const note = useContext(PlainNoteContext);
  return (
    <div className={pending ? "markdown-plain-box message-markdown-pending" : "markdown-plain-box"} aria-busy={pending || undefined}>
      {!pending && note && <p className="markdown-plain-note">{note(bound, bound ? markdownLimits[bound] : 0)}</p>}
      <PlainText
        className="markdown-plain"
        text={text}
        onOpenReference={variant === "chat" && !pending ? references.onOpenReference : undefined}
        referenceLabel={references.referenceLabel}
      />
    </div>
  );
}
