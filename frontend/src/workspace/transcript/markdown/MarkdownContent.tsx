// Markdown of chat messages, rendered block by block while an answer streams, and of documents. Texts are
// parsed off the page's thread (markdownParser.ts) into trees in segments; the page turns a tree into
// elements, and a long one segment by segment as it comes into view (WindowedSections.tsx).
import { createContext, memo, startTransition, useContext, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type ReactNode, type RefObject } from "react";
import { detachedCopy } from "../../../foundation/text/detachedCopy";
import { startsWithText } from "../../../foundation/text/startsWithText";
import type { OpenReference } from "../references/ReferenceText";
import { shapedText } from "../../textShaping/shapedText";
import { estimateMarkdownHeight } from "../itemHeightEstimate";
import { createBlockEndScanner } from "./blockBoundaries";
import { createGroupedBlockReader, groupedBlock, groupSize, type GroupedBlock } from "./groupedBlocks";
import "./markdown.css";
import { markdownLimits } from "./markdownBounds";
import { CodeCopyLabelsContext, DocumentImageSourceContext, MarkdownReferenceContext, type MarkdownReferenceValue } from "./markdownContexts";
import { MarkdownDeferralContext } from "./markdownDeferral";
import { markdownParser, type MarkdownParser } from "./markdownParser";
import { MarkdownSegments, segmentText } from "./MarkdownSegments";
import type { MarkdownVariant } from "./markdownSettings";
import type { MarkdownSettingsName, ParsedMarkdown } from "./parsedMarkdown";
import { PlainMarkdown, PlainNoteContext, type PlainNote } from "./PlainMarkdown";
import { isAtEnd, scrollingAncestor } from "./scrollingBox";
import { segmentLimits } from "./segmentTree";
import { FollowsEndContext, WindowedSections } from "./WindowedSections";

export interface MarkdownContentProps {
  content: string;
  streaming?: boolean;
  /** "document": GitHub-flavoured markdown with the renderer's own elements, for files. */
  variant?: "chat" | "document";
  onOpenReference?: OpenReference;
  referenceLabel?(value: string): string;
  imageLabel?(value: string): string;
  copyLabel?: string;
  copiedLabel?: string;
  /** Documents: the address an image's source loads from, or none for an inert link (the default). */
  documentImageSource?(source: string): string | null;
  /** What says, above a text or a block shown as it is, why it is not formatted. */
  plainNote?: PlainNote;
}

export type { PlainNote };

const asIs = (value: string) => value;
const noImage = () => null;

/**
 * Keeps a view that shows its end there when a parsed text arrives and grows the content: whether it is at
 * its end is read as the text arrives, and it is put back at once after the change, before anything could
 * read the grown content as the view moved away from its end (a transcript following its latest answer).
 * A view someone scrolled between the two (a change built in slices) stays where it was put.
 */
interface EndKeeping {
  noteBefore(): void;
  keepAfter(): void;
}

const EndKeepingContext = createContext<EndKeeping | null>(null);

function useEndKeeping(content: RefObject<HTMLElement | null>): EndKeeping {
  return useMemo(() => {
    // Looked for once: content with no box that scrolls it (none at all) is not looked at again each time.
    let box: HTMLElement | null | undefined;
    let wasAtEnd = false;
    let notedTop = 0;
    const scroller = () => {
      if (box === undefined && content.current) box = scrollingAncestor(content.current);
      return box ?? null;
    };
    return {
      noteBefore() {
        const found = scroller();
        wasAtEnd = found ? isAtEnd(found) : false;
        notedTop = found?.scrollTop ?? 0;
      },
      keepAfter() {
        if (!wasAtEnd) return;
        wasAtEnd = false;
        const found = scroller();
        if (found && found.scrollTop === notedTop && !isAtEnd(found)) found.scrollTop = found.scrollHeight;
      },
    };
  }, [content]);
}

/** A text's result, and the text it is the result of. */
interface ShownMarkdown {
  text: string;
  parsed: ParsedMarkdown;
}

