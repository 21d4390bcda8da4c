// Cutting a text into plain segments and the references it names.
import { detectReference, trimReferenceToken, type Reference } from "./detectReference";
import { referenceCandidates } from "./referencePatterns";

export interface ReferenceSegment {
  text: string;
  reference?: Reference;
  /** The reference came from a code span. */
  code?: boolean;
}

/** Segments covering the whole text in order. The pattern is copied, so its `lastIndex` never leaks. */
export function splitReferences(text: string, pattern: RegExp): ReferenceSegment[] {
  const segments: ReferenceSegment[] = [];
  const pushPlain = (plain: string) => {
    const last = segments.at(-1);
    if (!plain) return;
    if (last && !last.reference) last.text += plain;
    else segments.push({ text: plain });
  };
  let position = 0;
  for (const { index, whole, linkLabel, linkTarget, codeContent } of referenceCandidates(text, pattern)) {
    pushPlain(text.slice(position, index));
    position = index + whole.length;
    const explicit = linkTarget !== undefined || codeContent !== undefined;
    const candidate = linkTarget ?? codeContent ?? whole;
    const reference = detectReference(candidate, explicit);
    if (!reference) {
      pushPlain(whole);
    } else if (linkLabel !== undefined) {
      segments.push({ text: linkLabel, reference });
    } else if (codeContent !== undefined) {
      segments.push({ text: trimReferenceToken(codeContent.trim()), reference, code: true });
    } else {
      const shown = trimReferenceToken(whole);
      segments.push({ text: shown, reference });
      pushPlain(whole.slice(shown.length));
    }
  }
  pushPlain(text.slice(position));
  return segments;
}
