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