/** Whether a text's result ends in a block shown as it is for a bound it passed (or is all of it shown so). */
const endsPlainForBound = (parsed: ParsedMarkdown) => (parsed.kind === "plain" ? parsed.bound !== null : (parsed.segments.at(-1)?.plain?.bound ?? null) !== null);

/** How many of the texts a view asked for it remembers, to find one parsed since that the present one extends. */
const rememberedAsks = 8;

/**
 * The result of parsing `text`: at hand now, or once the parser answers. Meanwhile the result of an earlier
 * text that this one extends (a streaming block that grew), when one was parsed: the last one shown, or one
 * the worker finished after the text had grown further.
 */
function useParsedMarkdown(text: string, settings: MarkdownSettingsName): ShownMarkdown | undefined {
  const parser = markdownParser();
  const keeping = useContext(EndKeepingContext);
  const [received, receive] = useState<{ text: string; settings: MarkdownSettingsName; parsed: ParsedMarkdown } | null>(null);
  const now = parser.parsed(text, settings) ?? (received && received.text === text && received.settings === settings ? received.parsed : undefined);
  const missing = now === undefined;
  const asked = useRef<string[]>([]);
  const pending = useRef<{ text: string; settings: MarkdownSettingsName; parser: MarkdownParser; withdraw(): void } | null>(null);
  useEffect(() => {
    if (!missing) return;
    const held = pending.current;
    // A text that grows at every delta is asked for once per result, not once per delta: while the parse of
    // a text that this one extends is under way, its result is waited for, and the text as it is then is
    // asked for next.
    if (held && held.parser === parser && held.settings === settings && startsWithText(text, held.text)) return;
    // A text that ends in a block shown plain for a bound it passed shows its growth as it is too, whether
    // asked for or not: it is asked for again only once it has grown by an eighth, not at every delta (a
    // paragraph of a megabyte would be copied to the worker at each one).
    const plain = shownLast.current;
    if (plain && endsPlainForBound(plain.parsed) && text.length - plain.text.length < plain.text.length / 8 && startsWithText(text, plain.text)) return;
    held?.withdraw();
    const texts = asked.current;
    if (texts.at(-1) !== text) texts.push(text);
    if (texts.length > rememberedAsks) texts.shift();
    const request = { text, settings, parser, withdraw: () => {} };
    pending.current = request;
    const withdraw = parser.request(text, settings, (parsed) => {
      if (pending.current === request) pending.current = null;
      // A view that keeps its end in view reads it just before the change. Any other (a streaming answer, whose
      // parses arrive as often as its deltas) takes its results in slices that give way to input and frames.
      if (keeping) {
        keeping.noteBefore();
        receive({ text, settings, parsed });
      } else startTransition(() => receive({ text, settings, parsed }));
    });
    if (pending.current === request) request.withdraw = withdraw;
  }, [parser, keeping, text, settings, missing, received]);
  useEffect(
    () => () => {
      pending.current?.withdraw();
      pending.current = null;
    },
    [],
  );
  const shownLast = useRef<ShownMarkdown | undefined>(undefined);
  /** The length of the shown text that this one extends, or -1 for none. */
  let longest = -1;
  if (now) {
    shownLast.current = { text, parsed: now };
  } else {
    longest = shownLast.current && startsWithText(text, shownLast.current.text) ? shownLast.current.text.length : -1;
    for (const earlier of asked.current) {
      if (earlier.length <= longest || !startsWithText(text, earlier)) continue;
      const parsed = parser.known(earlier, settings);
      if (!parsed) continue;
      shownLast.current = { text: earlier, parsed };
      longest = earlier.length;
    }
  }
  const shown = now || longest >= 0 ? shownLast.current : undefined;
  useLayoutEffect(() => keeping?.keepAfter(), [keeping, shown]);
  return shown;
}

