// Markdown of chat messages and of documents. Texts are parsed off the page's thread (markdownParser.ts) into
// trees in segments; the page turns a tree into elements, and a long one segment by segment as it comes into
// view (WindowedSections.tsx). A streaming answer is the one document its text is at each result: the worker
// goes on from the parse of the text before, so its settled blocks are parsed once, and a segment whose tree
// is the same keeps its elements from one result to the next, and as the answer finishes.
import { createContext, memo, startTransition, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { startsWithText } from "../../../foundation/text/startsWithText";
import type { OpenReference } from "../references/ReferenceText";
import "./markdown.css";
import { markdownLimits } from "./markdownBounds";
import { CodeCopyLabelsContext, DocumentImageSourceContext, MarkdownReferenceContext, type MarkdownReferenceValue } from "./markdownContexts";
import { MarkdownDeferralContext } from "./markdownDeferral";
import { markdownParser, type MarkdownParser } from "./markdownParser";
import { MarkdownSegments, useLastingSegments } from "./MarkdownSegments";
import type { MarkdownVariant } from "./markdownSettings";
import type { MarkdownSettingsName, ParsedMarkdown } from "./parsedMarkdown";
import { PlainMarkdown, PlainNoteContext, type PlainNote } from "./PlainMarkdown";
import { isAtEnd, scrollingAncestor } from "./scrollingBox";
import { FollowsEndContext } from "./WindowedSections";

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
function useParsedMarkdown(text: string, settings: MarkdownSettingsName, growing: boolean): ShownMarkdown | undefined {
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
    // A growing text that ends in a block shown plain for a bound it passed shows its growth as it is too,
    // whether asked for or not: it is asked for again only once it has grown by an eighth, not at every delta
    // (a paragraph of a megabyte would be copied to the worker at each one), and once it has stopped growing.
    const plain = shownLast.current;
    if (growing && plain && endsPlainForBound(plain.parsed) && text.length - plain.text.length < plain.text.length / 8 && startsWithText(text, plain.text)) return;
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
  }, [parser, keeping, text, settings, missing, received, growing]);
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

/**
 * The elements of `text` parsed under `settings`. Until its result is known, a text shows as it is (or
 * `whilePending`), or, when it extends a text parsed before, that text's elements with the words after them
 * as they are. A text that is to be shown plain shows as it is, saying why; a text in several segments shows
 * them as sections of which only those in view are built. A segment the same as the one shown before in its
 * place keeps its elements.
 */
function ParsedMarkdownView({
  text,
  settings,
  whilePending,
  growing = false,
  buildsLast = growing,
}: {
  text: string;
  settings: MarkdownSettingsName;
  whilePending?: ReactNode;
  /** A text still growing. */
  growing?: boolean;
  /** Whether the end of its elements is always built: a text that grows, or grew, where it was followed. */
  buildsLast?: boolean;
}) {
  const shown = useParsedMarkdown(text, settings, growing);
  const variant: MarkdownVariant = settings === "document" ? "document" : "chat";
  const segments = useLastingSegments(shown?.parsed.kind === "tree" ? shown.parsed.segments : null);
  if (!shown) return whilePending ?? <PlainMarkdown text={text} variant={variant} pending />;
  const rest = text.slice(shown.text.length);
  const pendingRest = rest && <PlainMarkdown text={rest} variant={variant} pending />;
  const { parsed } = shown;
  return (
    <>
      {parsed.kind === "plain" ? <PlainMarkdown text={shown.text} variant={variant} bound={parsed.bound} /> : <MarkdownSegments segments={segments!} variant={variant} windowed buildsLast={buildsLast} />}
      {pendingRest}
    </>
  );
}

/**
 * An answer's markdown, streaming or finished, one view for both: as the answer finishes, the stored text
 * takes the streamed one's place in the same view, whose segments that are the same keep their elements. A
 * finished answer's tree comes from the cache, so mounting it again does not parse it again; where a deferral
 * is offered, one not parsed yet shows as it is until the deferral has it parsed and mounted.
 */
function AnswerMarkdown({ text, streaming }: { text: string; streaming: boolean }) {
  // An answer that streamed here was followed to its end: its last section stays built as it finishes.
  const streamedHere = useRef(streaming);
  streamedHere.current ||= streaming;
  const deferral = useContext(MarkdownDeferralContext);
  const [deferred] = useState(() => !streaming && deferral !== null && markdownParser().known(text, "chat") === undefined);
  const [ready, setReady] = useState(false);
  const waiting = deferred && !ready;
  useEffect(() => {
    if (!waiting || !deferral) return;
    return deferral.request(text, () => setReady(true));
  }, [waiting, deferral, text]);
  if (waiting && deferral) return <PlainMarkdown text={text} variant="chat" pending />;
  return <ParsedMarkdownView text={text} settings="chat" growing={streaming} buildsLast={streamedHere.current} />;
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
  // A text past the length bound shows as it is while it streams too: its blocks are not formatted only to
  // give way to the plain text once it is finished.
  const tooLong = variant === "chat" && content.length > markdownLimits.length;

  if (variant === "document") {
    return (
      <DocumentImageSourceContext.Provider value={documentImageSource}>
        <PlainNoteContext.Provider value={plainNote}>
          <ParsedMarkdownView text={content} settings="document" />
        </PlainNoteContext.Provider>
      </DocumentImageSourceContext.Provider>
    );
  }

  return (
    <MarkdownReferenceContext.Provider value={referenceValue}>
      <CodeCopyLabelsContext.Provider value={copyLabels}>
        {/* A streaming answer's end is kept in view by what shows it as it grows (a transcript following its
            end): keeping it again as each result arrives would lay the page out twice a delta. */}
        <EndKeepingContext.Provider value={streaming ? null : endKeeping}>
          <PlainNoteContext.Provider value={plainNote}>
            {/* An answer is shown in a transcript that follows its latest answer's end. */}
            <FollowsEndContext.Provider value={true}>
              <div className="message-markdown" ref={box}>
                {tooLong ? <PlainMarkdown text={content} variant="chat" bound="length" /> : <AnswerMarkdown text={content} streaming={streaming} />}
              </div>
            </FollowsEndContext.Provider>
          </PlainNoteContext.Provider>
        </EndKeepingContext.Provider>
      </CodeCopyLabelsContext.Provider>
    </MarkdownReferenceContext.Provider>
  );
}

export const MarkdownContent = memo(MarkdownContentView);
