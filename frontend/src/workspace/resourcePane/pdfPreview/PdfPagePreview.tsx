// A PDF attachment one page at a time, fitted to the width of its place.
import { ChevronLeft, ChevronRight } from "lucide-react";
import type { PDFDocumentProxy, RenderTask } from "pdfjs-dist";
import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../../foundation/errorMessage";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { openPdfDocument } from "./pdfLibrary";
import { pdfCanvasSize, pdfFitScale, pdfPixelRatio } from "./pdfScale";

export interface PdfPagePreviewProps {
  url: string;
  name: string;
}

export function PdfPagePreview({ url, name }: PdfPagePreviewProps) {
  const { t } = useI18n();
  const containerRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [pdf, setPdf] = useState<PDFDocumentProxy | null>(null);
  const [page, setPage] = useState(1);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [width, setWidth] = useState(320);
  // Raised by every new drawing and by every new document, so a stale drawing neither ends the loading
  // state nor reports its cancellation.
  const drawingRef = useRef(0);
  const renderTaskRef = useRef<RenderTask | null>(null);

  useEffect(() => {
    setLoading(true);
    setError("");
    setPage(1);
    setPdf(null);
    let current = true;
    const task = openPdfDocument(url);
    task.promise.then(
      (opened) => {
        if (current) setPdf(opened);
      },
      (failure: unknown) => {
        if (!current) return;
        setError(errorMessage(failure));
        setLoading(false);
      },
    );
    return () => {
      current = false;
      drawingRef.current += 1;
      renderTaskRef.current?.cancel();
      void task.destroy();
    };
  }, [url]);

  useEffect(() => {
    const element = containerRef.current;
    if (!element) return;
    const measure = () => setWidth(Math.max(1, element.clientWidth));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    if (!pdf) return;
    const drawing = ++drawingRef.current;
    const isCurrent = () => drawingRef.current === drawing;
    setLoading(true);
    setError("");
    void (async () => {
      try {
        const pdfPage = await pdf.getPage(page);
        const canvas = canvasRef.current;
        if (!isCurrent() || !canvas) return;
        const fit = pdfFitScale(width, pdfPage.getViewport({ scale: 1 }).width);
        const ratio = pdfPixelRatio(window.devicePixelRatio);
        const viewport = pdfPage.getViewport({ scale: fit * ratio });
        const size = pdfCanvasSize(viewport, ratio);
        canvas.width = size.pixelWidth;
        canvas.height = size.pixelHeight;
        canvas.style.width = `${size.cssWidth}px`;
        canvas.style.height = `${size.cssHeight}px`;
        const task = pdfPage.render({ canvas, viewport });
        renderTaskRef.current = task;
        await task.promise;
        if (isCurrent()) setLoading(false);
      } catch (failure) {
        if (!isCurrent()) return;
        setError(errorMessage(failure));
        setLoading(false);
      }
    })();
    return () => {
      drawingRef.current += 1;
      renderTaskRef.current?.cancel();
      renderTaskRef.current = null;
    };
  }, [pdf, page, width]);

  return (
    <div className="mobile-pdf-preview" ref={containerRef}>
      {pdf && (
        <div className="mobile-file-preview-toolbar">
          <button type="button" aria-label={t("mobile.previousPage")} title={t("mobile.previousPage")} disabled={page <= 1 || loading} onClick={() => setPage(page - 1)}>
            <ChevronLeft size={16} aria-hidden />
          </button>
          <span className="mobile-pdf-page-position">{`${page} / ${pdf.numPages}`}</span>
          <button
            type="button"
            aria-label={t("mobile.nextPage")}
            title={t("mobile.nextPage")}
            disabled={page >= pdf.numPages || loading}
            onClick={() => setPage(page + 1)}
          >
            <ChevronRight size={16} aria-hidden />
          </button>
        </div>
      )}
      {loading && (
        <p className="mobile-pdf-message" role="status">
          {t("mobile.loadingFiles")}
        </p>
      )}
      {error && (
        <p className="mobile-pdf-message" role="alert">
          {`${t("preview.unableLoadFile")}: ${error}`}
        </p>
      )}
      <canvas ref={canvasRef} role="img" aria-label={name} hidden={error !== ""} />
    </div>
  );
}
