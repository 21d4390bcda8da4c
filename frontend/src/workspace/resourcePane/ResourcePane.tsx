// The right-hand pane of the main screen: per-workspace tabs of files, attachments and web pages, the
// context bar of the active tab, the canvas that shows it, and the project's file explorer.
import { useEffect, useRef, useState } from "react";
import type { NoticeAction } from "../../foundation/dialogs/Notice";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { fallbackWebAddress } from "../../foundation/webAddress";
import { type Project, type ProjectResource, RuntimeClient } from "../../foundation/runtime";
import { useLatest } from "../conversationHandlers/useLatest";
import { ImageZoomControls } from "./documentViews/ImageZoomControls";
import { withImageFit, withImageZoom } from "./documentViews/imageSizing";
import { classifyResourcePath } from "./fileKinds/classifyResourcePath";
import { FileTabActions } from "./fileTabs/FileTabActions";
import { openWithSystem } from "./fileTabs/openFile";
import { useFileTexts } from "./fileTabs/useFileTexts";
import { openPathReference, unresolvedPathMessage } from "./pathReferences/openPathReference";
import { ResourceExplorer } from "./explorer/ResourceExplorer";
import { useResourceTree } from "./explorer/useResourceTree";
import { mayOpenWithSystem, openExplorerFile } from "./fileOps/programGuard";
import { ResourceFileOperations, type ResourceMenuTarget } from "./fileOps/ResourceFileOperations";
import { createOpenRequestDedupe } from "./webTabs/openRequestDedupe";
import { clampPageZoom } from "./webTabs/pageZoom";
import { PageZoomControls } from "./webTabs/PageZoomControls";
import { normalizeWebUrl } from "./webTabs/webAddress";
import { WebAddressForm } from "./webTabs/WebAddressForm";
import {
  addressBarText,
  webTabAddress,
  withNewWebTab,
  withReload,
  withSubmittedAddress,
  withWebNavigation,
  withWebTitle,
  withZoom,
} from "./webTabs/webTabChanges";
import { closeTab, closingLosesEdits } from "./closeTab";
import { ContextBar } from "./ContextBar";
import { layoutScopeText, useLayoutEpoch } from "./layoutScope";
import { hasNativePreview, livePreviewKeys, previewKeyOf, withShown } from "./livePreviews";
import type { MessageImagePreview, PreviewOpenRequest } from "./paneRequests";
import { rememberRequest } from "./paneRequests";
import type { PaneWriter } from "./paneWriter";
import { hasDirtyTexts } from "./store/storeMap";
import { activeTab, type ResourceStore, type ResourceTab, tabSource, withEntry } from "./store/resourceStore";
import { TabCanvas } from "./TabCanvas";
import { TabStrip } from "./TabStrip";
import { useResourceStores } from "./useResourceStores";
import "./resourcePane.css";
import { nameInText } from "../../foundation/i18n/nameInText";

export interface ResourcePaneProps {
  project: Project | null;
  workspaceKey: string | null;
  open: boolean;
  /** Something is drawn over the page: native previews must hide, as they would cover it. */
  occluded: boolean;
  workspaceRevision: number;
  onClose(): void;
  /** A notice, with the ways forward it offers (a save that met a changed file). */
  onNotice(message: string, actions?: readonly NoticeAction[]): void;
  canRecognizeImages: boolean;
  messageImagePreview: MessageImagePreview | null;
  previewOpenRequest: PreviewOpenRequest | null;
  onRecognizeImage(path: string): Promise<void>;
  /** Whether some workspace's store holds unsaved text, on every change. */
  onUnsavedTextsChange(unsaved: boolean): void;
}

/** The keys that clear the explorer's menu and rename state when the workspace changes. */
function workspaceIdentity(project: Project | null, storeKey: string | null): string {
  return `${project?.id ?? ""}\u0000${storeKey ?? ""}`;
}

