// Every tab of every kept store has its content element here, so that pages of other workspaces stay
// loaded while hidden; only the current store's active tab is shown.
import type { ReactNode } from "react";
import { RuntimeClient, type Project } from "../../foundation/runtime";
import { ResourceDocumentView } from "./documentViews/ResourceDocumentView";
import { withImageZoom } from "./documentViews/imageSizing";
import { withEditedText } from "./fileTabs/textEntries";
import { NativeWebPreview } from "./nativePreview/NativeWebPreview";
import { hasNativePreview, previewKeyOf } from "./livePreviews";
import { type ResourceStore, type ResourceTab, type StoreChange, tabSource } from "./store/resourceStore";
import type { StoreMap } from "./store/storeMap";

const previewSandbox = "allow-forms allow-popups allow-scripts";

export interface TabCanvasProps {
  project: Project | null;
  stores: StoreMap;
  currentKey: string | null;
  /** The pane is open and nothing covers it or its previews. */
  previewsMayShow: boolean;
  layoutEpoch: number;
  livePreviews: ReadonlySet<string>;
  /** The dismiss layer of the context menu, while it is open. */
  overlay: ReactNode;
  updateStore(key: string, projectId: string, change: StoreChange): void;
  onWebNavigation(storeKey: string, tabId: string, url: string): void;
  onWebTitleChange(storeKey: string, tabId: string, title: string): void;
  onWebOpenRequest(previewKey: string, url: string): void;
  onOpenWebUrl(url: string): void;
  /** The document view's way to the system's application, for the shown tab. */
  onOpenExternal(tab: ResourceTab): void;
  onNotice(message: string): void;
}

function TabContent({ props, storeKey, store, tab, shown }: { props: TabCanvasProps; storeKey: string; store: ResourceStore; tab: ResourceTab; shown: boolean }) {
  const previewKey = previewKeyOf(storeKey, tab.id);
  const local = tabSource(tab) === "local";
  const documentView = () => {
    const text = tab.kind === "file" ? store.contents.get(tab.path) : undefined;
    return (
      <ResourceDocumentView
        projectId={store.projectId}
        tab={tab}
        blobUrl={local ? RuntimeClient.localPreviewBlobUrl(tab.path) : undefined}
        content={text?.content ?? ""}
        loading={text?.loading ?? false}
        error={text?.error ?? null}
        encoding={text?.encoding ?? null}
        editing={shown && store.editing && !local}
        imageFit={store.imageFits.get(tab.id) ?? true}
        imageZoom={store.imageZooms.get(tab.id) ?? 1}
        onContentChange={(content) => props.updateStore(storeKey, store.projectId, (target) => withEditedText(target, tab.path, content))}
        onImageZoom={(zoom) => props.updateStore(storeKey, store.projectId, (target) => withImageZoom(target, tab.id, zoom))}
        onOpenExternal={() => props.onOpenExternal(tab)}
        showExternalAction={tab.previewUrl === undefined}
        onWebOpenRequest={props.onOpenWebUrl}
      />
    );
  };
  if (!hasNativePreview(tab)) return documentView();
  if (!props.livePreviews.has(previewKey)) return null;
  const isWeb = tab.kind === "web";
  const editingHtml = !isWeb && shown && store.editing;
  const url = isWeb ? (tab.url ?? "") : local ? RuntimeClient.localPreviewUrl(tab.path) : RuntimeClient.resourcePreviewUrl(store.projectId, tab.path);
  return (
    <>
      <NativeWebPreview
        tabId={tab.id}
        previewKey={previewKey}
        title={tab.name}
        url={url}
        active={shown && !editingHtml}
        visible={shown && !editingHtml && props.previewsMayShow}
        layoutEpoch={props.layoutEpoch}
        reloadKey={store.webFrameKeys.get(tab.id) ?? 0}
        zoom={store.webZooms.get(tab.id) ?? 1}
        sandbox={previewSandbox}
        onWebNavigation={(address) => props.onWebNavigation(storeKey, tab.id, address)}
        onWebOpenRequest={(address) => props.onWebOpenRequest(previewKey, address)}
        onWebTitleChange={isWeb ? (title) => props.onWebTitleChange(storeKey, tab.id, title) : undefined}
        onNativeError={props.onNotice}
      />
      {editingHtml && !local && documentView()}
    </>
  );
}

export function TabCanvas(props: TabCanvasProps) {
  const current = props.currentKey !== null ? props.stores.get(props.currentKey) : undefined;
  const hasActive = current?.activeId != null && current.tabs.some((tab) => tab.id === current.activeId);
  return (
    <main className={`resource-canvas${hasActive ? "" : " resource-canvas-hidden"}`} aria-hidden={hasActive ? undefined : true}>
      {[...props.stores].flatMap(([storeKey, store]) =>
        store.tabs.map((tab) => {
          const shown = storeKey === props.currentKey && store.activeId === tab.id;
          return (
            <div key={previewKeyOf(storeKey, tab.id)} className={`resource-tab-content qm-fill-column${shown ? "" : " resource-content-hidden"}`} aria-hidden={shown ? undefined : true}>
              <TabContent props={props} storeKey={storeKey} store={store} tab={tab} shown={shown} />
            </div>
          );
        }),
      )}
      {props.overlay}
    </main>
  );
}