/** A part of a grouped table or list that is shown as plain text: while it is parsed, or for good. */
function plainPart(settings: MarkdownSettingsName, text: string, pending: boolean) {
  const shown = shapedText(text);
  const busy = pending || undefined;
  if (settings === "chat-rows") return <tr aria-busy={busy}><td colSpan={99}>{shown}</td></tr>;
  if (settings === "chat-items" || settings === "chat-loose-items") return <li aria-busy={busy}>{shown}</li>;
  return <thead aria-busy={busy}><tr><th>{shown}</th></tr></thead>;
}

/**
 * The elements of `text` parsed under `settings`. Until its result is known, a text shows as it is (or
 * `whilePending`), or, when it extends a text parsed before, that text's elements with the words after them
 * as they are. A text that is to be shown plain shows as it is, saying why; a text in several segments shows
 * them as sections of which only those in view are built (`windowed`), or all of them (the parts of a table
 * or list).
 */
function ParsedMarkdownView({
  text,
  settings,
  windowed = true,
  whilePending,
  growing = false,
}: {
  text: string;
  settings: MarkdownSettingsName;
  windowed?: boolean;
  whilePending?: ReactNode;
  /** A text still growing: the end of its elements is always built. */
  growing?: boolean;
}) {
  const shown = useParsedMarkdown(text, settings);
  const variant: MarkdownVariant = settings === "document" ? "document" : "chat";
  const whole = settings === "chat" || settings === "document";
  if (!shown || (!whole && settings === "chat-head" && shown.text !== text)) {
    if (whilePending) return whilePending;
    return whole ? <PlainMarkdown text={text} variant={variant} pending /> : plainPart(settings, text, true);
  }
  const rest = text.slice(shown.text.length);
  const pendingRest = rest && (whole ? <PlainMarkdown text={rest} variant={variant} pending /> : plainPart(settings, rest, true));
  const { parsed } = shown;
  if (parsed.kind === "plain") {
    if (!whole) return plainPart(settings, text, false);
    return (
      <>
        <PlainMarkdown text={shown.text} variant={variant} bound={parsed.bound} />
        {pendingRest}
      </>
    );
  }
  return (
    <>
      <MarkdownSegments segments={parsed.segments} variant={variant} windowed={windowed} buildsLast={growing} />
      {pendingRest}
    </>
  );
}

type MarkdownPart = "head" | "rows" | "items" | "loose-items";

/** One group of a long table or list: rendered again only when its text changes. */
const MarkdownGroup = memo(
  function MarkdownGroup({ text, part }: { text: string; part: MarkdownPart }) {
    return <ParsedMarkdownView text={text} settings={`chat-${part}`} windowed={false} />;
  },
  (previous, next) => previous.text === next.text && previous.part === next.part,
);

/** The text a streamed piece shows, for copying it while it is not built: as parsed, when it is at hand. */
function streamedText(text: string, settings: MarkdownSettingsName): string {
  const parsed = markdownParser().known(text, settings);
  return parsed?.kind === "tree" ? parsed.segments.map(segmentText).join("\n") : text;
}

/** About how much one section of a streaming answer holds: as much as a segment of a finished one. */
const streamedSectionLength = segmentLimits.characters;

/** About how many elements a group of rows or items makes: a few for each line, and two for each cell. */
function groupElements(group: string): number {
  let elements = 0;
  for (let at = group.indexOf("\n"); at >= 0; at = group.indexOf("\n", at + 1)) elements += 3;
  for (let at = group.indexOf("|"); at >= 0; at = group.indexOf("|", at + 1)) elements += 2;
  return elements;
}

/** A run of the groups of a long table or list: what is built or left out at once. */
interface GroupSection {
  /** The index of its first group. */
  first: number;
  groups: readonly string[];
}

/**
 * The groups in sections of about `streamedSectionLength` characters, and no more elements than a segment
 * holds (a list of short items makes many). Only the last group grows: sections of the groups before it stay
 * the same objects from one delta to the next, and keep what was measured.
 */
