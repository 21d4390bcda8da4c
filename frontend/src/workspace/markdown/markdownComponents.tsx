// The element renderers of chat markdown: references become buttons, nothing navigates or loads.
import type { ElementContent } from "hast";
import { Children, createElement, useContext, type ComponentProps, type ReactNode } from "react";
import type { Components, ExtraProps } from "react-markdown";
import { detectReference } from "../references/detectReference";
import { ReferenceButton, ReferenceText } from "../references/ReferenceText";
import { CodeBlock } from "./CodeBlock";
import { DocumentImageSourceContext, MarkdownReferenceContext } from "./markdownContexts";

/** The text of a code element's children, without the line feed that ends every fenced block. */
export function childrenText(children: ReactNode): string {
  const text = Children.toArray(children)
    .filter((child) => typeof child === "string" || typeof child === "number")
    .join("");
  return text.endsWith("\n") ? text.slice(0, -1) : text;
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
  if (!reference || !onOpenReference) return <code>{text}</code>;
  return <ReferenceButton reference={reference} code label={referenceLabel(reference.value)} text={text} onOpenReference={onOpenReference} />;
}

/** The text that a link's syntax tree shows. */
function shownText(nodes: readonly ElementContent[]): string {
  return nodes.map((node) => (node.type === "text" ? node.value : node.type === "element" ? shownText(node.children) : "")).join("");
}

function MarkdownLink({ href, children, node }: { href?: string; children?: ReactNode } & ExtraProps) {
  const { onOpenReference, referenceLabel } = useContext(MarkdownReferenceContext);
  const reference = href ? detectReference(href, true) : null;
  if (!reference || !onOpenReference) return <span>{children}</span>;
  return (
    <ReferenceButton reference={reference} label={referenceLabel(reference.value)} text={shownText(node?.children ?? [])} onOpenReference={onOpenReference}>
      {children}
    </ReferenceButton>
  );
}

function MarkdownImage({ src, alt }: { src?: string | Blob; alt?: string }) {
  const { onOpenReference, referenceLabel, imageLabel } = useContext(MarkdownReferenceContext);
  const reference = typeof src === "string" && src ? detectReference(src, true) : null;
  if (!reference) return alt ? <span>{alt}</span> : null;
  const text = alt || reference.value;
  if (!onOpenReference) return <span>{text}</span>;
  const label = reference.kind === "url" ? imageLabel(reference.value) : referenceLabel(reference.value);
  return <ReferenceButton reference={reference} label={label} text={text} onOpenReference={onOpenReference} />;
}

export const markdownComponents: Components = {
  ...Object.fromEntries(textElements.map((tag) => [tag, textElement(tag)])),
  pre: ({ children }) => <>{children}</>,
  code: MarkdownCode,
  a: MarkdownLink,
  img: MarkdownImage,
};

/** A document's image, loaded only from the address its document allows; any other is an inert link. */
function DocumentImage({ src, alt }: ComponentProps<"img"> & ExtraProps) {
  const imageSource = useContext(DocumentImageSourceContext);
  const source = typeof src === "string" ? src : "";
  const address = source ? imageSource(source) : null;
  if (address) return <img src={address} alt={alt ?? ""} />;
  if (!source) return alt ? <span>{alt}</span> : null;
  return (
    <a className="resource-markdown-image-link" title={source}>
      {alt || source}
    </a>
  );
}

/** The element renderers of documents: the renderer's own elements, but images. */
export const documentMarkdownComponents: Components = { img: DocumentImage };
