// Markdown of chat messages, rendered block by block while an answer streams, and of documents. Texts are
// parsed off the page's thread (markdownParser.ts) into trees in segments; the page turns a tree into
// elements, and a long one segment by segment as it comes into view (WindowedSections.tsx).
import { createContext, memo, useContext, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type RefObject } from "react";
import type { OpenReference } from "../references/ReferenceText";
import { shapedText } from "../../textShaping/shapedText";
import { stableBlockEnds } from "./blockBoundaries";
import { groupedBlock, type GroupedBlock } from "./groupedBlocks";
import "./markdown.css";
import { markdownLimits, type MarkdownBound } from "./markdownBounds";
import { CodeCopyLabelsContext, DocumentImageSourceContext, MarkdownReferenceContext, type MarkdownReferenceValue } from "./markdownContexts";
import { MarkdownDeferralContext } from "./markdownDeferral";
import { markdownParser } from "./markdownParser";
import { treeElements, type MarkdownVariant } from "./markdownSettings";
import type { MarkdownSegment, MarkdownSettingsName, ParsedMarkdown } from "./parsedMarkdown";
import { PlainText } from "./PlainText";
import { isAtEnd, scrollingAncestor } from "./scrollingBox";
import { WindowedSections } from "./WindowedSections";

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
  /** What says, above a text shown as it is, why it is not formatted: the bound it passed (with that bound's
   * limit), or none when its parsing failed. */
  plainNote?: PlainNote;
}

export type PlainNote = (bound: MarkdownBound | null, limit: number) => string;

const asIs = (value: string) => value;
const noImage = () => null;

// A segment's elements, built once while it is kept: showing it again (scrolled back into view, mounted
// again) builds nothing.
const builtSegments = new WeakMap<MarkdownSegment, Partial<Record<MarkdownVariant, ReturnType<typeof treeElements>>>>();
function segmentElements(segment: MarkdownSegment, variant: MarkdownVariant) {
  let built = builtSegments.get(segment);
  if (!built) builtSegments.set(segment, (built = {}));
  return (built[variant] ??= treeElements(JSON.parse(segment.json), variant));
}

const MarkdownSegmentView = memo(function MarkdownSegmentView({ segment, variant }: { segment: MarkdownSegment; variant: MarkdownVariant }) {
  return segmentElements(segment, variant);
});

/** A segment's guessed height before it is first shown: its prose, table rows and lines of code. */
function estimateSegment(segment: MarkdownSegment, width: number): number {
  const proseLines = Math.ceil(((segment.characters - segment.preformatted) * 7.2) / Math.max(240, width));
  return proseLines * 24.75 + segment.blocks * 12 + segment.rows * 36 + (segment.lines + (segment.preformatted > 0 ? 1 : 0)) * 21;
}

/**
 * Keeps a view that shows its end there when a parsed text arrives and grows the content: whether it is at
 * its end is read as the text arrives, and it is put back at once after the change, before anything could
 * read the grown content as the view moved away from its end (a transcript following its latest answer).
 */
interface EndKeeping {
  noteBefore(): void;
  keepAfter(): void;
}

const EndKeepingContext = createContext<EndKeeping | null>(null);

function useEndKeeping(content: RefObject<HTMLElement | null>): EndKeeping {
  return useMemo(() => {
    let box: HTMLElement | null | undefined;
    let wasAtEnd = false;
    const scroller = () => (box ??= content.current ? scrollingAncestor(content.current) : undefined);
    return {
      noteBefore() {
        const found = scroller();
        wasAtEnd = found ? isAtEnd(found) : false;
      },
      keepAfter() {
        const found = scroller();
        if (wasAtEnd && found && !isAtEnd(found)) found.scrollTop = found.scrollHeight;
        wasAtEnd = false;
      },
    };
  }, [content]);
}

