import { fireEvent, render, screen } from "@testing-library/react";
import { createInlineMarkdownParser } from "../../transcript/markdown/inlineMarkdownParser";
import { installMarkdownParser } from "../../transcript/markdown/markdownParser";
import { marksPerLetter } from "../../textShaping/textShaping";
import type { ResourceTab } from "../store/resourceStore";
import { ResourceDocumentView, type ResourceDocumentViewProps } from "./ResourceDocumentView";
import { ResourceImageView } from "./ResourceImageView";
import "../../transcript/markdown/testing/parsedInPlace";

// Every render of the rendered markdown, by its text: the markdown is memoised on its props.
const markdownRenders = vi.hoisted(() => [] as string[]);
vi.mock("../../transcript/markdown/MarkdownContent", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../transcript/markdown/MarkdownContent")>();
  const { createElement, memo } = await import("react");
  const Counted = memo(function Counted(props: Parameters<typeof actual.MarkdownContent>[0]) {
    markdownRenders.push(props.content);
    return createElement(actual.MarkdownContent, props);
  });
  return { ...actual, MarkdownContent: Counted };
});

const fileTab = (path: string, fields: Partial<ResourceTab> = {}): ResourceTab => ({ id: `file:project:${path}`, kind: "file", path, name: path.split("/").pop()!, ...fields });

function view(fields: Partial<ResourceDocumentViewProps>) {
  const props: ResourceDocumentViewProps = {
    projectId: "p1",
    tab: null,
    content: "",
    loading: false,
    error: null,
    encoding: "utf-8",
    editing: false,
    onContentChange: vi.fn(),
    onImageZoom: vi.fn(),
    onOpenExternal: vi.fn(),
    onWebOpenRequest: vi.fn(),
    ...fields,
  };
  return { props, ...render(<ResourceDocumentView {...props} />) };
}