function useGroupSections(groups: readonly string[]): GroupSection[] {
  const previous = useRef<GroupSection[]>([]);
  const sections: GroupSection[] = [];
  let first = 0;
  while (first < groups.length) {
    const kept = previous.current[sections.length];
    if (kept && kept.first === first && first + kept.groups.length < groups.length && kept.groups.every((group, index) => group === groups[first + index])) {
      sections.push(kept);
      first += kept.groups.length;
      continue;
    }
    let end = first;
    for (let length = 0, elements = 0; end < groups.length && length < streamedSectionLength && elements < segmentLimits.nodes; end++) {
      length += groups[end]!.length;
      elements += groupElements(groups[end]!);
    }
    sections.push({ first, groups: groups.slice(first, end) });
    first = end;
  }
  previous.current = sections;
  return sections;
}

const rowHeight = 36;

/**
 * A long table or list as the one element it is, its rows or items rendered group by group, in sections
 * built only where seen: a table's sections are its body groups, a list's are lists that go on numbering.
 */
function GroupedMarkdown({ grouped }: { grouped: GroupedBlock }) {
  const sections = useGroupSections(grouped.groups);
  if (grouped.kind === "table") {
    const { head } = grouped;
    return (
      <WindowedSections
        sections={sections}
        table={{ head: <MarkdownGroup text={head} part="head" />, columns: grouped.columns, startsOdd: (section) => (section.first * groupSize) % 2 === 1 }}
        renderSection={(section) => section.groups.map((text, index) => <MarkdownGroup key={section.first + index} text={head + text} part="rows" />)}
        estimate={(section) => section.groups.length * groupSize * rowHeight}
        sectionText={(section) => section.groups.map((text) => streamedText(head + text, "chat-rows")).join("\n")}
        copySeparator={"\n"}
        buildsLast
      />
    );
  }
  const List = grouped.ordered ? "ol" : "ul";
  const part = grouped.loose ? "loose-items" : "items";
  return (
    <WindowedSections
      className="markdown-sections"
      sections={sections}
      renderSection={(section, index) => (
        <List
          className={grouped.tasks ? "contains-task-list" : undefined}
          start={grouped.ordered && grouped.start + section.first * groupSize !== 1 ? grouped.start + section.first * groupSize : undefined}
          data-continued={index > 0 || undefined}
          data-continues={index < sections.length - 1 || undefined}
        >
          {section.groups.map((text, offset) => (
            <MarkdownGroup key={section.first + offset} text={text} part={part} />
          ))}
        </List>
      )}
      estimate={(section, width) => estimateMarkdownHeight(section.groups.join(""), width)}
      sectionText={(section) => section.groups.map((text) => streamedText(text, `chat-${part}`)).join("\n")}
      copySeparator={"\n"}
      buildsLast
    />
  );
}

type GroupedBlockReader = ReturnType<typeof createGroupedBlockReader>;

/** The readers of the long tables and lists shown last, by the text each read last: a block shown anew as its
 * answer finishes (its message mounted again, as stored) goes on from where its reader was. */
const recentReaders: { text: string; read: GroupedBlockReader }[] = [];

/** The groups of a block, read only where it grew since it was last read. */
function useGroupedBlock(text: string): GroupedBlock | null {
  const [read] = useState(() => {
    const index = recentReaders.findIndex((entry) => startsWithText(text, entry.text));
    return index >= 0 ? recentReaders.splice(index, 1)[0]!.read : createGroupedBlockReader();
  });
  const grouped = read(text);
  if (grouped) {
    const index = recentReaders.findIndex((entry) => entry.read === read);
    if (index >= 0) recentReaders.splice(index, 1);
    recentReaders.push({ text, read });
    if (recentReaders.length > 4) recentReaders.shift();
  }
  return grouped;
}

/** One block of a streaming answer. A long table or list, which keeps growing while it is the tail, is read
 * only where it grew. */
