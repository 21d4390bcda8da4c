import { render, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { I18nContext, pseudoLocaleValue } from "../../foundation/i18n/i18nContext";
import type { Message } from "../../foundation/runtime";
import { ResourceDocumentView } from "../documentViews/ResourceDocumentView";
import { createInlineMarkdownParser } from "../markdown/inlineMarkdownParser";
import { installMarkdownParser } from "../markdown/markdownParser";
import { MessageView } from "../messages/MessageView";

// A tree the renderer cannot build (no element has such a name), given for one text: what any fault of the
// renderer on some content would be.
const broken = "This **answer** breaks the renderer";
const brokenTree = { type: "root", children: [{ type: "element", tagName: "not an element", properties: {}, children: [{ type: "text", value: "x" }] }] };
beforeEach(() => {
  const inline = createInlineMarkdownParser();
  const parsed = (text: string, settings: Parameters<typeof inline.parsed>[1]) =>
    text === broken ? { kind: "tree" as const, segments: [{ json: JSON.stringify(brokenTree), nodes: 2, characters: 1, blocks: 1, rows: 0, lines: 0, preformatted: 0 }] } : inline.parsed(text, settings);
  installMarkdownParser({ known: parsed, parsed, request: (text, settings, ready) => (ready(parsed(text, settings)!), () => {}) });
  // React reports what a boundary caught; the test expects it.
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  installMarkdownParser(createInlineMarkdownParser());
  vi.restoreAllMocks();
});

const message = (id: string, content: string): Message => ({
  id,
  role: "assistant",
  state: "complete",
  content,
  run_id: "r1",
  created_at: "2025-03-04T05:06:07Z",
  completed_at: "2025-03-04T05:07:08Z",
  attachments: [],
  source: null,
});
const renderView = (element: ReactElement) => render(<I18nContext value={pseudoLocaleValue()}>{element}</I18nContext>);

describe("a part of the page that fails to render", () => {
  it("shows a message's text plainly in its place, and the other messages as they are", () => {
    const { container } = renderView(
      <>
        <MessageView message={message("m1", "A **fine** answer")} />
        <MessageView message={message("m2", broken)} />
        <MessageView message={message("m3", "Another **fine** one")} />
      </>,
    );
    expect(container.querySelector('[data-message-id="m2"]')).toHaveTextContent(broken);
    expect(container.querySelector('[data-message-id="m2"] .message-plain-text')).not.toBeNull();
    expect([...container.querySelectorAll("strong")].map((element) => element.textContent)).toEqual(["fine", "fine"]);
  });

  it("renders the message again once its content changes", () => {
    const { container, rerender } = renderView(<MessageView message={message("m1", broken)} />);
    expect(container.querySelector("strong")).toBeNull();
    rerender(
      <I18nContext value={pseudoLocaleValue()}>
        <MessageView message={message("m1", `${broken}, mended`)} />
      </I18nContext>,
    );
    expect(container.querySelector("strong")).toHaveTextContent("answer");
  });

  it("shows a document's text plainly", () => {
    renderView(
      <ResourceDocumentView
        projectId="p1"
        tab={{ id: "file:project:notes.md", kind: "file", path: "notes.md", name: "notes.md" }}
        content={broken}
        loading={false}
        error={null}
        encoding="utf-8"
        editing={false}
        onContentChange={() => {}}
        onImageZoom={() => {}}
        onOpenExternal={() => {}}
        onWebOpenRequest={() => {}}
      />,
    );
    expect(screen.getByText(broken)).toBeInTheDocument();
    expect(document.querySelector("pre.resource-text")).toHaveTextContent(broken);
  });
});
