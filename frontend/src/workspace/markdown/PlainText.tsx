// A text shown as it is (a user's message, or an answer that is not rendered as markdown): its references are
// buttons, its long runs and stacked marks are shaped, and a long text is shown in sections of which only
// those in view are built.
import { memo } from "react";
import { PlainReferenceText, type OpenReference } from "../references/ReferenceText";
import { capCombiningMarks } from "../textShaping/textShaping";
import { WindowedSections } from "./WindowedSections";

/** Characters of one section of a long text. */
export const plainSectionLength = 8000;

interface PlainSection {
  text: string;
}

/** The text in sections of about `plainSectionLength`, cut at a line's end near it, else after a blank, else
 * anywhere but inside a surrogate pair. The line feed at a cut is the sections' own boundary. */
export function plainSections(text: string, length = plainSectionLength): PlainSection[] {
  const sections: PlainSection[] = [];
  let start = 0;
  while (text.length - start > length) {
    const from = start + Math.floor(length * 0.75);
    const window = text.slice(from, start + length);
    const lineEnd = window.lastIndexOf("\n");
    let end: number;
    let next: number;
    if (lineEnd >= 0) {
      end = from + lineEnd;
      next = end + 1;
    } else {
      const blank = window.search(/\s\S*$/);
      end = next = blank >= 0 ? from + blank + 1 : start + length - (/[\udc00-\udfff]/.test(text[start + length] ?? "") ? 1 : 0);
    }
    sections.push({ text: text.slice(start, end) });
    start = next;
  }
  sections.push({ text: text.slice(start) });
  return sections;
}

// The sections by text, so that a text shown again keeps its measured sections. They are cut from the text as
// shown (its stacked marks capped), so that their lengths say how much there is to see.
const knownSections = new Map<string, PlainSection[]>();
function sectionsOf(text: string): PlainSection[] {
  let sections = knownSections.get(text);
  if (!sections) {
    sections = plainSections(capCombiningMarks(text));
    knownSections.set(text, sections);
    if (knownSections.size > 64) knownSections.delete(knownSections.keys().next().value!);
  }
  return sections;
}

const lineHeight = 24;
const characterWidth = 7.2;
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

export const PlainText = memo(function PlainText({ text, className, onOpenReference, referenceLabel }: PlainTextProps) {
  const sections = text.length > plainSectionLength ? sectionsOf(text) : null;
  if (!sections || sections.length === 1) {
    return (
      <div className={className}>
        <PlainReferenceText content={sections?.[0]!.text ?? text} onOpenReference={onOpenReference} referenceLabel={referenceLabel} />
      </div>
    );
  }
  return (
    <WindowedSections
      className={className}
      sections={sections}
      estimate={estimateSection}
      renderSection={(section) => <PlainReferenceText content={section.text} onOpenReference={onOpenReference} referenceLabel={referenceLabel} />}
    />
  );
});
