// A text shown as it is (a user's message, or an answer that is not rendered as markdown): its references are
// buttons, its long runs and stacked marks are shaped, and a long text is shown in sections of which only
// those in view are built. A text that grows (an answer shown as it is while it streams) is cut again only
// from its last section on.
import { memo, useRef } from "react";
import { startsWithText } from "../../../foundation/text/startsWithText";
import { PlainReferenceText, type OpenReference } from "../references/ReferenceText";
import { capCombiningMarks } from "../../textShaping/textShaping";
import { WindowedSections } from "./WindowedSections";

/** Characters of one section of a long text. */
export const plainSectionLength = 8000;

interface PlainSection {
  text: string;
  /** Where it begins in the text as shown. */
  start: number;
}

/** The text in sections of about `plainSectionLength`, cut at a line's end near it, else after a blank, else
 * anywhere but inside a surrogate pair. The line feed at a cut is the sections' own boundary. */
export function plainSections(text: string, length = plainSectionLength): PlainSection[] {
  const sections: PlainSection[] = [];
  let start = 0;
  while (text.length - start > length) {
    const windowStart = start + Math.floor(length * 0.75);
    const window = text.slice(windowStart, start + length);
    const lineEnd = window.lastIndexOf("\n");
    let end: number;
    let next: number;
    if (lineEnd >= 0) {
      end = windowStart + lineEnd;
      next = end + 1;
    } else {
      const blank = window.search(/\s\S*$/);
      end = next = blank >= 0 ? windowStart + blank + 1 : start + length - (/[\udc00-\udfff]/.test(text[start + length] ?? "") ? 1 : 0);
    }
    sections.push({ text: text.slice(start, end), start });
    start = next;
  }
  sections.push({ text: text.slice(start), start });
  return sections;
}

/** A text cut into sections: as given, and its sections, cut from the text as shown (its stacked marks
 * capped), so that their lengths say how much there is to see. */
interface Sectioned {
  text: string;
  sections: PlainSection[];
}

const sectioned = (text: string): Sectioned => ({ text, sections: plainSections(capCombiningMarks(text)) });

/** Whether a mark could be cut from the letter it stacks on at `index`: marks are capped per letter. */
const stacksAt = (text: string, index: number) => /^[\p{M}\udc00-\udfff]/u.test(text.slice(index, index + 2));

/** `text`, which extends `before`: only what it adds is shaped, and only from its last section on is it cut
 * again (the text as a whole is never put together, which would copy all of it). */
function extended(before: Sectioned, text: string): Sectioned {
  if (stacksAt(text, before.text.length)) return sectioned(text);
  const last = before.sections.at(-1)!;
  const tail = plainSections(last.text + capCombiningMarks(text.slice(before.text.length))).map((section) => ({ ...section, start: last.start + section.start }));
  return { text, sections: [...before.sections.slice(0, -1), ...tail] };
}

// The sections by text, so that a text shown again keeps its measured sections. A text that grows is cut from
// what it was, and only the text it ends as is worth keeping.
const knownSections = new Map<string, Sectioned>();
function sectionsOf(text: string, before: Sectioned | null): Sectioned {
  if (before && startsWithText(text, before.text)) return text === before.text ? before : extended(before, text);
  let known = knownSections.get(text);
  if (!known) {
    known = sectioned(text);
    knownSections.set(text, known);
    if (knownSections.size > 64) knownSections.delete(knownSections.keys().next().value!);
  }
  return known;
}

const lineHeight = 24;
const characterWidth = 7.2;
const sectionText = (section: PlainSection) => section.text;
const estimateSection = ({ text }: PlainSection, width: number) => {
  let lines = 0;
  for (const line of text.split("\n")) lines += Math.max(1, Math.ceil((line.length * characterWidth) / Math.max(240, width)));
  return lines * lineHeight;
};

export interface PlainTextProps {
  text: string;
  className: string;
  onOpenReference?: OpenReference;
  referenceLabel(value: string): string;
}

/** A section, built again only when its text changes: of a text that grows, the last. */
const PlainSectionView = memo(function PlainSectionView({ text, onOpenReference, referenceLabel }: { text: string; onOpenReference?: OpenReference; referenceLabel(value: string): string }) {
  return <PlainReferenceText content={text} onOpenReference={onOpenReference} referenceLabel={referenceLabel} />;
});

export const PlainText = memo(function PlainText({ text, className, onOpenReference, referenceLabel }: PlainTextProps) {
  const last = useRef<{ text: string; cut: Sectioned | null } | null>(null);
  /** Whether the text grew while shown: its end is then built as it grows. */
  const grows = useRef(false);
  if (last.current && text !== last.current.text && startsWithText(text, last.current.text)) grows.current = true;
  const cut = text.length > plainSectionLength ? sectionsOf(text, last.current?.cut ?? null) : null;
  last.current = { text, cut };
  if (!cut || cut.sections.length === 1) {
    return (
      <div className={className}>
        <PlainReferenceText content={cut?.sections[0]!.text ?? text} onOpenReference={onOpenReference} referenceLabel={referenceLabel} />
      </div>
    );
  }
  return (
    <WindowedSections
      className={className}
      sections={cut.sections}
      estimate={estimateSection}
      sectionText={sectionText}
      copySeparator={"\n"}
      buildsLast={grows.current}
      renderSection={(section) => <PlainSectionView text={section.text} onOpenReference={onOpenReference} referenceLabel={referenceLabel} />}
    />
  );
});
