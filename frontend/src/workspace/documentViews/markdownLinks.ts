// Links in a rendered document never navigate the page: web addresses open as web tabs, anything else
// does nothing.
import type { MouseEvent } from "react";
import { normalizeWebUrl } from "../webTabs/webAddress";

/** For the capture phase of the document's clicks, so the link never reacts first. */
export function handleDocumentLinkClick(event: MouseEvent, onWebOpenRequest: (url: string) => void): void {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
  const target = event.target;
  if (!(target instanceof Element)) return;
  const link = target.closest("a[href]");
  if (!link) return;
  event.preventDefault();
  const address = normalizeWebUrl(link instanceof HTMLAnchorElement ? link.href : (link.getAttribute("href") ?? ""));
  if (address !== null) onWebOpenRequest(address);
}