export function ResourcePane(props: ResourcePaneProps) {
  const { project, open, occluded, onNotice, onUnsavedTextsChange } = props;
  const { t } = useI18n();
  const panes = useResourceStores(project, props.workspaceKey);
  const { stores, storeKey, store, updateStore, updateExisting, writeInPlace, changeEveryStore } = panes;
  const tab = activeTab(store);
  const tree = useResourceTree({ project, storeKey, stores, store, open, workspaceRevision: props.workspaceRevision, updateStore, updateExisting, changeEveryStore, onNotice });
  const texts = useFileTexts({ project, storeKey, store, stores, open, updateStore, updateExisting, writeInPlace, onNotice, t, onFileCreated: tree.refreshOf, onTextSaved: tree.textSavedIn });
  const unsavedTexts = hasDirtyTexts(stores);
  useEffect(() => onUnsavedTextsChange(unsavedTexts), [unsavedTexts, onUnsavedTextsChange]);

  // Driven by the explorer's context menu and rename dialog.
  const [contextMenu, setContextMenu] = useState<ResourceMenuTarget | null>(null);
  const [renameTarget, setRenameTarget] = useState<ProjectResource | null>(null);
  const [renameText, setRenameText] = useState("");
  const [renaming, setRenaming] = useState(false);
  const [identity, setIdentity] = useState(() => workspaceIdentity(project, storeKey));
  if (identity !== workspaceIdentity(project, storeKey)) {
    setIdentity(workspaceIdentity(project, storeKey));
    setContextMenu(null);
    setRenameTarget(null);
    setRenameText("");
    setRenaming(false);
  }

  const layoutEpoch = useLayoutEpoch(
    layoutScopeText({
      storeKey,
      activeId: tab?.id ?? null,
      activeKind: tab?.kind ?? null,
      editing: store.editing,
      open,
      occluded,
      menu: contextMenu !== null,
      rename: renameTarget !== null,
    }),
  );

  // The most recently shown web and HTML tabs keep their native views.
  const shownKey = storeKey !== null && tab !== null && hasNativePreview(tab) ? previewKeyOf(storeKey, tab.id) : null;
  const [shownOrder, setShownOrder] = useState<string[]>([]);
  const live = livePreviewKeys(stores, shownKey, shownOrder);
  const liveRef = useLatest(live);
  useEffect(() => {
    if (shownKey !== null) setShownOrder((order) => withShown(order, shownKey, (key) => liveRef.current.has(key)));
  }, [shownKey, liveRef]);

  const writer: PaneWriter = { project, storeKey, updateStore, onNotice, t };
  const latest = useLatest({ writer, props });
  const [dedupe] = useState(() => createOpenRequestDedupe());
  const seenImageRequests = useRef<string[]>([]);
  const seenOpenRequests = useRef<string[]>([]);

  const updateCurrent = (change: (store: ResourceStore) => ResourceStore) => {
    if (project && storeKey) updateStore(storeKey, project.id, change);
  };

  /** Opens a web tab in the current store: not forced, only a complete address opens. */
  const openWebTab = (text: string, forced: boolean) => {
    const { project: current, storeKey: key } = latest.current.writer;
    if (!current || !key) return;
    const address = webTabAddress(text, forced);
    if (address === null) return;
    updateStore(key, current.id, (target) => withNewWebTab(target, `web:${crypto.randomUUID()}`, address, t("preview.web")));
  };
  const openWebTabRef = useLatest(openWebTab);

  const addWebTab = async () => {
    if (!project || !storeKey) return;
    const [key, projectId] = [storeKey, project.id];
    let address = fallbackWebAddress;
    try {
      const settings = await RuntimeClient.applicationSettings();
      address = typeof settings.default_web_url === "string" ? settings.default_web_url : "";
    } catch (failure) {
      onNotice(errorMessage(failure));
    }
    const opened = webTabAddress(address, true)!;
    updateStore(key, projectId, (target) => withNewWebTab(target, `web:${crypto.randomUUID()}`, opened, t("preview.web")));
  };

  // Requests from the chat, each handled once.
  const { messageImagePreview, previewOpenRequest } = props;
  useEffect(() => {
    const request = messageImagePreview;
    const { project: current, storeKey: key } = latest.current.writer;
    if (!request || !current || !key || !rememberRequest(seenImageRequests.current, request.requestId)) return;
    const id = `attachment:${request.id}`;
    updateStore(key, current.id, (target) => ({
      ...target,
      tabs: target.tabs.some((existing) => existing.id === id)
        ? target.tabs
        : [...target.tabs, { id, kind: "file", path: request.name, name: request.name, source: "attachment", previewUrl: request.url }],
      activeId: id,
      editing: false,
      explorerVisible: false,
    }));
  }, [messageImagePreview, project, storeKey, updateStore, latest]);
  useEffect(() => {
    const request = previewOpenRequest;
    const { writer: current } = latest.current;
    if (!request || !current.project || !current.storeKey || !rememberRequest(seenOpenRequests.current, request.requestId)) return;
    if (request.kind === "web") {
      openWebTabRef.current(request.url, false);
      return;
    }
    openPathReference(current, request.path).catch((failure: unknown) => {
      current.onNotice((failure instanceof Error && failure.message) || unresolvedPathMessage);
    });
  }, [previewOpenRequest, project, storeKey, latest, openWebTabRef]);

  const activate = (tabId: string) =>
    updateCurrent((target) => ({ ...target, activeId: tabId, editing: target.activeId === tabId ? target.editing : false }));

  /** Answers whether the tab closed. */
  const close = (tabId: string): boolean => {
    const closing = store.tabs.find((candidate) => candidate.id === tabId);
    if (!closing) return false;
    if (closingLosesEdits(store, tabId) && !window.confirm(t("preview.discardChanges", { name: nameInText(closing.name) }))) return false;
    updateCurrent((target) => closeTab(target, tabId));
    if (store.tabs.length === 1) props.onClose();
    return true;
  };

  const report = (operation: Promise<unknown>) => {
    operation.catch((failure: unknown) => onNotice(errorMessage(failure)));
  };

  /** A file that could run goes to the system only once the user confirmed it by name. */
  const openFileExternally = (file: ResourceTab) => {
    const source = tabSource(file);
    if (!project || source === "attachment") return;
    if (!mayOpenWithSystem(t, file)) return;
    void openWithSystem(writer, project, { path: file.path, name: file.name }, source, true);
  };

  const openExternally = () => {
    if (!tab || !project) return;
    if (tab.kind === "web") {
      if (!tab.url) return;
      const address = normalizeWebUrl(tab.url);
      if (address === null) onNotice(t("preview.completeAddress"));
      else report(RuntimeClient.openExternalUrl(address));
      return;
    }
    openFileExternally(tab);
  };

  const isWeb = tab?.kind === "web";
  const isHtml = tab !== null && !isWeb && hasNativePreview(tab);
  const explorerShown = isWeb ? store.webExplorerVisible : store.explorerVisible;
  const zoom = tab ? (store.webZooms.get(tab.id) ?? 1) : 1;
  const isImage = tab !== null && tab.kind === "file" && classifyResourcePath(tab.path) === "image";

  const closeMenu = () => setContextMenu(null);
  const menuRef = useLatest(contextMenu);

  return (
    <aside
      className={`preview-rail${open ? " open" : ""}${explorerShown ? "" : " explorer-hidden"}`}
      aria-label={t("preview.resourceWorkspace")}
      data-occluded={occluded ? "true" : undefined}
      onPointerDownCapture={(event) => {
        if (menuRef.current && !(event.target instanceof Element && event.target.closest(".resource-context-menu"))) closeMenu();
      }}
    >
      <div className="resource-pane">
        <TabStrip tabs={store.tabs} activeId={store.activeId} onActivate={activate} onClose={close} onAddWebTab={() => void addWebTab()} />
        <ContextBar
          project={project}
          tab={tab}
          explorerShown={explorerShown}
          addressForm={
            tab !== null && isWeb ? (
              <WebAddressForm
                text={addressBarText(store, tab.id)}
                canRefresh={Boolean(tab.url)}
                onText={(text) => updateCurrent((target) => ({ ...target, webDrafts: withEntry(target.webDrafts, tab.id, text) }))}
                onSubmit={() => {
                  const submitted = withSubmittedAddress(store, tab.id, t("preview.web"));
                  if (submitted === null) onNotice(t("preview.completeAddress"));
                  else updateCurrent((target) => withSubmittedAddress(target, tab.id, t("preview.web")) ?? target);
                }}
                onRefresh={() => updateCurrent((target) => withReload(target, tab.id))}
              />
            ) : null
          }
          fileActions={
            tab !== null && tab.kind === "file" ? (
              <FileTabActions
                tab={tab}
                text={store.contents.get(tab.path)}
                editing={store.editing}
                onToggleEditing={() => updateCurrent((target) => ({ ...target, editing: !target.editing }))}
                onSave={texts.save}
                onNotice={onNotice}
              />
            ) : null
          }
          pageZoom={
            tab !== null && (isWeb || (isHtml && !store.editing)) ? (
              <PageZoomControls
                zoom={zoom}
                onZoom={(next) => updateCurrent((target) => withZoom(target, tab.id, clampPageZoom(next)))}
                onReload={isHtml ? () => updateCurrent((target) => withReload(target, tab.id)) : undefined}
              />
            ) : null
          }
          imageZoom={
            tab !== null && isImage ? (
              <ImageZoomControls
                fit={store.imageFits.get(tab.id) ?? true}
                zoom={store.imageZooms.get(tab.id) ?? 1}
                onZoom={(next) => updateCurrent((target) => withImageZoom(target, tab.id, next))}
                onFit={() => updateCurrent((target) => withImageFit(target, tab.id))}
              />
            ) : null
          }
          onOpenExternally={openExternally}
          onReveal={() => tab && project && report(RuntimeClient.revealResource(project.id, tab.path))}
          onToggleExplorer={() =>
            updateCurrent((target) => (isWeb ? { ...target, webExplorerVisible: !target.webExplorerVisible } : { ...target, explorerVisible: !target.explorerVisible }))
          }
        />
        <div className={`resource-body${tab ? "" : " resource-body-explorer-only"}`}>
          <TabCanvas
            project={project}
            stores={stores}
            currentKey={storeKey}
            previewsMayShow={open && !occluded && contextMenu === null && renameTarget === null}
            layoutEpoch={layoutEpoch}
            livePreviews={live}
            overlay={
              contextMenu !== null && (
                <div
                  className="resource-context-menu-canvas-dismiss"
                  onPointerDown={closeMenu}
                  onContextMenu={(event) => {
                    event.preventDefault();
                    closeMenu();
                  }}
                  onClick={(event) => {
                    event.preventDefault();
                    event.stopPropagation();
                  }}
                />
              )
            }
            updateStore={updateStore}
            onWebNavigation={(key, tabId, url) => updateExisting(key, (target) => withWebNavigation(target, tabId, url, t("preview.web")))}
            onWebTitleChange={(key, tabId, title) => updateExisting(key, (target) => withWebTitle(target, tabId, title))}
            onWebOpenRequest={(previewKey, url) => {
              const address = normalizeWebUrl(url);
              if (address !== null && dedupe.accept(previewKey, address)) openWebTabRef.current(address, false);
            }}
            onOpenWebUrl={(url) => openWebTab(url, false)}
            onOpenExternal={openFileExternally}
            onNotice={onNotice}
          />
          {(explorerShown || !tab) && (
            <ResourceExplorer
              project={project}
              store={store}
              tree={tree}
              updateCurrent={updateCurrent}
              onOpenFile={(file) => void openExplorerFile(writer, file)}
              onContextMenu={(item, position) => setContextMenu({ item, position })}
              onNotice={onNotice}
            />
          )}
        </div>
        <ResourceFileOperations
          writer={writer}
          stores={stores}
          menu={contextMenu}
          onMenu={setContextMenu}
          rename={{ target: renameTarget, text: renameText, renaming }}
          onRenameTarget={setRenameTarget}
          onRenameText={setRenameText}
          onRenaming={setRenaming}
          canRecognizeImages={props.canRecognizeImages}
          onRecognizeImage={props.onRecognizeImage}
          onFilesChanged={tree.filesChangedIn}
        />
      </div>
    </aside>
  );
}