/** A text's result, and the text it is the result of. */
interface ShownMarkdown {
  text: string;
  parsed: ParsedMarkdown;
}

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
  useEffect(() => {
    if (!missing) return;
    const texts = asked.current;
    if (texts.at(-1) !== text) texts.push(text);
    if (texts.length > rememberedAsks) texts.shift();
    return parser.request(text, settings, (parsed) => {
      keeping?.noteBefore();
      receive({ text, settings, parsed });
    });
  }, [parser, keeping, text, settings, missing]);
  const shownLast = useRef<ShownMarkdown | undefined>(undefined);
  if (now) {
    shownLast.current = { text, parsed: now };
  } else {
    let longest = shownLast.current && text.startsWith(shownLast.current.text) ? shownLast.current.text.length : -1;
    for (const earlier of asked.current) {
      if (earlier.length <= longest || !text.startsWith(earlier)) continue;
      const parsed = parser.known(earlier, settings);
      if (!parsed) continue;
      shownLast.current = { text: earlier, parsed };
      longest = earlier.length;
    }
  }
  const shown = now ? shownLast.current : shownLast.current && text.startsWith(shownLast.current.text) ? shownLast.current : undefined;
  useLayoutEffect(() => keeping?.keepAfter(), [keeping, shown]);
  return shown;
}

/** A part of a grouped table or list that is shown as plain text: while it is parsed, or for good. */
function plainPart(settings: MarkdownSettingsName, text: string, pending: boolean) {
  const shown = shapedText(text);
  const busy = pending || undefined;
  if (settings === "chat-rows") return <tr aria-busy={busy}><td colSpan={99}>{shown}</td></tr>;
  if (settings === "chat-items") return <li aria-busy={busy}>{shown}</li>;
  return <thead aria-busy={busy}><tr><th>{shown}</th></tr></thead>;
}

/** What says why a text is shown as it is. */
const PlainNoteContext = createContext<PlainNote | undefined>(undefined);

/**
 * A markdown text shown as it is. Shown the same way while it is parsed (`pending`: its words show at once,
 * without a note, and its references become buttons once it is formatted, so that a view mounted in a
 * frame of fast scrolling costs no more than its words) and once it is known to stay plain (`bound`, with
 * the note saying why; in chat its references are buttons), so that the one gives way to the other in place.
 */
