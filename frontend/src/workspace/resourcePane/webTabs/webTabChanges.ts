// The store changes of web tabs: opening, the address bar, and the page's own navigation and title.
import { activeTab, type ResourceStore, withEntry } from "../store/resourceStore";
import { normalizeWebUrl, webAddressDraft, webTabHost } from "./webAddress";

/** The address a web tab opens with: normalised, else (forced only) the trimmed text as it is. */
export function webTabAddress(text: string, forced: boolean): string | null {
  return normalizeWebUrl(text) ?? (forced ? text.trim() : null);
}

export function withNewWebTab(store: ResourceStore, id: string, address: string, genericName: string): ResourceStore {
  return {
    ...store,
    tabs: [...store.tabs, { id, kind: "web", path: "", name: webTabHost(address) ?? genericName, url: address }],
    activeId: id,
    editing: false,
    webExplorerVisible: false,
    webDrafts: withEntry(store.webDrafts, id, webAddressDraft(address)),
  };
}

/** A change of one web tab that still exists; the store stays as it was otherwise. */
function changeWebTab(store: ResourceStore, tabId: string, change: (tab: ResourceStore["tabs"][number]) => ResourceStore["tabs"][number] | null): ResourceStore {
  const tab = store.tabs.find((candidate) => candidate.id === tabId);
  if (!tab || tab.kind !== "web") return store;
  const changed = change(tab);
  if (!changed) return store;
  return { ...store, tabs: store.tabs.map((candidate) => (candidate.id === tabId ? changed : candidate)) };
}

/** The page finished loading `url`: address, name and address bar follow it. */
export function withWebNavigation(store: ResourceStore, tabId: string, url: string, genericName: string): ResourceStore {
  const normalized = normalizeWebUrl(url);
  if (!normalized) return store;
  const changed = changeWebTab(store, tabId, (tab) =>
    tab.url === normalized ? null : { ...tab, url: normalized, name: webTabHost(normalized) ?? genericName },
  );
  return changed === store ? store : { ...changed, webDrafts: withEntry(changed.webDrafts, tabId, webAddressDraft(normalized)) };
}

export function withWebTitle(store: ResourceStore, tabId: string, title: string): ResourceStore {
  const name = title.trim();
  if (name === "") return store;
  return changeWebTab(store, tabId, (tab) => (tab.name === name ? null : { ...tab, name }));
}

/** The address bar's text: the draft, else the URL, else empty. */
export function addressBarText(store: ResourceStore, tabId: string): string {
  return store.webDrafts.get(tabId) ?? store.tabs.find((tab) => tab.id === tabId)?.url ?? "";
}

/** Submitting the address bar: none when the text is no complete address (the caller says so). */
export function withSubmittedAddress(store: ResourceStore, tabId: string, genericName: string): ResourceStore | null {
  const normalized = normalizeWebUrl(addressBarText(store, tabId));
  if (!normalized) return null;
  const changed = changeWebTab(store, tabId, (tab) => ({ ...tab, url: normalized, name: webTabHost(normalized) ?? genericName }));
  return { ...changed, webDrafts: withEntry(changed.webDrafts, tabId, webAddressDraft(normalized)) };
}

export function withReload(store: ResourceStore, tabId: string): ResourceStore {
  return { ...store, webFrameKeys: withEntry(store.webFrameKeys, tabId, (store.webFrameKeys.get(tabId) ?? 0) + 1) };
}

export function withZoom(store: ResourceStore, tabId: string, zoom: number): ResourceStore {
  return { ...store, webZooms: withEntry(store.webZooms, tabId, zoom) };
}

export function isWebTabActive(store: ResourceStore): boolean {
  return activeTab(store)?.kind === "web";
}
