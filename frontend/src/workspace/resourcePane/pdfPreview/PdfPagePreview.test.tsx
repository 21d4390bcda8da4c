import { act, fireEvent, screen } from "@testing-library/react";
import { renderWithProviders } from "../../../foundation/testing/renderWithProviders";
import { PdfPagePreview } from "./PdfPagePreview";
import { pdfCanvasSize, pdfFitScale, pdfPixelRatio } from "./pdfScale";
import { deferred, type Deferred } from "../../../foundation/testing/deferred";

// PDF.js replaced by a double whose documents, pages and drawings the test settles by hand.
const pdfjs = vi.hoisted(() => ({ getDocument: vi.fn(), GlobalWorkerOptions: { workerSrc: "" } }));
vi.mock("pdfjs-dist/legacy/build/pdf.mjs", () => pdfjs);


interface Drawing {
  page: number;
  done: Deferred<void>;
  cancel: ReturnType<typeof vi.fn>;
}

function loadingTask() {
  const opened = deferred<unknown>();
  return { task: { promise: opened.promise, destroy: vi.fn(async () => {}) }, opened };
}

function fakeDocument(numPages: number, drawings: Drawing[]) {
  return {
    numPages,
    getPage: vi.fn(async (page: number) => ({
      getViewport: ({ scale }: { scale: number }) => ({ width: 600 * scale, height: 800 * scale }),
      render: vi.fn(() => {
        const drawing = { page, done: deferred<void>(), cancel: vi.fn() };
        drawings.push(drawing);
        return { promise: drawing.done.promise, cancel: drawing.cancel };
      }),
    })),
  };
}

const renderPreview = (url: string) => <PdfPagePreview url={url} name="plan.pdf" />;

const position = () => document.querySelector(".mobile-file-preview-toolbar span")?.textContent;

