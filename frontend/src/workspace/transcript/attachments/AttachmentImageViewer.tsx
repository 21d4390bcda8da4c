// An image attachment at any zoom: fitted at first, zoomed by buttons, Ctrl + wheel or a pinch around a
// point that stays where it is, and panned by dragging.
import { Maximize, Minus, Plus } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { isPannable } from "../../resourcePane/documentViews/imageSizing";
import { useClientSize, type Size } from "../../../foundation/dom/useClientSize";
import {
  anchorAt,
  anchoredScroll,
  canZoomIn,
  canZoomOut,
  clampImageZoom,
  fitImageScale,
  wheelZoomFactor,
  zoomedIn,
  zoomedOut,
  type ZoomAnchor,
} from "./imageZoom";

export interface AttachmentImageViewerProps {
  url: string;
  name: string;
  onError(): void;
}

interface Point {
  x: number;
  y: number;
}

interface Pinch {
  distance: number;
  scale: number;
  imageX: number;
  imageY: number;
}

export function AttachmentImageViewer({ url, name, onError }: AttachmentImageViewerProps) {
  const { t } = useI18n();
  const [viewportElement, setViewportElement] = useState<HTMLDivElement | null>(null);
  const viewport = useClientSize(viewportElement);
  const [natural, setNatural] = useState<Size | null>(null);
  const [manualScale, setManualScale] = useState<number | null>(null);
  const fit = fitImageScale(viewport, natural);
  const scale = manualScale ?? fit;

  // The latest scale set, ahead of the next render, so that fast wheel turns compound.
  const scaleRef = useRef(scale);
  const anchorRef = useRef<ZoomAnchor | null>(null);
  const pointers = useRef(new Map<number, Point>());
  const pinch = useRef<Pinch | null>(null);
  useLayoutEffect(() => {
    scaleRef.current = scale;
  }, [scale]);

  const anchorFor = useCallback(
    (element: HTMLElement, image: Size, viewportX: number, viewportY: number): ZoomAnchor => {
      const pending = anchorRef.current;
      // Not laid out yet: the pending anchor, not the scroll offsets, says where the image is.
      if (pending) {
        return {
          viewportX,
          viewportY,
          imageX: pending.imageX + (viewportX - pending.viewportX) / scaleRef.current,
          imageY: pending.imageY + (viewportY - pending.viewportY) / scaleRef.current,
        };
      }
      return anchorAt(element, image, scaleRef.current, viewportX, viewportY);
    },
    [],
  );

  /** Sets the manual scale (none: fit) keeping the image point under the viewport point where it is. */
  const zoomTo = useCallback(
    (next: number | null, viewportX: number, viewportY: number) => {
      if (!viewportElement || !natural) return;
      const target = next === null ? fitImageScale({ width: viewportElement.clientWidth, height: viewportElement.clientHeight }, natural) : clampImageZoom(next);
      if (target === scaleRef.current) {
        // Nothing moves, so no anchor waits for a layout that will not come.
        setManualScale(next === null ? null : target);
        return;
      }
      anchorRef.current = anchorFor(viewportElement, natural, viewportX, viewportY);
      scaleRef.current = target;
      setManualScale(next === null ? null : target);
    },
    [viewportElement, natural, anchorFor],
  );

  useLayoutEffect(() => {
    const anchor = anchorRef.current;
    if (!anchor || !viewportElement || !natural) return;
    anchorRef.current = null;
    const size = { width: viewportElement.clientWidth, height: viewportElement.clientHeight };
    const { left, top } = anchoredScroll(anchor, size, natural, scale);
    viewportElement.scrollLeft = left;
    viewportElement.scrollTop = top;
  }, [scale, viewportElement, natural]);

  useEffect(() => {
    if (!viewportElement) return;
    // React listens to wheel events passively, and only an active listener can stop the page zooming.
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey || !natural || event.deltaY === 0) return;
      event.preventDefault();
      const rect = viewportElement.getBoundingClientRect();
      const factor = wheelZoomFactor(event.deltaY, event.deltaMode, viewportElement.clientHeight);
      const current = scaleRef.current;
      const target = clampImageZoom(current * factor);
      // A fit outside the limits clamps back inside them: a step that would go against the wheel, or
      // nowhere, changes nothing and keeps the fit.
      if (factor < 1 ? target >= current : target <= current) return;
      zoomTo(target, event.clientX - rect.left, event.clientY - rect.top);
    };
    viewportElement.addEventListener("wheel", onWheel, { passive: false });
    return () => viewportElement.removeEventListener("wheel", onWheel);
  }, [viewportElement, natural, zoomTo]);

  const zoomAtCentre = (next: number | null) => {
    if (viewportElement) zoomTo(next, viewportElement.clientWidth / 2, viewportElement.clientHeight / 2);
  };

  const relative = (point: Point): Point => {
    const rect = viewportElement!.getBoundingClientRect();
    return { x: point.x - rect.left, y: point.y - rect.top };
  };

  const restartPinch = () => {
    const points = [...pointers.current.values()];
    if (points.length !== 2 || !viewportElement || !natural) {
      pinch.current = null;
      return;
    }
    const [a, b] = points as [Point, Point];
    const middle = relative({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
    const anchor = anchorAt(viewportElement, natural, scaleRef.current, middle.x, middle.y);
    pinch.current = { distance: Math.max(1, Math.hypot(a.x - b.x, a.y - b.y)), scale: scaleRef.current, imageX: anchor.imageX, imageY: anchor.imageY };
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    pointers.current.set(event.pointerId, { x: event.clientX, y: event.clientY });
    restartPinch();
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const last = pointers.current.get(event.pointerId);
    if (!last || !viewportElement) return;
    const point = { x: event.clientX, y: event.clientY };
    pointers.current.set(event.pointerId, point);
    const started = pinch.current;
    if (pointers.current.size === 2 && started) {
      const [a, b] = [...pointers.current.values()] as [Point, Point];
      const middle = relative({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
      const next = clampImageZoom((started.scale * Math.max(1, Math.hypot(a.x - b.x, a.y - b.y))) / started.distance);
      anchorRef.current = { viewportX: middle.x, viewportY: middle.y, imageX: started.imageX, imageY: started.imageY };
      scaleRef.current = next;
      setManualScale(next);
    } else if (pointers.current.size === 1) {
      viewportElement.scrollLeft -= point.x - last.x;
      viewportElement.scrollTop -= point.y - last.y;
    }
  };

  const forgetPointer = (event: ReactPointerEvent<HTMLDivElement>) => {
    pointers.current.delete(event.pointerId);
    restartPinch();
  };

  const loaded = natural !== null;
  const shown = natural ? { width: natural.width * scale, height: natural.height * scale } : undefined;
  const stage = shown && viewport ? { width: Math.max(viewport.width, shown.width), height: Math.max(viewport.height, shown.height) } : undefined;

  return (
    <div className="attachment-image-viewer">
      <div className="attachment-preview-toolbar qm-toolbar" role="group" aria-label={t("chat.imageZoom")}>
        <button type="button" aria-label={t("chat.zoomOut")} title={t("chat.zoomOut")} disabled={!loaded || !canZoomOut(scale)} onClick={() => zoomAtCentre(zoomedOut(scale))}>
          <Minus size={16} aria-hidden />
        </button>
        <span className="attachment-preview-zoom-value" aria-live="polite">{`${Math.round(scale * 100)}%`}</span>
        <button type="button" aria-label={t("chat.zoomIn")} title={t("chat.zoomIn")} disabled={!loaded || !canZoomIn(scale)} onClick={() => zoomAtCentre(zoomedIn(scale))}>
          <Plus size={16} aria-hidden />
        </button>
        <button type="button" aria-label={t("chat.fitAttachment")} title={t("chat.fitAttachment")} aria-pressed={manualScale === null} onClick={() => zoomAtCentre(null)}>
          <Maximize size={16} aria-hidden />
        </button>
        <button type="button" className="attachment-actual-size" aria-pressed={manualScale === 1} onClick={() => zoomAtCentre(1)}>
          {t("chat.actualAttachmentSize")}
        </button>
      </div>
      <p className="attachment-image-hint">{t("chat.imageWheelHint")}</p>
      <div
        className="attachment-image-viewport"
        ref={setViewportElement}
        role="group"
        aria-label={name}
        // Once the image overflows, the keyboard scrolls it as the pointer pans it.
        tabIndex={isPannable(shown ?? null, viewport) ? 0 : undefined}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={forgetPointer}
        onPointerCancel={forgetPointer}
        onLostPointerCapture={forgetPointer}
      >
        <div className="attachment-image-stage" style={stage}>
          <img
            src={url}
            alt={name}
            draggable={false}
            style={shown}
            onLoad={(event) => setNatural({ width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })}
            onError={onError}
          />
        </div>
      </div>
    </div>
  );
}
