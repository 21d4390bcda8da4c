// PDF.js as this app uses it. Attachments come from anywhere, so the library draws pages onto a canvas
// and nothing else: no text or annotation layers, no forms, no scripting, no WebAssembly (the page's
// policy does not allow compiling it), and a worker that is a file of the app itself. The library's build
// for engines that lag the newest browsers: the system's web view may be older than the library's target.
import { getDocument, GlobalWorkerOptions, type PDFDocumentLoadingTask } from "pdfjs-dist/legacy/build/pdf.mjs";
import workerUrl from "pdfjs-dist/legacy/build/pdf.worker.mjs?url";

GlobalWorkerOptions.workerSrc = workerUrl;

type DocumentInitParameters = Exclude<Parameters<typeof getDocument>[0], string | URL | ArrayBuffer | ArrayLike<number> | undefined>;

export function openPdfDocument(url: string): PDFDocumentLoadingTask {
  // Current releases no longer evaluate generated code at all; the switch stays off for any that would.
  const parameters: DocumentInitParameters & { isEvalSupported: false } = {
    url,
    withCredentials: true,
    isEvalSupported: false,
    useWasm: false,
    enableXfa: false,
    disableWorkerRendering: true,
  };
  return getDocument(parameters);
}