describe("PdfPagePreview", () => {
  beforeEach(() => pdfjs.getDocument.mockReset());

  it("opens the document with credentials and without eval, and draws only onto its canvas", async () => {
    const drawings: Drawing[] = [];
    const { task, opened } = loadingTask();
    pdfjs.getDocument.mockReturnValue(task);
    const { container } = renderWithProviders(renderPreview("http://127.0.0.1:8767/attachments/a/blob"));
    expect(pdfjs.getDocument).toHaveBeenCalledWith(
      expect.objectContaining({ url: "http://127.0.0.1:8767/attachments/a/blob", withCredentials: true, isEvalSupported: false, useWasm: false }),
    );
    expect(pdfjs.GlobalWorkerOptions.workerSrc).toMatch(/legacy\/build\/pdf\.worker\.mjs/);
    await act(async () => opened.resolve(fakeDocument(1, drawings)));
    await act(async () => drawings[0]!.done.resolve());

    expect(position()).toBe("1 / 1");
    expect(screen.getByRole("button", { name: "[[mobile.previousPage]]" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "[[mobile.nextPage]]" })).toBeDisabled();
    expect(screen.queryByRole("status")).toBeNull();
    const preview = container.querySelector(".mobile-pdf-preview")!;
    expect([...preview.children].map((element) => `${element.tagName.toLowerCase()}.${element.className}`)).toEqual(["div.mobile-file-preview-toolbar", "canvas."]);
    expect(preview.querySelector(".textLayer, .annotationLayer, .xfaLayer, iframe")).toBeNull();
    expect(screen.getByRole("img", { name: "plan.pdf" }).tagName).toBe("CANVAS");
  });

  it("shows loading, then pages forward, redrawing each page", async () => {
    const drawings: Drawing[] = [];
    const { task, opened } = loadingTask();
    pdfjs.getDocument.mockReturnValue(task);
    renderWithProviders(renderPreview("u1"));
    expect(screen.getByRole("status")).toHaveTextContent("[[mobile.loadingFiles]]");
    await act(async () => opened.resolve(fakeDocument(2, drawings)));
    const next = screen.getByRole("button", { name: "[[mobile.nextPage]]" });
    expect(next).toBeDisabled();
    await act(async () => drawings[0]!.done.resolve());
    fireEvent.click(next);
    await act(async () => {});
    expect(position()).toBe("2 / 2");
    expect(drawings.map((drawing) => drawing.page)).toEqual([1, 2]);
    await act(async () => drawings[1]!.done.resolve());
    expect(next).toBeDisabled();
    expect(screen.getByRole("button", { name: "[[mobile.previousPage]]" })).toBeEnabled();
  });

  it("discards a drawing under way when the address changes, without an error, and starts on page 1", async () => {
    const drawings: Drawing[] = [];
    const first = loadingTask();
    const second = loadingTask();
    pdfjs.getDocument.mockReturnValueOnce(first.task).mockReturnValueOnce(second.task);
    const { rerender } = renderWithProviders(renderPreview("u1"));
    await act(async () => first.opened.resolve(fakeDocument(3, drawings)));
    await act(async () => drawings[0]!.done.resolve());
    fireEvent.click(screen.getByRole("button", { name: "[[mobile.nextPage]]" }));
    await act(async () => {});
    expect(drawings).toHaveLength(2);

    rerender(renderPreview("u2"));
    expect(drawings[1]!.cancel).toHaveBeenCalled();
    expect(first.task.destroy).toHaveBeenCalled();
    await act(async () => drawings[1]!.done.reject(new Error("Rendering cancelled, page 2")));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent("[[mobile.loadingFiles]]");

    await act(async () => second.opened.resolve(fakeDocument(4, drawings)));
    expect(position()).toBe("1 / 4");
    expect(drawings[2]!.page).toBe(1);
  });

  it("reports a document that will not open, with no toolbar and the canvas hidden", async () => {
    const { task, opened } = loadingTask();
    pdfjs.getDocument.mockReturnValue(task);
    renderWithProviders(renderPreview("u1"));
    await act(async () => opened.reject(new Error("Invalid PDF structure.")));
    expect(screen.getByRole("alert")).toHaveTextContent("[[preview.unableLoadFile]]: Invalid PDF structure.");
    expect(document.querySelector(".mobile-file-preview-toolbar")).toBeNull();
    expect(document.querySelector("canvas")).not.toBeVisible();
  });

  it("keeps the toolbar when a page fails, and tries again on the next page", async () => {
    const drawings: Drawing[] = [];
    const { task, opened } = loadingTask();
    pdfjs.getDocument.mockReturnValue(task);
    renderWithProviders(renderPreview("u1"));
    await act(async () => opened.resolve(fakeDocument(2, drawings)));
    await act(async () => drawings[0]!.done.reject(new Error("Bad page")));
    expect(screen.getByRole("alert")).toHaveTextContent("[[preview.unableLoadFile]]: Bad page");
    fireEvent.click(screen.getByRole("button", { name: "[[mobile.nextPage]]" }));
    await act(async () => {});
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => drawings[1]!.done.resolve());
    expect(position()).toBe("2 / 2");
    expect(document.querySelector("canvas")).toBeVisible();
  });
});

describe("PDF page scale", () => {
  it.each([
    [300, 600, 0.5],
    [2000, 600, 2],
    [600, 600, 1],
  ])("fits a page of %i in %i px at %f", (container, page, scale) => {
    expect(pdfFitScale(container, page)).toBe(scale);
  });

  it.each([
    [3, 2],
    [1.5, 1.5],
    [undefined, 1],
    [0, 1],
  ])("draws at pixel ratio %s as %f", (device, ratio) => {
    expect(pdfPixelRatio(device)).toBe(ratio);
  });

  it("rounds the canvas's pixels up and shows it at the fitted size", () => {
    expect(pdfCanvasSize({ width: 600.2, height: 800.5 }, 2)).toEqual({ pixelWidth: 601, pixelHeight: 801, cssWidth: 300.1, cssHeight: 400.25 });
  });
});
