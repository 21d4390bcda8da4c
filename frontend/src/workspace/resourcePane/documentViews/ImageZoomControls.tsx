import { RotateCcw, ZoomIn, ZoomOut } from "lucide-react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { canZoomImageIn, canZoomImageOut, imageZoomPercent, zoomInTarget, zoomOutTarget } from "./imageSizing";

export interface ImageZoomControlsProps {
  fit: boolean;
  zoom: number;
  onZoom(zoom: number): void;
  onFit(): void;
}

export function ImageZoomControls({ fit, zoom, onZoom, onFit }: ImageZoomControlsProps) {
  const { t } = useI18n();
  const percent = imageZoomPercent(fit, zoom);
  return (
    <div className="resource-zoom-controls qm-toolbar" role="group">
      <button
        type="button"
        className="resource-action"
        title={t("preview.zoomOut", { percent })}
        aria-label={t("preview.zoomOutShort")}
        disabled={!canZoomImageOut(fit, zoom)}
        onClick={() => onZoom(zoomOutTarget(fit, zoom))}
      >
        <ZoomOut aria-hidden="true" size={15} />
      </button>
      <button
        type="button"
        className="resource-action"
        title={t("preview.zoomIn", { percent })}
        aria-label={t("preview.zoomInShort")}
        disabled={!canZoomImageIn(fit, zoom)}
        onClick={() => onZoom(zoomInTarget(fit, zoom))}
      >
        <ZoomIn aria-hidden="true" size={15} />
      </button>
      <button type="button" className="resource-action" title={t("preview.fitImage")} aria-label={t("preview.fitImage")} disabled={fit} onClick={onFit}>
        <RotateCcw aria-hidden="true" size={15} />
      </button>
    </div>
  );
}