describe("ResourceDocumentView", () => {
  it("renders a markdown file's text once while the pane renders again with new handlers (each keystroke elsewhere)", () => {
    markdownRenders.splice(0);
    const content = "| a |\n|---|\n| 1 |";
    const { props, rerender } = view({ tab: fileTab("docs/table.md"), content });
    for (let keystroke = 0; keystroke < 3; keystroke++) {
      rerender(<ResourceDocumentView {...props} tab={{ ...props.tab! }} onContentChange={vi.fn()} onImageZoom={vi.fn()} onOpenExternal={vi.fn()} onWebOpenRequest={vi.fn()} />);
    }
    expect(markdownRenders).toEqual([content]);
    expect(document.querySelector("article.resource-markdown td")).toHaveTextContent("1");
  });

  it.each([
    ["a markdown file", "notes.md"],
    ["a text file", "notes.txt"],
  ])("caps the marks stacked on a letter in %s, as in an answer", (_, path) => {
    const { container } = view({ tab: fileTab(path), content: `a${"\u0301".repeat(50_000)} b` });
    expect(container.textContent).toMatch(/ b$/);
    expect(container.textContent?.match(/\p{M}/gu)?.length).toBe(marksPerLetter);
  });

  it.each([
    ["report.docx", "Open this Office document externally", true],
    ["Makefile", "Preview unavailable for this file type", true],
    ["a.docx", "Open this Office document externally", false],
  ])("offers %s to the system's application: %s", (path, title, external) => {
    const { props } = view({ tab: fileTab(path), showExternalAction: external });
    expect(screen.getByText(title)).toBeInTheDocument();
    const button = screen.queryByRole("button", { name: "Open externally" });
    expect(button !== null).toBe(external);
    if (button) fireEvent.click(button);
    expect(props.onOpenExternal).toHaveBeenCalledTimes(external ? 1 : 0);
  });

  it.each([
    ["a table past the bound of its columns", `|${" h |".repeat(105)}\n|${"---|".repeat(105)}\n`, "Shown as plain text: a table here has more than 104 columns."],
    ["a paragraph past the bound of its markers", `Words ${"*a".repeat(2001)}`, "Shown as plain text: a paragraph here holds more than 2,000 formatting marks."],
    ["a quote past the bound of its lines", "> line\n".repeat(2001), "Shown as plain text: this paragraph, list or quote runs over more than 2,000 lines, each list item's first line counting as three."],
    ["a list within one quoted item, each item's line counting as three", `> - item\n${">   - within\n".repeat(667)}`, "Shown as plain text: this paragraph, list or quote runs over more than 2,000 lines, each list item's first line counting as three."],
  ])("shows a markdown file with %s as its text there, saying which bound it passed, the rest formatted", (_, block, note) => {
    view({ tab: fileTab("docs/wide.md"), content: `# Title\n\n${block}\n\nThe **end**.\n` });
    const article = document.querySelector("article.resource-markdown")!;
    expect(article.querySelector("h1")).toHaveTextContent("Title");
    expect(article.querySelectorAll(".markdown-plain-note")).toHaveLength(1);
    expect(article.querySelector(".markdown-plain-note")).toHaveTextContent(note);
    expect(article.querySelector(".markdown-plain")).toHaveTextContent(block.slice(0, 20).replace(/\s+/g, " ").trim());
    expect(article.querySelector("strong")).toHaveTextContent("end");
  });

  it("says that formatting a markdown file failed where it did, not that the file is too large", () => {
    installMarkdownParser(
      createInlineMarkdownParser(() => {
        throw new Error("the worker failed");
      }),
    );
    try {
      view({ tab: fileTab("docs/notes.md"), content: "# Notes" });
      expect(document.querySelector("article.resource-markdown .markdown-plain-note")).toHaveTextContent("Shown as plain text: formatting failed.");
    } finally {
      installMarkdownParser(createInlineMarkdownParser());
    }
  });

  it.each([
    ["notes.md", false, "gb18030", true],
    ["notes.txt", false, "gb18030", true],
    ["notes.md", true, "gb18030", false],
    ["notes.md", false, "utf-8-sig", false],
  ])("%s (editing %s, %s) shows the encoding note: %s", (path, editing, encoding, note) => {
    view({ tab: fileTab(path), editing, encoding, content: "text" });
    expect(screen.queryByText(`This file is ${encoding}-encoded. Saving keeps the original encoding.`) !== null).toBe(note);
  });

  it("shows the editor with the whole text, without spell checking, and passes every change", () => {
    const { props } = view({ tab: fileTab("docs/notes.md"), editing: true, content: "# Notes" });
    const editor = screen.getByRole("textbox", { name: "Edit notes.md" });
    expect(editor).toHaveValue("# Notes");
    expect(editor).toHaveAttribute("spellcheck", "false");
    fireEvent.change(editor, { target: { value: "# Notes!" } });
    expect(props.onContentChange).toHaveBeenCalledWith("# Notes!");
  });

  it("draws a PDF in a frame named after the tab, on the runtime's blob address", () => {
    view({ tab: fileTab("docs/paper.pdf") });
    expect(document.querySelector("iframe.resource-pdf")).toHaveAttribute("src", "http://127.0.0.1:8767/projects/p1/resources/blob?path=docs%2Fpaper.pdf");
    expect(document.querySelector("iframe.resource-pdf")).toHaveAttribute("title", "paper.pdf");
  });

  it.each([
    ["a path beside the file", "img/a.png", "http://127.0.0.1:8767/projects/p1/resources/blob?path=docs%2Fimg%2Fa.png"],
    ["a path in a parent folder", "../logo.png", "http://127.0.0.1:8767/projects/p1/resources/blob?path=logo.png"],
    ["an encoded name", "img/a%20b%23c.png", "http://127.0.0.1:8767/projects/p1/resources/blob?path=docs%2Fimg%2Fa%20b%23c.png"],
    ["the project's own preview address", "http://localhost:8767/projects/p1/resources/preview/b.png", "http://127.0.0.1:8767/projects/p1/resources/blob?path=b.png"],
    ["a path leaving the project's preview folder", "../../../x.png", null],
    ["another project's preview", "http://localhost:8767/projects/p2/resources/preview/b.png", null],
    ["another project's site", "http://p-p2.localhost:8767/projects/p2/resources/preview/b.png", null],
    ["another local port", "http://127.0.0.1:9999/x.png", null],
    ["the local preview", "/local-preview/preview/etc/hostname", null],
    ["a host without scheme", "//localhost:9999/x.png", null],
    ["inline data", "data:image/png;base64,AAAA", null],
    ["a script address", "javascript:alert(1)", null],
  ])("loads an image at %s only from the project's preview folder, through its blob address", (_, source, address) => {
    view({ tab: fileTab("docs/notes.md"), content: `![chart](${source})` });
    const article = document.querySelector("article.resource-markdown")!;
    if (address === null) {
      expect(article.querySelector("img")).toBeNull();
      expect(article).toHaveTextContent("chart");
      expect(article.querySelector("a[href]")).toBeNull();
    } else {
      expect(article.querySelector("img")).toHaveAttribute("src", address);
    }
  });

  it.each([
    ["a local file", { source: "local" as const }],
    ["an attachment", { source: "attachment" as const, previewUrl: "http://127.0.0.1:8767/attachments/a1/blob" }],
  ])("loads no image of %s", (_, fields) => {
    view({ tab: fileTab("/home/me/notes.md", fields), blobUrl: "http://127.0.0.1:8767/local-preview/blob?path=x", content: "![](img/a.png)" });
    expect(document.querySelector("article.resource-markdown img")).toBeNull();
    expect(document.querySelector("a.resource-markdown-image-link")).toHaveTextContent("img/a.png");
  });

  it("shows a failed load with the runtime's message", () => {
    view({ tab: fileTab("odd.txt"), error: "The file is not UTF-8 text; it can only be previewed, not edited", encoding: null });
    expect(screen.getByText("Unable to load this file")).toBeInTheDocument();
    expect(screen.getByText("The file is not UTF-8 text; it can only be previewed, not edited")).toBeInTheDocument();
  });
});