function ChatMarkdown({ text }: { text: string }) {
  const grouped = useGroupedBlock(text);
  // The tail's view goes on as a finished block, holding the texts it was shown: copies, not views into
  // versions of the answer. (A long table or list is read where it grew, and its groups are copies.)
  return grouped ? <GroupedMarkdown grouped={grouped} /> : <ParsedMarkdownView text={detachedCopy(text)} settings="chat" />;
}

/** One block of a streaming answer: rendered again only when its text changes. */
export const MarkdownBlock = memo(ChatMarkdown, (previous, next) => previous.text === next.text);

/**
 * A finished message: its tree comes from the cache, so mounting it again does not parse it again. Where a
 * deferral is offered, a text not parsed yet shows as it is until the deferral has it parsed and mounted.
 */
const FinishedMarkdown = memo(function FinishedMarkdown({ text }: { text: string }) {
  const deferral = useContext(MarkdownDeferralContext);
  const [deferred] = useState(() => deferral !== null && markdownParser().known(text, "chat") === undefined);
  const [ready, setReady] = useState(false);
  const waiting = deferred && !ready;
  useEffect(() => {
    if (!waiting || !deferral) return;
    return deferral.request(text, () => setReady(true));
  }, [waiting, deferral, text]);
  if (waiting && deferral) return <PlainMarkdown text={text} variant="chat" pending />;
  return <ParsedMarkdownView text={text} settings="chat" />;
});

/** The texts shown streaming last, whose blocks are parsed and kept. */
// By the view that streamed each, the latest text only: a text that grows is remembered without being hashed
// or compared at each delta, which costs as much as the text is long.
const recentlyStreamed: { view: object; content: string }[] = [];
function rememberStreamed(view: object, content: string) {
  const index = recentlyStreamed.findIndex((entry) => entry.view === view);
  if (index >= 0) recentlyStreamed.splice(index, 1);
  recentlyStreamed.push({ view, content });
  if (recentlyStreamed.length > 16) recentlyStreamed.shift();
}
const wasStreamed = (content: string) => recentlyStreamed.some((entry) => entry.content === content);

interface StreamingBlock {
  /** Where the block begins in the content: its key, which the unstable tail shares while it begins there. */
  start: number;
  text: string;
}

/** Finished blocks of a streaming answer shown together: what is built or left out at once. */
interface BlockSection {
  blocks: readonly StreamingBlock[];
}

interface StreamingBlocks {
  /** Sections of finished blocks, built only where seen as a finished answer's are. */
  closed: BlockSection[];
  /** The finished blocks after those, shown with the tail. */
  open: StreamingBlock[];
  /** The content up to the unstable tail: the finished blocks' text. */
  stable: string;
  /** Where the tail's blocks end, read only where it grew. */
  scanTail: (tail: string) => number[];
  /** Whether the content was shown streaming: once finished, its blocks stay until its whole tree is parsed. */
  streamed: boolean;
  /** Whether the content defines footnotes, and how much of it was looked at for one. */
  footnotes: boolean;
  footnotesRead: number;
}

const noBlocks = (): Omit<StreamingBlocks, "streamed"> => ({ closed: [], open: [], stable: "", scanTail: createBlockEndScanner(), footnotes: false, footnotesRead: 0 });

/** A footnote's definition, at a line's start: what only the whole text numbers and lists. Its label is at
 * most a thousand characters long. */
const footnoteDefinition = /^[ \t]*\[\^[^\]\n]{1,999}\]:/;
const footnoteDefinitions = new RegExp(footnoteDefinition.source, "m");

/** Whether the content defines a footnote, looking only where it grew since it was last looked at: the lines
 * begun since, and the start of the line that was still being written. */
