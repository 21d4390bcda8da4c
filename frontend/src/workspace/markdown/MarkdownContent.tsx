// Markdown of chat messages, rendered block by block while an answer streams, and of documents.
import { memo, useContext, useEffect, useMemo, useRef, useState } from "react";
import Markdown from "react-markdown";
import type { OpenReference } from "../references/ReferenceText";
import { stableBlockEnds } from "./blockBoundaries";
import { hasFinishedMarkdown, renderFinishedMarkdown } from "./finishedMarkdown";
import { groupedBlock, type GroupedBlock } from "./groupedBlocks";
import "./markdown.css";
import { CodeCopyLabelsContext, DocumentImageSourceContext, MarkdownReferenceContext, type MarkdownReferenceValue } from "./markdownContexts";
import { MarkdownDeferralContext } from "./markdownDeferral";
import { chatMarkdownOptions, chatPartOptions, documentMarkdownOptions, type MarkdownPart } from "./markdownSettings";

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
}

const asIs = (value: string) => value;
const noImage = () => null;

/** One group of a long table or list: rendered again only when its text changes. */
const MarkdownGroup = memo(
  function MarkdownGroup({ text, part }: { text: string; part: MarkdownPart }) {
    return <Markdown {...chatPartOptions[part]}>{text}</Markdown>;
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
  return grouped ? <GroupedMarkdown grouped={grouped} /> : <Markdown {...chatMarkdownOptions}>{text}</Markdown>;
}

/** One block of a streaming answer: rendered again only when its text changes. */
export const MarkdownBlock = memo(ChatMarkdown, (previous, next) => previous.text === next.text);

/**
 * A finished message: its tree comes from the cache, so mounting it again does not parse it again. Where a
 * deferral is offered, a text not parsed yet shows a placeholder until the deferral has parsed it.
 */
const FinishedMarkdown = memo(function FinishedMarkdown({ text }: { text: string }) {
  const deferral = useContext(MarkdownDeferralContext);
  const [deferred] = useState(() => deferral !== null && !hasFinishedMarkdown(text));
  const [ready, setReady] = useState(false);
  const waiting = deferred && !ready;
  useEffect(() => {
    if (!waiting || !deferral) return;
    return deferral.request(text, () => setReady(true));
  }, [waiting, deferral, text]);
  if (waiting && deferral) return <div className="message-markdown-pending" aria-busy="true" style={{ height: deferral.placeholderHeight(text) }} />;
  return renderFinishedMarkdown(text);
});

interface StreamingBlock {
  /** Where the block begins in the content: its key, which the unstable tail shares while it begins there. */
  start: number;
  text: string;
}

interface StreamingBlocks {
  blocks: StreamingBlock[];
  /** The content up to the unstable tail: the finished blocks' text. */
  stable: string;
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
  const streamingBlocks = useRef<StreamingBlocks>({ blocks: [], stable: "" });

  if (variant === "document") {
    return (
      <DocumentImageSourceContext.Provider value={documentImageSource}>
        <Markdown {...documentMarkdownOptions}>{content}</Markdown>
      </DocumentImageSourceContext.Provider>
    );
  }

  const state = streamingBlocks.current;
  if (streaming) advanceBlocks(state, content);
  else Object.assign(state, { blocks: [], stable: "" });

  return (
    <MarkdownReferenceContext.Provider value={referenceValue}>
      <CodeCopyLabelsContext.Provider value={copyLabels}>
        <div className="message-markdown">
          {streaming ? (
            // One list keyed by where each block begins: the tail that becomes a finished block keeps its
            // elements, and only the new tail is built from nothing.
            [...state.blocks, { start: state.stable.length, text: content.slice(state.stable.length) }].map((block) => (
              <MarkdownBlock key={block.start} text={block.text} />
            ))
          ) : (
            <FinishedMarkdown text={content} />
          )}
        </div>
      </CodeCopyLabelsContext.Provider>
    </MarkdownReferenceContext.Provider>
  );
}

export const MarkdownContent = memo(MarkdownContentView);
