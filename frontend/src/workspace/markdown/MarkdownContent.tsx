// Markdown of chat messages, rendered block by block while an answer streams, and of documents.
import { memo, useMemo, useRef } from "react";
import Markdown from "react-markdown";
import type { OpenReference } from "../references/ReferenceText";
import { lastStableBlockEnd } from "./blockBoundaries";
import { renderFinishedMarkdown } from "./finishedMarkdown";
import "./markdown.css";
import { CodeCopyLabelsContext, DocumentImageSourceContext, MarkdownReferenceContext, type MarkdownReferenceValue } from "./markdownContexts";
import { chatMarkdownOptions, documentMarkdownOptions } from "./markdownSettings";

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

function ChatMarkdown({ text }: { text: string }) {
  return <Markdown {...chatMarkdownOptions}>{text}</Markdown>;
}

/** One finished block of a streaming answer: parsed once, whatever else changes. */
export const MarkdownBlock = memo(ChatMarkdown, (previous, next) => previous.text === next.text);

/** A finished message: its tree comes from the cache, so mounting it again does not parse it again. */
const FinishedMarkdown = memo(function FinishedMarkdown({ text }: { text: string }) {
  return renderFinishedMarkdown(text);
});

interface StreamingBlocks {
  blocks: string[];
  /** Where the unstable tail begins. */
  offset: number;
}

/**
 * Extends the finished blocks to the content's last stable boundary; a content that no longer extends
 * them (it was replaced) starts over.
 */
function advanceBlocks(state: StreamingBlocks, content: string): void {
  if (state.offset > 0 && !content.startsWith(state.blocks.join(""))) {
    state.blocks = [];
    state.offset = 0;
  }
  const end = lastStableBlockEnd(content);
  if (end > state.offset) {
    state.blocks = [...state.blocks, content.slice(state.offset, end)];
    state.offset = end;
  }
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
  const streamingBlocks = useRef<StreamingBlocks>({ blocks: [], offset: 0 });

  if (variant === "document") {
    return (
      <DocumentImageSourceContext.Provider value={documentImageSource}>
        <Markdown {...documentMarkdownOptions}>{content}</Markdown>
      </DocumentImageSourceContext.Provider>
    );
  }

  const state = streamingBlocks.current;
  if (streaming) advanceBlocks(state, content);
  else Object.assign(state, { blocks: [], offset: 0 });

  return (
    <MarkdownReferenceContext.Provider value={referenceValue}>
      <CodeCopyLabelsContext.Provider value={copyLabels}>
        <div className="message-markdown">
          {streaming ? (
            <>
              {state.blocks.map((block, index) => (
                <MarkdownBlock key={index} text={block} />
              ))}
              <ChatMarkdown key="tail" text={content.slice(state.offset)} />
            </>
          ) : (
            <FinishedMarkdown text={content} />
          )}
        </div>
      </CodeCopyLabelsContext.Provider>
    </MarkdownReferenceContext.Provider>
  );
}

export const MarkdownContent = memo(MarkdownContentView);