function definesFootnotes(state: StreamingBlocks, content: string): boolean {
  if (content.length < state.footnotesRead) state.footnotesRead = 0;
  if (!state.footnotes) {
    const lineStart = content.lastIndexOf("\n", state.footnotesRead - 1) + 1;
    const nextLine = content.indexOf("\n", state.footnotesRead);
    state.footnotes = footnoteDefinition.test(content.slice(lineStart, lineStart + 1_100)) || (nextLine >= 0 && footnoteDefinitions.test(content.slice(nextLine + 1)));
    state.footnotesRead = content.length;
  }
  return state.footnotes;
}

/**
 * Extends the finished blocks to the content's last stable boundary, looking only at the text after the
 * finished blocks (no block is open at a stable boundary, so what came before cannot change where the
 * next one is), and at that only where it grew; a content that no longer extends them (it was replaced)
 * starts over. The tail that was shown becomes a finished block and keeps its elements; when it is a long
 * table or list, it ends at the first new boundary, so that it keeps its groups, and what arrived after it
 * is a block of its own. Once the open blocks hold a section's worth, they are a section of their own.
 */
function advanceBlocks(state: StreamingBlocks, content: string): void {
  if (!startsWithText(content, state.stable)) Object.assign(state, noBlocks());
  const offset = state.stable.length;
  const ends = state.scanTail(content.slice(offset)).map((end) => offset + end);
  if (ends.length === 0) return;
  const [first, last] = [ends[0]!, ends.at(-1)!];
  // Kept until the answer ends: a copy, not a view into this version of the answer.
  const block = (start: number, end: number) => ({ start, text: detachedCopy(content.slice(start, end)) });
  // Every block is one more parse; only a long table or list needs to stay a block of its own.
  const tailGrouped = last > first && groupedBlock(content.slice(offset, first)) !== null;
  state.open = [...state.open, ...(tailGrouped ? [block(offset, first), block(first, last)] : [block(offset, last)])];
  state.stable = content.slice(0, last);
  state.scanTail = createBlockEndScanner();
  if (last - state.open[0]!.start >= streamedSectionLength) {
    state.closed = [...state.closed, { blocks: state.open }];
    state.open = [];
  }
}

const blockSectionText = (section: BlockSection) => section.blocks.map((block) => streamedText(block.text, "chat")).join("\n\n");
const estimateBlockSection = (section: BlockSection, width: number) => estimateMarkdownHeight(section.blocks.map((block) => block.text).join(""), width);
const renderBlockSection = (section: BlockSection) => section.blocks.map((block) => <MarkdownBlock key={block.start} text={block.text} />);

/**
 * A streaming answer's blocks: the finished ones in sections built where seen, the last of them with the tail
 * and always built. Keyed by where each block begins: the tail that becomes a finished block keeps its
 * elements, and only the new tail is built from nothing.
 */
function StreamingMarkdown({ state, content }: { state: StreamingBlocks; content: string }) {
  const open: BlockSection = { blocks: [...state.open, { start: state.stable.length, text: content.slice(state.stable.length) }] };
  if (state.closed.length === 0) return renderBlockSection(open);
  return (
    <WindowedSections
      className="markdown-sections"
      sections={[...state.closed, open]}
      renderSection={renderBlockSection}
      estimate={estimateBlockSection}
      sectionText={blockSectionText}
      buildsLast
    />
  );
}

