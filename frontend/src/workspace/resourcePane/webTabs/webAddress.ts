// Web addresses of web tabs: only absolute http and https addresses are ever shown or opened.
import { parseWebAddress } from "../../../foundation/webAddress";

const parseWebUrl = (text: string) => parseWebAddress(text.trim());

/** The canonical text of an absolute http or https address, else none. */
export function normalizeWebUrl(text: string): string | null {
  return parseWebUrl(text)?.href ?? null;
}

/** What the address bar shows: the origin alone for a bare host, else the canonical text; a text that is
 * no address stays as it is. */
export function webAddressDraft(text: string): string {
  const url = parseWebUrl(text);
  if (!url) return text;
  return url.pathname === "/" && url.search === "" && url.hash === "" ? url.origin : url.href;
}

/** The host name without the port, or none (the caller shows the generic name). */
export function webTabHost(text: string): string | null {
  try {
    return new URL(text.trim()).hostname || null;
  } catch {
    return null;
  }
}
