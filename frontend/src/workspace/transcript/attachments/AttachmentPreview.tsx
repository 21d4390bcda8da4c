// The dialog's view of one attachment: the image viewer, a player, a PDF page or the text.
import { lazy, Suspense, useEffect, useState } from "react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { RuntimeClient, type Attachment } from "../../../foundation/runtime";
import { AttachmentImageViewer } from "./AttachmentImageViewer";
import { AttachmentTextView } from "./AttachmentTextView";
import { mediaTypeEssence } from "./mediaTypeEssence";
import { PreviewLoadBoundary } from "./PreviewLoadBoundary";
import { isTextPreviewCandidate } from "./textPreview";
// With the page's own style sheet rather than the preview's module, which then holds script alone.
import "../../resourcePane/pdfPreview/pdfPreview.css";
import { nameInText } from "../../../foundation/i18n/nameInText";

// Its own module with the PDF library, fetched at the first PDF preview.
const PdfPagePreview = lazy(() => import("../../resourcePane/pdfPreview/PdfPagePreview").then((module) => ({ default: module.PdfPagePreview })));

type TextState = { status: "loading" } | { status: "loaded"; text: string } | { status: "failed" };

function useAttachmentText(url: string, wanted: boolean): TextState {
  const [state, setState] = useState<TextState>({ status: "loading" });
  useEffect(() => {
    if (!wanted) return;
    const controller = new AbortController();
    fetch(url, { credentials: "include", signal: controller.signal })
      .then(async (response) => {
        if (!response.ok) throw new Error(String(response.status));
        const text = await response.text();
        if (!controller.signal.aborted) setState({ status: "loaded", text });
      })
      .catch(() => {
        if (!controller.signal.aborted) setState({ status: "failed" });
      });
    return () => controller.abort();
  }, [url, wanted]);
  return state;
}

/** Starts fresh for every attachment: give each its own key. */
export function AttachmentPreview({ attachment }: { attachment: Attachment }) {
  const { t } = useI18n();
  const url = RuntimeClient.attachmentBlobUrl(attachment.id);
  const name = attachment.original_name;
  const mediaType = attachment.media_type;
  const textCandidate = isTextPreviewCandidate(attachment);
  const text = useAttachmentText(url, textCandidate);
  const [mediaFailed, setMediaFailed] = useState(false);
  const fail = () => setMediaFailed(true);

  if (mediaFailed || (textCandidate && text.status === "failed")) {
    return (
      <p className="attachment-preview-message" role="alert">
        {t("chat.attachmentUnavailable", { name: nameInText(name) })}
      </p>
    );
  }
  if (mediaType.startsWith("image/")) return <AttachmentImageViewer url={url} name={name} onError={fail} />;
  if (mediaType.startsWith("audio/")) {
    return (
      <div className="attachment-media-preview">
        <audio controls src={url} aria-label={name} onError={fail} />
      </div>
    );
  }
  if (mediaType.startsWith("video/")) {
    return (
      <div className="attachment-media-preview">
        <video controls src={url} aria-label={name} onError={fail} />
      </div>
    );
  }
  if (mediaTypeEssence(mediaType) === "application/pdf") {
    const loading = (
      <p className="attachment-preview-message" role="status">
        {t("mobile.loading")}
      </p>
    );
    const unavailable = (
      <p className="attachment-preview-message" role="alert">
        {t("chat.attachmentUnavailable", { name: nameInText(name) })}
      </p>
    );
    return (
      <PreviewLoadBoundary fallback={unavailable}>
        <Suspense fallback={loading}>
          <PdfPagePreview url={url} name={name} />
        </Suspense>
      </PreviewLoadBoundary>
    );
  }
  if (textCandidate) {
    if (text.status === "loaded") return <AttachmentTextView text={text.text} />;
    return (
      <p className="attachment-preview-message" role="status">
        {t("mobile.loading")}
      </p>
    );
  }
  return <p className="attachment-preview-message">{t("chat.attachmentFormatUnavailable")}</p>;
}
