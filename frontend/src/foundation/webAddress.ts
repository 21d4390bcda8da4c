// Web addresses that the page hands to the system's browser, and the default page of a new web tab.
import { RuntimeClient } from "./runtime";

/** The page a new web tab opens when the runtime names none: a web search engine's home page. */
export const fallbackWebAddress = "https://duckduckgo.com/";

/** The text as an absolute http or https address, else none. */
export function parseWebAddress(text: string): URL | null {
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:" ? url : null;
  } catch {
    return null;
  }
}

/** True for an absolute http or https address. */
export function isWebAddress(text: string): boolean {
  return parseWebAddress(text) !== null;
}

/**
 * Opens `url` in the system's browser through the runtime. Anything but an http or https address opens
 * nothing: another scheme could start a local program or open a file.
 */
export async function openWebAddress(url: string): Promise<void> {
  if (!isWebAddress(url)) return;
  await RuntimeClient.openExternalUrl(url);
}
