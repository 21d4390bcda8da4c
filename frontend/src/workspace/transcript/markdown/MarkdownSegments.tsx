// A parsed text's segments as elements: one segment as it is, more as sections of which only those in view
// are built (WindowedSections.tsx). The pieces of a long table are one table to the reader: its head once,
// then each piece's rows as a body group of the same table, those out of view not built. A block shown as
// it is (past a bound) is a section of its own, with the note that says why.
import type { Element, Root } from "hast";
import { memo, useRef, type ReactElement } from "react";
import { treeElements, type MarkdownVariant } from "./markdownSettings";
import { PlainMarkdown } from "./PlainMarkdown";
import { shownText } from "./sectionCopy";
import type { MarkdownSegment } from "./segmentTree";
import { WindowedSections } from "./WindowedSections";

type Part = "whole" | "head" | "rows";

const isElement = (node: Root["children"][number] | Element["children"][number]): node is Element => node.type === "element";

/** The tree of a segment, or of its table's head or rows alone. */
function partOf(segment: MarkdownSegment, part: Part): Root {
  const root = JSON.parse(segment.json) as Root;
  if (part === "whole") return root;
  const table = root.children.find(isElement);
  const parts = table ? table.children.filter(isElement) : [];
  const children = part === "head" ? parts.filter((node) => node.tagName === "thead") : parts.filter((node) => node.tagName === "tbody").flatMap((body) => body.children.filter(isElement));
  return { type: "root", children };
}

// A segment's elements, built once while it is kept: showing it again (scrolled back into view, mounted
// again) builds nothing.
const builtSegments = new WeakMap<MarkdownSegment, Map<string, ReactElement>>();
function segmentElements(segment: MarkdownSegment, variant: MarkdownVariant, part: Part = "whole"): ReactElement {
  let built = builtSegments.get(segment);
  if (!built) builtSegments.set(segment, (built = new Map()));
  const key = `${variant}:${part}`;
  let elements = built.get(key);
  if (!elements) built.set(key, (elements = treeElements(partOf(segment, part), variant)));
  return elements;
}

const MarkdownSegmentView = memo(function MarkdownSegmentView({ segment, variant, part = "whole" }: { segment: MarkdownSegment; variant: MarkdownVariant; part?: Part }) {
  return segmentElements(segment, variant, part);
});

/** A segment's guessed height before it is first shown: its prose, table rows and lines of code. */
function estimateSegment(segment: MarkdownSegment, width: number): number {
  const proseLines = Math.ceil(((segment.characters - segment.preformatted) * 7.2) / Math.max(240, width));
  return proseLines * 24.75 + segment.blocks * 12 + segment.rows * 36 + (segment.lines + (segment.preformatted > 0 ? 1 : 0)) * 21;
}

/** The text a segment shows, for copying it while it is not built. */
export const segmentText = (segment: MarkdownSegment) => segment.plain?.text ?? shownText(partOf(segment, "whole"));

/** A section of a parsed text: a segment of whole blocks (or a block shown as it is), or all the pieces of
 * one long table. */
type SegmentSection = { kind: "blocks"; segment: MarkdownSegment } | { kind: "table"; pieces: readonly MarkdownSegment[] };

/** The sections of a text's segments, kept with them so that their measured heights are kept too: a segment
 * kept from one text to the next (a growing answer's) keeps its section. */
const knownSections = new WeakMap<readonly MarkdownSegment[], SegmentSection[]>();
const segmentSections = new WeakMap<MarkdownSegment, SegmentSection>();
function sectionsOf(segments: readonly MarkdownSegment[]): SegmentSection[] {
  let sections = knownSections.get(segments);
  if (sections) return sections;
  sections = [];
  let table: { table: number; pieces: MarkdownSegment[] } | null = null;
  for (const segment of segments) {
    if (segment.tablePiece && segment.tablePiece.table === table?.table) {
      table.pieces.push(segment);
    } else if (segment.tablePiece) {
      table = { table: segment.tablePiece.table, pieces: [segment] };
      sections.push({ kind: "table", pieces: table.pieces });
    } else {
      table = null;
      let section = segmentSections.get(segment);
      if (!section) segmentSections.set(segment, (section = { kind: "blocks", segment }));
      sections.push(section);
    }
  }
  // A table whose pieces are the same as before keeps its section.
  sections = sections.map((section) => {
    if (section.kind !== "table") return section;
    const known = segmentSections.get(section.pieces[0]!);
    if (known?.kind === "table" && known.pieces.length === section.pieces.length && known.pieces.every((piece, index) => piece === section.pieces[index])) return known;
    segmentSections.set(section.pieces[0]!, section);
    return section;
  });
  knownSections.set(segments, sections);
  return sections;
}