describe("ResourceImageView", () => {
  afterEach(() => vi.restoreAllMocks());
  const image = (onZoomRequest = vi.fn(), fit = true, zoom = 1) => {
    render(<ResourceImageView src="blob:photo" alt="Photo.JPG" fit={fit} zoom={zoom} unavailableTitle="Gone" unavailableDetail="Really gone" onZoomRequest={onZoomRequest} />);
    return { onZoomRequest, viewer: document.querySelector(".resource-image-viewer")! };
  };

  it.each([
    ["up", { deltaY: -40 }, 1.05],
    ["down", { deltaY: 40 }, 0.95],
    ["sideways only", { deltaX: 40 }, 0.95],
  ])("zooms on a wheel turn %s and keeps the page from scrolling", (_, delta, requested) => {
    const { onZoomRequest, viewer } = image();
    expect(fireEvent.wheel(viewer.querySelector("img")!, delta)).toBe(false);
    expect(onZoomRequest).toHaveBeenCalledWith(requested);
  });

  it("steps from the set zoom, shows it in the badge, and lets the wheel scroll without a zoom handler", () => {
    const { onZoomRequest, viewer } = image(vi.fn(), false, 2);
    fireEvent.wheel(viewer, { deltaY: -1 });
    expect(onZoomRequest).toHaveBeenCalledWith(2.05);
    expect(screen.getByLabelText("Image zoom")).toHaveTextContent("200%");
    expect(viewer).toHaveClass("zoomed");
  });

  it.each([
    ["fitted", true, 1, undefined, "100%"],
    ["zoomed past the view", false, 2, "0", "200%"],
  ])("names its scrolling view by the image, a tab stop once the image overflows, and shows its zoom against the fitted size (%s)", (_, fit, zoom, tabIndex, shown) => {
    // jsdom lays nothing out: the view measures 400 × 300 and the image is 600 × 400.
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("resource-image-scroll") ? 400 : 0;
    });
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("resource-image-scroll") ? 300 : 0;
    });
    image(vi.fn(), fit, zoom);
    const picture = screen.getByRole("img");
    Object.defineProperties(picture, { naturalWidth: { value: 600 }, naturalHeight: { value: 400 } });
    fireEvent.load(picture);
    const view = screen.getByRole("group", { name: "Photo.JPG" });
    expect(view).toHaveClass("resource-image-scroll");
    expect(view.getAttribute("tabindex") ?? undefined).toBe(tabIndex);
    expect(screen.getByLabelText("Image zoom")).toHaveTextContent(shown);
  });

  it("shows the failure state while the failed source stays", () => {
    const view = render(<ResourceImageView src="blob:a" alt="a.png" fit zoom={1} unavailableTitle="Gone" unavailableDetail="Really gone" />);
    fireEvent.error(document.querySelector("img")!);
    expect(screen.getByRole("status")).toHaveTextContent("GoneReally gone");
    view.rerender(<ResourceImageView src="blob:b" alt="b.png" fit zoom={1} unavailableTitle="Gone" unavailableDetail="Really gone" />);
    expect(screen.queryByRole("status")).toBeNull();
    expect(document.querySelector("img")).toHaveAttribute("draggable", "false");
    expect(fireEvent.wheel(document.querySelector(".resource-image-viewer")!, { deltaY: -1 })).toBe(true);
  });
});
