// Where the runtime lives and the page facilities the client reaches it with.
import { PRODUCT_CONFIG } from "../productConfig";
import { isInShell } from "../shellBridge";
import { browserEventSource, type EventSourceFactory } from "./streams/eventSource";

export const runtimeBaseUrl = `http://127.0.0.1:${PRODUCT_CONFIG.ports.installedRuntime}`;
export const writeTokenHeader = PRODUCT_CONFIG.runtime.writeTokenHeader;
export const writeMethods: ReadonlySet<string> = new Set(["POST", "PUT", "PATCH", "DELETE"]);
export const cancelTimeoutMs = 8000;
export const runStreamGraceMs = 8000;

/** The origin of a base URL with host 127.0.0.1 replaced by localhost: previews get an origin of their own. */
export function previewOriginOf(baseUrl: string): string {
  const url = new URL(baseUrl);
  if (url.hostname === "127.0.0.1") url.hostname = "localhost";
  return url.origin;
}

export const previewOrigin = previewOriginOf(runtimeBaseUrl);

export interface RuntimeConnection {
  baseUrl: string;
  fetch: typeof fetch;
  openEventSource: EventSourceFactory;
  isInShell: () => boolean;
  /** Receives the settings feedback events; none outside a page. */
  feedbackTarget: () => EventTarget | null;
}

export function defaultConnection(): RuntimeConnection {
  return {
    baseUrl: runtimeBaseUrl,
    // Looked up per call so that a replaced global fetch is the one used.
    fetch: (input, init) => globalThis.fetch(input, init),
    openEventSource: browserEventSource,
    isInShell,
    feedbackTarget: () => (typeof window === "undefined" ? null : window),
  };
}
