// A text attachment, shown as its source whatever its type, with its own text size.
import { Minus, Plus, RotateCcw } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../../foundation/i18n/useI18n";

const smallestSize = 75;
const largestSize = 200;
const sizeStep = 25;

export function AttachmentTextView({ text }: { text: string }) {
  const { t } = useI18n();
  const [size, setSize] = useState(100);
  return (
    <div className="attachment-text-view">
      <div className="attachment-preview-toolbar qm-toolbar" role="group" aria-label={t("chat.textZoom")}>
        <button
          type="button"
          aria-label={t("chat.smallerAttachmentText")}
          title={t("chat.smallerAttachmentText")}
          disabled={size <= smallestSize}
          onClick={() => setSize((value) => Math.max(smallestSize, value - sizeStep))}
        >
          <Minus size={16} aria-hidden />
        </button>
        <span className="attachment-preview-zoom-value" aria-live="polite">{`${size}%`}</span>
        <button
          type="button"
          aria-label={t("chat.largerAttachmentText")}
          title={t("chat.largerAttachmentText")}
          disabled={size >= largestSize}
          onClick={() => setSize((value) => Math.min(largestSize, value + sizeStep))}
        >
          <Plus size={16} aria-hidden />
        </button>
        <button type="button" aria-label={t("chat.resetAttachmentText")} title={t("chat.resetAttachmentText")} onClick={() => setSize(100)}>
          <RotateCcw size={16} aria-hidden />
        </button>
      </div>
      <pre className="attachment-text-content" style={{ fontSize: `calc(var(--font-size-code) * ${size / 100})` }}>
        {text}
      </pre>
    </div>
  );
}
