// Links in a rendered document never navigate the page: web addresses open as web tabs, anything else
// does nothing.
import type { MouseEvent } from "react";
import { normalizeWebUrl } from "../webTabs/webAddress";

/**
 * For the capture phase of the document's clicks and auxiliary clicks, so the link never reacts first.
 * Whatever the button or keys, the link's own navigation is suppressed: a new window or tab of a
 * link in the application's page would load the application page again. Only a plain primary
 * click opens a web address.
 */
export function handleDocumentLinkClick(event: MouseEvent, onWebOpenRequest: (url: string) => void): void {
  if (event.defaultPrevented) return;
  const target = event.target;
  if (!(target instanceof Element)) return;
  const link = target.closest("a[href]");
  if (!link) return;
  event.preventDefault();
  if (event.type !== "click" || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
  const address = normalizeWebUrl(link instanceof HTMLAnchorElement ? link.href : (link.getAttribute("href") ?? ""));
  if (address !== null) onWebOpenRequest(address);
}
