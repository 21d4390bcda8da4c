// A project image: contained in the view at first, zoomed by the wheel or the context bar's controls, and
// panned by dragging once it overflows.
import { FileExclamationPoint } from "lucide-react";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { useLatest } from "../../conversationHandlers/useLatest";
import { useClientSize, type Size } from "../../../foundation/dom/useClientSize";
import { drawnImageSize, imageScale, imageZoomPercent, isPannable, wheelZoomRequest } from "./imageSizing";

export interface ResourceImageViewProps {
  src: string;
  alt: string;
  fit: boolean;
  zoom: number;
  unavailableTitle: string;
  unavailableDetail: string;
  onZoomRequest?(zoom: number): void;
}

interface Pan {
  pointerId: number;
  x: number;
  y: number;
  left: number;
  top: number;
}

export function ResourceImageView({ src, alt, fit, zoom, unavailableTitle, unavailableDetail, onZoomRequest }: ResourceImageViewProps) {
  const { t } = useI18n();
  const viewerRef = useRef<HTMLDivElement>(null);
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null);
  const viewport = useClientSize(scrollElement);
  const [loaded, setLoaded] = useState<(Size & { src: string }) | null>(null);
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const [panning, setPanning] = useState(false);
  const pan = useRef<Pan | null>(null);

  const scale = imageScale(fit, zoom);
  const natural = loaded?.src === src ? loaded : null;
  const drawn = drawnImageSize(natural, viewport, scale);
  const pannable = isPannable(drawn, viewport);
  const failed = failedSrc === src;

  // React's wheel listener is passive and could not stop the scrolling.
  const wheel = useLatest({ scale, onZoomRequest });
  useEffect(() => {
    const viewer = viewerRef.current;
    if (!viewer) return;
    const onWheel = (event: WheelEvent) => {
      const { scale: current, onZoomRequest: request } = wheel.current;
      if (!request) return;
      event.preventDefault();
      request(wheelZoomRequest(current, event.deltaY));
    };
    viewer.addEventListener("wheel", onWheel, { passive: false });
    return () => viewer.removeEventListener("wheel", onWheel);
  }, [wheel]);

  const startPan = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !pannable || !scrollElement) return;
    scrollElement.setPointerCapture(event.pointerId);
    pan.current = { pointerId: event.pointerId, x: event.clientX, y: event.clientY, left: scrollElement.scrollLeft, top: scrollElement.scrollTop };
    setPanning(true);
  };
  const movePan = (event: ReactPointerEvent<HTMLDivElement>) => {
    const start = pan.current;
    if (!start || start.pointerId !== event.pointerId || !scrollElement) return;
    event.preventDefault();
    scrollElement.scrollLeft = start.left - (event.clientX - start.x);
    scrollElement.scrollTop = start.top - (event.clientY - start.y);
  };
  const endPan = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (pan.current?.pointerId !== event.pointerId) return;
    if (scrollElement?.hasPointerCapture(event.pointerId)) scrollElement.releasePointerCapture(event.pointerId);
    pan.current = null;
    setPanning(false);
  };

  return (
    <div ref={viewerRef} className={`resource-media resource-image-viewer ${fit ? "fit" : "zoomed"}`}>
      {failed ? (
        <div className="resource-empty" role="status">
          <FileExclamationPoint aria-hidden="true" size={28} />
          <strong>{unavailableTitle}</strong>
          <span className="resource-empty-detail">{unavailableDetail}</span>
        </div>
      ) : (
        <div
          ref={setScrollElement}
          className={`resource-image-scroll${pannable ? " pannable" : ""}${panning ? " panning" : ""}`}
          role="group"
          aria-label={alt}
          // Once the image overflows, the keyboard scrolls it as the pointer pans it.
          tabIndex={pannable ? 0 : undefined}
          onPointerDown={startPan}
          onPointerMove={movePan}
          onPointerUp={endPan}
          onPointerCancel={endPan}
        >
          <div
            className="resource-image-stage"
            style={{
              width: drawn && viewport ? Math.max(viewport.width, drawn.width) : undefined,
              height: drawn && viewport ? Math.max(viewport.height, drawn.height) : undefined,
              ["--image-zoom" as string]: scale,
            }}
          >
            <img
              src={src}
              alt={alt}
              draggable={false}
              width={drawn?.width}
              height={drawn?.height}
              style={drawn ? { width: drawn.width, height: drawn.height } : undefined}
              onLoad={(event) => {
                const image = event.currentTarget;
                setLoaded((old) =>
                  old && old.src === src && old.width === image.naturalWidth && old.height === image.naturalHeight
                    ? old
                    : { src, width: image.naturalWidth, height: image.naturalHeight },
                );
              }}
              onError={() => setFailedSrc(src)}
            />
          </div>
        </div>
      )}
      <span className="resource-image-zoom-badge qm-badge" aria-label={t("preview.imageZoom")}>
        {imageZoomPercent(fit, zoom)}%
      </span>
    </div>
  );
}
