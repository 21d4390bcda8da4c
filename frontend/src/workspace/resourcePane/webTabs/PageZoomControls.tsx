import { RefreshCw, RotateCcw, ZoomIn, ZoomOut } from "lucide-react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { canResetZoom, canZoomIn, canZoomOut, zoomedIn, zoomedOut } from "./pageZoom";

export interface PageZoomControlsProps {
  zoom: number;
  onZoom(zoom: number): void;
  /** HTML file tabs only: reloads the preview. */
  onReload?(): void;
}

export function PageZoomControls({ zoom, onZoom, onReload }: PageZoomControlsProps) {
  const { t } = useI18n();
  const percent = Math.round(zoom * 100);
  return (
    <div className="resource-zoom-controls qm-toolbar" role="group">
      <button type="button" className="resource-action" title={t("preview.zoomOut", { percent })} aria-label={t("preview.zoomOutShort")} disabled={!canZoomOut(zoom)} onClick={() => onZoom(zoomedOut(zoom))}>
        <ZoomOut aria-hidden="true" size={15} />
      </button>
      <button type="button" className="resource-action" title={t("preview.resetZoom")} aria-label={t("preview.resetZoomShort")} disabled={!canResetZoom(zoom)} onClick={() => onZoom(1)}>
        <RotateCcw aria-hidden="true" size={15} />
      </button>
      <button type="button" className="resource-action" title={t("preview.zoomIn", { percent })} aria-label={t("preview.zoomInShort")} disabled={!canZoomIn(zoom)} onClick={() => onZoom(zoomedIn(zoom))}>
        <ZoomIn aria-hidden="true" size={15} />
      </button>
      {onReload && (
        <button type="button" className="resource-action" title={t("preview.reloadPreview")} aria-label={t("preview.reloadPreview")} onClick={onReload}>
          <RefreshCw aria-hidden="true" size={15} />
        </button>
      )}
    </div>
  );
}
