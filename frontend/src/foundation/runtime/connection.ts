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

/**
 * The address the page builds for a page that the runtime sent on from the preview origin to a site of its own
 * (a project's "p-{project id}" or a local folder's "l-{token}" under the preview host, on the runtime's port):
 * the same target on the preview origin, which leads to that site again. Any other address is kept.
 */
export function sharedPreviewAddress(url: string, baseUrl = runtimeBaseUrl): string {
  let address: URL;
  try {
    address = new URL(url);
  } catch {
    return url;
  }
  const origin = new URL(previewOriginOf(baseUrl));
  if (address.protocol !== origin.protocol || address.port !== origin.port) return url;
  const project = /^\/projects\/([^/]+)\/resources\/preview\//.exec(address.pathname);
  const onProjectSite = project !== null && address.hostname === `p-${project[1]}.${origin.hostname}`;
  const onLocalSite = /^l-[0-9a-f]+\./.test(address.hostname) && address.hostname.endsWith(`.${origin.hostname}`) && address.pathname.startsWith("/local-preview/preview/");
  if (!onProjectSite && !onLocalSite) return url;
  address.hostname = origin.hostname;
  return address.href;
}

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
