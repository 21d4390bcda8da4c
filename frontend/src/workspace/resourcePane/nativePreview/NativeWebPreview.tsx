// One page of the resource pane shown in a native web view that the shell lays over the container's
// rectangle. The component owns that view's lifetime: it creates, navigates, reloads, lays out and
// closes it, and passes the view's page events back to its owner.
import { FileWarning } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { errorMessage } from "../../../foundation/errorMessage";
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { sharedPreviewAddress } from "../../../foundation/runtime";
import { invoke, listen, type UnlistenFn } from "../../../foundation/shellBridge";
import { useLatest } from "../../conversationHandlers/useLatest";
import { previewWebviewLabel } from "./previewWebviewLabel";
import "./nativePreview.css";

export interface NativeWebPreviewProps {
  tabId: string;
  /** The pane's store key, ":" and the tab id: the source of the label. */
  previewKey: string;
  title: string;
  /** Empty while there is no page yet. */
  url: string;
  active: boolean;
  /** The owner allows the view to be shown now. */
  visible: boolean;
  layoutEpoch: number;
  /** Every change asks for one reload. */
  reloadKey: number;
  zoom: number;
  /** Only for a rendering in a frame, which the desktop build does not have. */
  sandbox: string;
  onWebNavigation(url: string): void;
  onWebOpenRequest(url: string): void;
  onWebTitleChange?(title: string): void;
  onNativeError(message: string): void;
}

interface CreationRecord {
  label: string;
  created: boolean;
}

interface PreviewUrlEvent {
  label: string;
  url: string;
}

interface PreviewTitleEvent {
  label: string;
  title: string;
}

/** The shell's text for a view it no longer has (after a close-all, say): the view is made again. */
const lostViewText = "preview webview is no longer available";
const maxSilentRecreations = 2;

const closeQuietly = (label: string) => {
  void invoke("preview_webview_close", { label }).catch(() => {});
};