function MarkdownContentView({
  content,
  streaming = false,
  variant = "chat",
  onOpenReference,
  referenceLabel = asIs,
  imageLabel = asIs,
  copyLabel = "",
  copiedLabel = "",
  documentImageSource = noImage,
  plainNote,
}: MarkdownContentProps) {
  const latest = useRef({ onOpenReference, referenceLabel, imageLabel });
  latest.current = { onOpenReference, referenceLabel, imageLabel };
  // One identity for the life of this content, so memoised blocks never re-render for new callbacks.
  const referenceValue = useMemo<MarkdownReferenceValue>(() => {
    const openReference: OpenReference = (reference) => latest.current.onOpenReference?.(reference);
    return {
      get onOpenReference() {
        return latest.current.onOpenReference ? openReference : undefined;
      },
      referenceLabel: (value) => latest.current.referenceLabel(value),
      imageLabel: (value) => latest.current.imageLabel(value),
    };
  }, []);
  const copyLabels = useMemo(() => ({ copyLabel, copiedLabel }), [copyLabel, copiedLabel]);
  const box = useRef<HTMLDivElement>(null);
  const endKeeping = useEndKeeping(box);
  // Made once, not at every delta: each would make a block scanner only to throw it away.
  const [state] = useState<StreamingBlocks>(() => ({ ...noBlocks(), streamed: false }));
  const parser = markdownParser();
  // A finished answer keeps showing its streamed blocks until its whole tree is at hand, so it never blinks:
  // also where its view is mounted anew as it finishes (the streamed message gives way to the stored one).
  if (streaming) rememberStreamed(state, content);
  // A text past the length bound shows as it is while it streams too: its blocks are not formatted only to
  // give way to the plain text once it is finished.
  const tooLong = variant === "chat" && content.length > markdownLimits.length;
  const finishing = variant === "chat" && !tooLong && !streaming && (state.streamed || wasStreamed(content)) && parser.parsed(content, "chat") === undefined;
  const [finishedCount, finished] = useReducer((count: number) => count + 1, 0);
  useEffect(() => {
    if (!finishing) return;
    return parser.request(content, "chat", () => {
      endKeeping.noteBefore();
      // The whole tree takes the place of every streamed block at once: built in slices that give way to
      // frames and input, as a long answer's tree is large.
      startTransition(finished);
    });
  }, [finishing, parser, content, endKeeping]);
  useLayoutEffect(() => endKeeping.keepAfter(), [endKeeping, finishedCount]);

  if (variant === "document") {
    return (
      <DocumentImageSourceContext.Provider value={documentImageSource}>
        <PlainNoteContext.Provider value={plainNote}>
          <ParsedMarkdownView text={content} settings="document" />
        </PlainNoteContext.Provider>
      </DocumentImageSourceContext.Provider>
    );
  }

  if ((streaming && !tooLong) || finishing) advanceBlocks(state, content);
  else if (state.stable || state.open.length > 0) Object.assign(state, noBlocks());
  state.streamed = streaming || finishing;
  // Footnotes are numbered across the whole text and listed at its end: a text that defines them is shown as
  // its whole tree gives it, its blocks only until that is first at hand.
  const streamedBlocks = (streaming || finishing) && <StreamingMarkdown state={state} content={content} />;
  const shownStreaming = streamedBlocks && definesFootnotes(state, content) ? <ParsedMarkdownView text={content} settings="chat" whilePending={streamedBlocks} growing={streaming} /> : streamedBlocks;

  return (
    <MarkdownReferenceContext.Provider value={referenceValue}>
      <CodeCopyLabelsContext.Provider value={copyLabels}>
        {/* A streaming answer's end is kept in view by what shows it as it grows (a transcript following its
            end): keeping it again as each block's parse arrives would lay the page out twice a delta. */}
        <EndKeepingContext.Provider value={streaming ? null : endKeeping}>
          <PlainNoteContext.Provider value={plainNote}>
            {/* An answer is shown in a transcript that follows its latest answer's end. */}
            <FollowsEndContext.Provider value={true}>
              {/* A finished answer that shows its streamed blocks until its whole tree is parsed is still being
                  updated: its elements are all replaced then. */}
              <div className="message-markdown" ref={box} aria-busy={finishing || undefined}>
                {tooLong ? (
                  <PlainMarkdown text={content} variant="chat" bound="length" />
                ) : shownStreaming ? (
                  shownStreaming
                ) : (
                  <FinishedMarkdown text={content} />
                )}
              </div>
            </FollowsEndContext.Provider>
          </PlainNoteContext.Provider>
        </EndKeepingContext.Provider>
      </CodeCopyLabelsContext.Provider>
    </MarkdownReferenceContext.Provider>
  );
}

export const MarkdownContent = memo(MarkdownContentView);
