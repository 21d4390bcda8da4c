// What the markdown element renderers need from their `MarkdownContent`.
import { createContext } from "react";
import type { OpenReference } from "../references/ReferenceText";

export interface MarkdownReferenceValue {
  onOpenReference: OpenReference | undefined;
  referenceLabel(value: string): string;
  imageLabel(value: string): string;
}

export const MarkdownReferenceContext = createContext<MarkdownReferenceValue>({
  onOpenReference: undefined,
  referenceLabel: (value) => value,
  imageLabel: (value) => value,
});

export interface CodeCopyLabels {
  copyLabel: string;
  copiedLabel: string;
}

export const CodeCopyLabelsContext = createContext<CodeCopyLabels>({ copyLabel: "", copiedLabel: "" });

/**
 * The address a document's image loads from, or none: an image without one is shown as an inert
 * link. Documents outside a project load no image.
 */
export const DocumentImageSourceContext = createContext<(source: string) => string | null>(() => null);

/** Which piece of a code block cut into pieces its code is; the first piece also holds the whole code. */
export interface CodePiece {
  continued: boolean;
  continues: boolean;
  wholeCode?: string;
}

export const CodePieceContext = createContext<CodePiece>({ continued: false, continues: false });
