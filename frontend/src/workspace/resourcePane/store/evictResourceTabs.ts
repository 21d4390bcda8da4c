// Keeps a store within its tab and text limits by dropping the oldest tabs the user cannot lose work in.
import { prunePerTabMaps, type ResourceStore, type ResourceText } from "./resourceStore";

export const maxResourceTabs = 32;
export const maxCachedTextBytes = 16 * 1024 * 1024;

/** Text counted at 2 bytes per UTF-16 code unit. */
function textBytes(text: ResourceText | undefined): number {
  return text ? text.content.length * 2 : 0;
}

export function evictResourceTabs(store: ResourceStore): ResourceStore {
  const tabs = [...store.tabs];
  const contents = new Map(store.contents);
  let bytes = 0;
  for (const text of contents.values()) bytes += textBytes(text);
  let index = 0;
  while (index < tabs.length) {
    if (tabs.length <= maxResourceTabs && bytes <= maxCachedTextBytes) break;
    const tab = tabs[index]!;
    const dirty = tab.kind === "file" && contents.get(tab.path)?.dirty === true;
    if (tab.id === store.activeId || dirty) {
      index += 1;
      continue;
    }
    tabs.splice(index, 1);
    if (tab.kind === "file" && !tabs.some((other) => other.kind === "file" && other.path === tab.path)) {
      bytes -= textBytes(contents.get(tab.path));
      contents.delete(tab.path);
    }
  }
  const unchanged = tabs.length === store.tabs.length;
  const ids = new Set(tabs.map((tab) => tab.id));
  return prunePerTabMaps(unchanged ? store : { ...store, tabs, contents }, (id) => ids.has(id));
}