/** Whether two segments show the same. */
const sameSegment = (a: MarkdownSegment, b: MarkdownSegment) =>
  a === b || (a.json === b.json && a.plain?.text === b.plain?.text && a.plain?.bound === b.plain?.bound && a.tablePiece?.table === b.tablePiece?.table && a.tablePiece?.firstRow === b.tablePiece?.firstRow && a.tablePiece?.columns === b.tablePiece?.columns);

/**
 * The segments of a text that takes the place of the one shown before in a view (a growing answer, or its
 * finished text): those the same as the segment shown before in their place are that segment, whose section
 * and elements are kept; when all are, the segments shown before.
 */
export function useLastingSegments(segments: readonly MarkdownSegment[] | null): readonly MarkdownSegment[] | null {
  const last = useRef<readonly MarkdownSegment[] | null>(null);
  if (!segments) return null;
  const before = last.current;
  if (before === segments) return segments;
  let changed = !before || before.length !== segments.length;
  const lasting = segments.map((segment, index) => {
    const kept = before?.[index];
    if (kept && sameSegment(kept, segment)) return kept;
    changed = true;
    return segment;
  });
  const shown = changed ? lasting : before!;
  last.current = shown;
  return shown;
}

const estimateSection = (section: SegmentSection, width: number) =>
  section.kind === "blocks" ? estimateSegment(section.segment, width) : section.pieces.reduce((total, piece) => total + estimateSegment(piece, width), 0);

const sectionText = (section: SegmentSection) => (section.kind === "blocks" ? segmentText(section.segment) : section.pieces.map(segmentText).join("\n"));

const rowsText = (piece: MarkdownSegment) => shownText(partOf(piece, "rows"));

/** A long table as the one table it is: its head, and its pieces' rows as body groups built where seen, and its
 * last where it ends content still growing. */
function PiecedTable({ pieces, variant, buildsLast }: { pieces: readonly MarkdownSegment[]; variant: MarkdownVariant; buildsLast: boolean }) {
  const first = pieces[0]!;
  return (
    <WindowedSections
      sections={pieces}
      table={{ head: <MarkdownSegmentView segment={first} variant={variant} part="head" />, columns: first.tablePiece!.columns, startsOdd: (piece) => piece.tablePiece!.firstRow % 2 === 1 }}
      renderSection={(piece) => <MarkdownSegmentView segment={piece} variant={variant} part="rows" />}
      estimate={estimateSegment}
      sectionText={rowsText}
      copySeparator={"\n"}
      buildsLast={buildsLast}
    />
  );
}

function SectionView({ section, variant, buildsLast = false }: { section: SegmentSection; variant: MarkdownVariant; buildsLast?: boolean }) {
  if (section.kind === "table") return <PiecedTable pieces={section.pieces} variant={variant} buildsLast={buildsLast} />;
  const { plain } = section.segment;
  return plain ? <PlainMarkdown text={plain.text} variant={variant} bound={plain.bound} /> : <MarkdownSegmentView segment={section.segment} variant={variant} />;
}

/** The segments of a parsed text: in sections built where seen (`windowed`; the last always, where it
 * `buildsLast`, a text still growing), or all of them (the parts of a table or list, which show within the
 * one element they belong to). */
export function MarkdownSegments({ segments, variant, windowed, buildsLast = false }: { segments: readonly MarkdownSegment[]; variant: MarkdownVariant; windowed: boolean; buildsLast?: boolean }) {
  const sections = sectionsOf(segments);
  if (sections.length === 1 || !windowed) {
    return (
      <>
        {sections.map((section, index) => (
          <SectionView key={index} section={section} variant={variant} buildsLast={buildsLast && index === sections.length - 1} />
        ))}
      </>
    );
  }
  return (
    <WindowedSections
      className="markdown-sections"
      sections={sections}
      estimate={estimateSection}
      sectionText={sectionText}
      renderSection={(section, index) => <SectionView section={section} variant={variant} buildsLast={buildsLast && index === sections.length - 1} />}
      buildsLast={buildsLast}
    />
  );
}
