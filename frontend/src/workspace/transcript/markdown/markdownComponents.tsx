// The element renderers of chat markdown: references become buttons, nothing navigates or loads. Text is
// shaped so that the engine lays it out in linear time (textShaping/textShaping.ts).
import type { ElementContent } from "hast";
import { Children, createElement, useContext, type ComponentProps, type ReactNode } from "react";
import type { Components, ExtraProps } from "react-markdown";
import { detectReference } from "../references/detectReference";
import { ReferenceButton, ReferenceText } from "../references/ReferenceText";
import { shapedText } from "../../textShaping/shapedText";
import { CodeBlock } from "./CodeBlock";
import { CodePieceContext, DocumentImageSourceContext, MarkdownReferenceContext } from "./markdownContexts";
import { continuedProperty, continuesProperty, wholeCodeProperty } from "./segmentTree";

/** The text of a code element's children, without the line feed that ends every fenced block. */
export function childrenText(children: ReactNode): string {
  const text = Children.toArray(children)
    .filter((child) => typeof child === "string" || typeof child === "number")
    .join("");
  return text.endsWith("\n") ? text.slice(0, -1) : text;
}

/** The children with each string shaped. */
function shapedChildren(children: ReactNode): ReactNode {
  return Children.map(children, (child) => (typeof child === "string" ? shapedText(child) : child));
}

function ReferenceChildren({ children }: { children?: ReactNode }) {
  const { onOpenReference, referenceLabel } = useContext(MarkdownReferenceContext);
  return Children.map(children, (child) =>
    typeof child === "string" ? (
      <ReferenceText content={child} mode="prose" onOpenReference={onOpenReference} referenceLabel={referenceLabel} />
    ) : (
      <span>{child}</span>
    ),
  );
}

const textElements = ["p", "li", "td", "th", "h1", "h2", "h3", "h4", "h5", "h6", "strong", "em", "del", "blockquote"] as const;

function textElement(tag: (typeof textElements)[number]) {
  return function TextElement({ node: _node, children, ...props }: { children?: ReactNode } & ExtraProps & Record<string, unknown>) {
    return createElement(tag, props, <ReferenceChildren>{children}</ReferenceChildren>);
  };
}

const languageClass = /(?:^|\s)language-([A-Za-z0-9_+-]+)/;

function MarkdownCode({ className, children }: { className?: string; children?: ReactNode }) {
  const { onOpenReference, referenceLabel } = useContext(MarkdownReferenceContext);
  const text = childrenText(children);
  if (className || text.includes("\n")) {
    return <CodeBlock code={text} language={languageClass.exec(className ?? "")?.[1] ?? ""} />;
  }
  const reference = onOpenReference ? detectReference(text, true) : null;
  if (!reference || !onOpenReference) return <code>{shapedText(text)}</code>;
  return (
    <ReferenceButton reference={reference} code label={referenceLabel(reference.value)} text={text} onOpenReference={onOpenReference}>
      {shapedText(text)}
    </ReferenceButton>
  );
}

/**
 * A code block holds no element of its own around its code; one cut into pieces (a very long block, shown
 * a piece at a time) tells its code which piece it is, and the first piece the whole code, for copying.
 */
function MarkdownPre({ children, node }: { children?: ReactNode } & ExtraProps) {
  const properties = node?.properties ?? {};
  const continued = properties[continuedProperty] === true;
  const continues = properties[continuesProperty] === true;
  if (!continued && !continues) return <>{children}</>;
  const wholeCode = typeof properties[wholeCodeProperty] === "string" ? (properties[wholeCodeProperty] as string) : undefined;
  return <CodePieceContext.Provider value={{ continued, continues, wholeCode }}>{children}</CodePieceContext.Provider>;
}

/** The text that a link's syntax tree shows. */
function shownText(nodes: readonly ElementContent[]): string {
  return nodes.map((node) => (node.type === "text" ? node.value : node.type === "element" ? shownText(node.children) : "")).join("");
}

function MarkdownLink({ href, children, node }: { href?: string; children?: ReactNode } & ExtraProps) {
  const { onOpenReference, referenceLabel } = useContext(MarkdownReferenceContext);
  const reference = href ? detectReference(href, true) : null;
  if (!reference || !onOpenReference) return <span>{shapedChildren(children)}</span>;
  return (
    <ReferenceButton reference={reference} label={referenceLabel(reference.value)} text={shownText(node?.children ?? [])} onOpenReference={onOpenReference}>
      {shapedChildren(children)}
    </ReferenceButton>
  );
}

function MarkdownImage({ src, alt }: { src?: string | Blob; alt?: string }) {
  const { onOpenReference, referenceLabel, imageLabel } = useContext(MarkdownReferenceContext);
  const reference = typeof src === "string" && src ? detectReference(src, true) : null;
  if (!reference) return alt ? <span>{shapedText(alt)}</span> : null;
  const text = alt || reference.value;
  if (!onOpenReference) return <span>{shapedText(text)}</span>;
  const label = reference.kind === "url" ? imageLabel(reference.value) : referenceLabel(reference.value);
  return (
    <ReferenceButton reference={reference} label={label} text={text} onOpenReference={onOpenReference}>
      {shapedText(text)}
    </ReferenceButton>
  );
}

/** A table scrolls sideways when it is wider than its box: the keyboard reaches it, to scroll it. */
function MarkdownTable({ node: _node, ...props }: ComponentProps<"table"> & ExtraProps) {
  return <table tabIndex={0} {...props} />;
}

export const markdownComponents: Components = {
  ...Object.fromEntries(textElements.map((tag) => [tag, textElement(tag)])),
  pre: MarkdownPre,
  code: MarkdownCode,
  a: MarkdownLink,
  img: MarkdownImage,
  table: MarkdownTable,
};

/** A document's image, loaded only from the address its document allows; any other is an inert link. */
function DocumentImage({ src, alt }: ComponentProps<"img"> & ExtraProps) {
  const imageSource = useContext(DocumentImageSourceContext);
  const source = typeof src === "string" ? src : "";
  const address = source ? imageSource(source) : null;
  if (address) return <img src={address} alt={alt ?? ""} />;
  if (!source) return alt ? <span>{shapedText(alt)}</span> : null;
  return (
    <a className="resource-markdown-image-link" title={source}>
      {shapedText(alt || source)}
    </a>
  );
}

function shapedElement(tag: string) {
  return function ShapedElement({ node: _node, children, ...props }: { children?: ReactNode } & ExtraProps & Record<string, unknown>) {
    return createElement(tag, props, shapedChildren(children));
  };
}

/** The element renderers of documents: the renderer's own elements with their text shaped, and images. */
export const documentMarkdownComponents: Components = {
  ...Object.fromEntries([...textElements, "a", "code"].map((tag) => [tag, shapedElement(tag)])),
  img: DocumentImage,
  table: MarkdownTable,
};