function PlainMarkdown({ text, variant, pending = false, bound = null }: { text: string; variant: MarkdownVariant; pending?: boolean; bound?: MarkdownBound | null }) {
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

/**
 * The elements of `text` parsed under `settings`. Until its result is known, a text shows as it is, or, when
 * it extends a text parsed before, that text's elements with the words after them as they are. A text that
 * is to be shown plain shows as it is, saying why; a text in several segments shows them as sections of
 * which only those in view are built (`windowed`), or all of them (the parts of a table or list).
 */
function ParsedMarkdownView({ text, settings, windowed = true }: { text: string; settings: MarkdownSettingsName; windowed?: boolean }) {
  const shown = useParsedMarkdown(text, settings);
  const variant: MarkdownVariant = settings === "document" ? "document" : "chat";
  const whole = settings === "chat" || settings === "document";
  if (!shown || (!whole && settings === "chat-head" && shown.text !== text)) {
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
  const { segments } = parsed;
  if (segments.length === 1 || !windowed) {
    return (
      <>
        {segments.map((segment, index) => (
          <MarkdownSegmentView key={index} segment={segment} variant={variant} />
        ))}
        {pendingRest}
      </>
    );
  }
  return (
    <>
      <WindowedSections
        className="markdown-sections"
        sections={segments}
        estimate={estimateSegment}
        renderSection={(segment) => <MarkdownSegmentView segment={segment} variant={variant} />}
      />
      {pendingRest}
    </>
  );
}

type MarkdownPart = "head" | "rows" | "items";

/** One group of a long table or list: rendered again only when its text changes. */
const MarkdownGroup = memo(
  function MarkdownGroup({ text, part }: { text: string; part: MarkdownPart }) {
    return <ParsedMarkdownView text={text} settings={`chat-${part}`} windowed={false} />;
  },
  (previous, next) => previous.text === next.text && previous.part === next.part,
);

/** A long table or list as the one element it is, its rows or items rendered group by group. */
function GroupedMarkdown({ grouped }: { grouped: GroupedBlock }) {
  if (grouped.kind === "table") {
    return (
      <table>
        <MarkdownGroup text={grouped.head} part="head" />
        <tbody>
          {grouped.groups.map((text, index) => (
            <MarkdownGroup key={index} text={grouped.head + text} part="rows" />
          ))}
        </tbody>
      </table>
    );
  }
  const items = grouped.groups.map((text, index) => <MarkdownGroup key={index} text={text} part="items" />);
  return grouped.ordered ? <ol start={grouped.start === 1 ? undefined : grouped.start}>{items}</ol> : <ul>{items}</ul>;
}

function ChatMarkdown({ text }: { text: string }) {
  const grouped = groupedBlock(text);
  return grouped ? <GroupedMarkdown grouped={grouped} /> : <ParsedMarkdownView text={text} settings="chat" />;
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
const recentlyStreamed = new Set<string>();
function rememberStreamed(content: string) {
  recentlyStreamed.delete(content);
  recentlyStreamed.add(content);
  if (recentlyStreamed.size > 16) recentlyStreamed.delete(recentlyStreamed.values().next().value!);
}

interface StreamingBlock {
  /** Where the block begins in the content: its key, which the unstable tail shares while it begins there. */
  start: number;
  text: string;
}

interface StreamingBlocks {
  blocks: StreamingBlock[];
  /** The content up to the unstable tail: the finished blocks' text. */
  stable: string;
  /** Whether the content was shown streaming: once finished, its blocks stay until its whole tree is parsed. */
  streamed: boolean;
}

/**
 * Extends the finished blocks to the content's last stable boundary, looking only at the text after the
 * finished blocks (no block is open at a stable boundary, so what came before cannot change where the
 * next one is); a content that no longer extends them (it was replaced) starts over. The tail that was
 * shown becomes a finished block and keeps its elements; when it is a long table or list, it ends at
 * the first new boundary, so that it keeps its groups, and what arrived after it is a block of its own.
 */
function advanceBlocks(state: StreamingBlocks, content: string): void {
  if (!content.startsWith(state.stable)) {
    state.blocks = [];
    state.stable = "";
  }
  const offset = state.stable.length;
  const ends = stableBlockEnds(content.slice(offset)).map((end) => offset + end);
  if (ends.length === 0) return;
  const [first, last] = [ends[0]!, ends.at(-1)!];
  const block = (start: number, end: number) => ({ start, text: content.slice(start, end) });
  // Every block is one more parse; only a long table or list needs to stay a block of its own.
  const tailGrouped = last > first && groupedBlock(content.slice(offset, first)) !== null;
  state.blocks = [...state.blocks, ...(tailGrouped ? [block(offset, first), block(first, last)] : [block(offset, last)])];
  state.stable = content.slice(0, last);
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
  const streamingBlocks = useRef<StreamingBlocks>({ blocks: [], stable: "", streamed: false });
  const state = streamingBlocks.current;
  const parser = markdownParser();
  // A finished answer keeps showing its streamed blocks until its whole tree is at hand, so it never blinks:
  // also where its view is mounted anew as it finishes (the streamed message gives way to the stored one).
  if (streaming) rememberStreamed(content);
  // A text past the length bound shows as it is while it streams too: its blocks are not formatted only to
  // give way to the plain text once it is finished.
  const tooLong = variant === "chat" && content.length > markdownLimits.length;
  const finishing = variant === "chat" && !tooLong && !streaming && (state.streamed || recentlyStreamed.has(content)) && parser.parsed(content, "chat") === undefined;
  const [finishedCount, finished] = useReducer((count: number) => count + 1, 0);
  useEffect(() => {
    if (!finishing) return;
    return parser.request(content, "chat", () => {
      endKeeping.noteBefore();
      finished();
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
  else Object.assign(state, { blocks: [], stable: "" });
  state.streamed = streaming || finishing;

  return (
    <MarkdownReferenceContext.Provider value={referenceValue}>
      <CodeCopyLabelsContext.Provider value={copyLabels}>
        <EndKeepingContext.Provider value={endKeeping}>
          <PlainNoteContext.Provider value={plainNote}>
            <div className="message-markdown" ref={box}>
              {tooLong ? (
                <PlainMarkdown text={content} variant="chat" bound="length" />
              ) : streaming || finishing ? (
                // One list keyed by where each block begins: the tail that becomes a finished block keeps its
                // elements, and only the new tail is built from nothing.
                [...state.blocks, { start: state.stable.length, text: content.slice(state.stable.length) }].map((block) => (
                  <MarkdownBlock key={block.start} text={block.text} />
                ))
              ) : (
                <FinishedMarkdown text={content} />
              )}
            </div>
          </PlainNoteContext.Provider>
        </EndKeepingContext.Provider>
      </CodeCopyLabelsContext.Provider>
    </MarkdownReferenceContext.Provider>
  );
}

export const MarkdownContent = memo(MarkdownContentView);