export function NativeWebPreview(props: NativeWebPreviewProps) {
  const { previewKey, url, active, visible, layoutEpoch, reloadKey, zoom } = props;
  const { t } = useI18n();
  const label = useMemo(() => previewWebviewLabel(previewKey), [previewKey]);
  const containerRef = useRef<HTMLDivElement>(null);
  const recordRef = useRef<CreationRecord | null>(null);
  const lastUrlRef = useRef(url);
  const lastReloadKeyRef = useRef(reloadKey);
  const recreationsRef = useRef(0);
  const labelRef = useRef(label);
  const [ready, setReady] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  const latest = useLatest({ props, t, reloadKey });

  /** Ready for commands: the record, not only the render flag, so that the first render after a label
   * change never sends to the new label before it exists. */
  const isCreated = (forLabel: string) => recordRef.current?.label === forLabel && recordRef.current.created;

  const commandFailed = useRef((failedLabel: string, failure: unknown, key: TranslationKey) => {
    if (failedLabel !== labelRef.current) return;
    const text = errorMessage(failure);
    if (text.toLowerCase() === lostViewText && recreationsRef.current < maxSilentRecreations) {
      recreationsRef.current += 1;
      recordRef.current = null;
      setReady(false);
      setError(null);
      setGeneration((value) => value + 1);
      return;
    }
    setError(text);
    latest.current.props.onNativeError(latest.current.t(key, { message: text }));
  }).current;

  useLayoutEffect(() => {
    labelRef.current = label;
  }, [label]);

  // Creation.
  useEffect(() => {
    if (url === "") return;
    if (recordRef.current?.label === label) return;
    recordRef.current = { label, created: false };
    setReady(false);
    setError(null);
    const reloadKeyAtStart = latest.current.reloadKey;
    invoke("preview_webview_create", { label, url }).then(
      () => {
        if (recordRef.current?.label !== label) {
          closeQuietly(label);
          return;
        }
        recordRef.current = { label, created: true };
        recreationsRef.current = 0;
        lastUrlRef.current = url;
        lastReloadKeyRef.current = reloadKeyAtStart;
        setReady(true);
      },
      (failure: unknown) => {
        if (recordRef.current?.label !== label) return;
        recordRef.current = null;
        const text = errorMessage(failure);
        setError(text);
        latest.current.props.onNativeError(latest.current.t("preview.nativeStartFailed", { message: text }));
      },
    );
  }, [label, generation, url, latest]);

  // Closing, on a label change and on unmount.
  useEffect(
    () => () => {
      if (recordRef.current?.label !== label) return;
      recordRef.current = null;
      setReady(false);
      closeQuietly(label);
    },
    [label],
  );

  // Page events of this view.
  useEffect(() => {
    let ended = false;
    const unlistens: UnlistenFn[] = [];
    const subscribe = <T extends { label: string }>(event: string, handle: (payload: T) => void) => {
      listen<T>(event, ({ payload }) => {
        if (payload.label === label) handle(payload);
      }).then(
        (unlisten) => (ended ? unlisten() : unlistens.push(unlisten)),
        () => {},
      );
    };
    // A preview that the runtime sent on to a site of its own is named by the address the page builds for it.
    subscribe<PreviewUrlEvent>("preview-webview-navigation", (payload) => {
      const address = sharedPreviewAddress(payload.url);
      lastUrlRef.current = address;
      latest.current.props.onWebNavigation(address);
    });
    subscribe<PreviewUrlEvent>("preview-webview-open-request", (payload) => latest.current.props.onWebOpenRequest(sharedPreviewAddress(payload.url)));
    subscribe<PreviewTitleEvent>("preview-webview-title", (payload) => latest.current.props.onWebTitleChange?.(payload.title));
    return () => {
      ended = true;
      unlistens.forEach((unlisten) => unlisten());
    };
  }, [label, latest]);

  // Navigation.
  useEffect(() => {
    if (!ready || !isCreated(label) || url === "" || url === lastUrlRef.current) return;
    lastUrlRef.current = url;
    invoke("preview_webview_navigate", { label, url }).catch((failure: unknown) => commandFailed(label, failure, "preview.nativeNavigateFailed"));
  }, [label, ready, url, commandFailed]);

  // Reload.
  useEffect(() => {
    if (!ready || !isCreated(label) || reloadKey === lastReloadKeyRef.current) return;
    lastReloadKeyRef.current = reloadKey;
    invoke("preview_webview_reload", { label }).catch((failure: unknown) => commandFailed(label, failure, "preview.nativeReloadFailed"));
  }, [label, ready, reloadKey, commandFailed]);

  // Layout: measured at once on each start, then once per animation frame of any burst of resizes.
  useLayoutEffect(() => {
    const container = containerRef.current;
    if (!ready || !container || !isCreated(label)) return;
    let lastSent: string | null = null;
    let frame = 0;
    const measure = () => {
      const rect = container.getBoundingClientRect();
      const layout = {
        label,
        x: rect.left,
        y: rect.top,
        width: Math.max(rect.width, 1),
        height: Math.max(rect.height, 1),
        visible: visible && rect.width > 0 && rect.height > 0,
        zoom,
        epoch: layoutEpoch,
        viewportHeight: window.innerHeight,
      };
      const text = JSON.stringify(layout);
      if (text === lastSent) return;
      lastSent = text;
      invoke("preview_webview_layout", layout).catch((failure: unknown) => commandFailed(label, failure, "preview.nativeLayoutFailed"));
    };
    const schedule = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure();
      });
    };
    const observer = new ResizeObserver(schedule);
    observer.observe(container);
    window.addEventListener("resize", schedule);
    measure();
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
      window.removeEventListener("resize", schedule);
    };
  }, [layoutEpoch, label, ready, visible, zoom, commandFailed]);

  return (
    <div
      ref={containerRef}
      className={`resource-web resource-native-web${active ? "" : " resource-content-hidden"}`}
      aria-hidden={active ? undefined : true}
      data-preview-label={label}
    >
      {error !== null && (
        <div className="resource-empty">
          <FileWarning aria-hidden="true" size={28} />
          <strong>{t("preview.nativeUnavailable")}</strong>
          <span className="resource-empty-detail">{error}</span>
        </div>
      )}
    </div>
  );
}
