// Text whose web addresses and file paths are buttons that open them, shaped so that the engine lays it out
// in linear time.
import { Fragment, type MouseEvent, type ReactNode } from "react";
import { nameHoldsText } from "../dom/nameHoldsText";
import type { Reference } from "./detectReference";
import { markupReferencePattern, referencePattern } from "./referencePatterns";
import { shapedText } from "../textShaping/shapedText";
import "./references.css";
import { splitReferences } from "./splitReferences";

export type OpenReference = (reference: Reference) => void;

export interface ReferenceTextProps {
  content: string;
  /**
   * "prose": text inside rendered markdown, whose links and code spans the renderer handles;
   * "plain": text shown as it is, whose markdown links and code spans are recognised here.
   */
  mode: "plain" | "prose";
  onOpenReference?: OpenReference;
  referenceLabel(value: string): string;
}

export interface ReferenceButtonProps {
  reference: Reference;
  code?: boolean;
  label: string;
  /** The words the button shows. */
  text: string;
  onOpenReference: OpenReference;
  /** What the button shows, when it is more than its words. */
  children?: ReactNode;
}

/** The press stays with the button: a message's own click handlers never see it. */
export function ReferenceButton({ reference, code, label, text, onOpenReference, children = text }: ReferenceButtonProps) {
  const open = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    onOpenReference(reference);
  };
  return (
    <button
      type="button"
      className={code ? "message-content-link message-content-link-code" : "message-content-link"}
      // Labelled by what it opens when that holds the words it shows; otherwise (a link's own words, a line
      // number) named by those words, so that speech control finds it, with what it opens as its description.
      aria-label={nameHoldsText(label, text) ? label : undefined}
      title={label}
      onClick={open}
    >
      {children}
    </button>
  );
}

export function ReferenceText({ content, mode, onOpenReference, referenceLabel }: ReferenceTextProps) {
  if (!onOpenReference) return <>{shapedText(content)}</>;
  const segments = splitReferences(content, mode === "plain" ? markupReferencePattern : referencePattern);
  return (
    <>
      {segments.map((segment, index) =>
        segment.reference ? (
          <ReferenceButton
            key={index}
            reference={segment.reference}
            code={segment.code}
            label={referenceLabel(segment.reference.value)}
            text={segment.text}
            onOpenReference={onOpenReference}
          >
            {shapedText(segment.text)}
          </ReferenceButton>
        ) : (
          <Fragment key={index}>{shapedText(segment.text)}</Fragment>
        ),
      )}
    </>
  );
}

export function PlainReferenceText(props: Omit<ReferenceTextProps, "mode">) {
  return <ReferenceText {...props} mode="plain" />;
}
