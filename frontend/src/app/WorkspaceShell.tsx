// The desktop main screen: owns the workspace store, runs the start-up load and the sync, lays out the
// three columns and composes the workspace's views. The settings screen replaces it without unmounting it.
import { useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { answerFonts, warmFonts } from "../foundation/appearance/fontWarmup";
import { resolveTheme, useSystemTheme } from "../foundation/appearance/useResolvedTheme";
import { PaneSeparator } from "../foundation/layout/PaneSeparator";
import { useShellLayout } from "../foundation/layout/useShellLayout";
import { useI18n } from "../foundation/i18n/useI18n";
import { writePreference, writeWebCapabilityDefaults } from "../foundation/preferences/preferences";
import { RuntimeClient, type ImBinding } from "../foundation/runtime";
import { isInShell } from "../foundation/shellBridge";
import { useWorkspaceStore } from "../foundation/workspace/useWorkspaceStore";
import { workspaceKey } from "../foundation/workspace/workspaceState";
import { createSnapshotApplier } from "./workspaceSync/applyWorkspaceSnapshot";
import { createLateProfileLoad, createModelCatalogLoader } from "./workspaceSync/modelCatalogs";
import { loadInitialWorkspace } from "./workspaceSync/startupLoad";
import { useWorkspaceSync } from "./workspaceSync/useWorkspaceSync";
import { takeCrashMarker } from "./crashMarker";
import { Notice, useNoticeActions } from "../foundation/dialogs/Notice";
import { StartupOverlay } from "./StartupOverlay";
import { isOutsideTextEntry } from "./textEntry";
import { usePageLeaveGuard } from "./usePageLeaveGuard";
import { useShellConfirmations } from "./useShellConfirmations";
import { useShellRefs } from "./useShellRefs";
import { WorkspaceSidebar } from "./WorkspaceSidebar";
import { useExternalProjectVisibility, useMenuClosing, usePageHideClosesPreviews } from "./useShellListeners";
import type { SettingsSection } from "../settings/frame/settingsSections";
import { SettingsPage } from "../settings/SettingsPage";
import { ScheduleDialog } from "../settings/schedules/ScheduleDialog";
import { useStartupUpdateCheck } from "../settings/updates/useStartupUpdateCheck";
import { useCompaction } from "../workspace/actions/useCompaction";
import { useWorkspaceActions } from "../workspace/actions/useWorkspaceActions";
import type { ComposerSession } from "../workspace/composer/composerProps";
import { useErrorLineClearedOnLeaving } from "../workspace/composer/useErrorLineClearedOnLeaving";
import { deriveConversationState } from "../workspace/conversationHandlers/derivedConversationState";
import { useConversationHandlers } from "../workspace/conversationHandlers/useConversationHandlers";
import { createImPanelOpener } from "../workspace/imBindings/openImPanel";
import { useImBindingsCache } from "../workspace/imBindings/useImBindingsCache";
import type { ConversationDrag } from "../workspace/projectTree/ProjectList";
import { requestForConversation } from "../workspace/resourcePane/paneRequests";
import { ResourcePane } from "../workspace/resourcePane/ResourcePane";
import { useRunController } from "../workspace/runs/useRunController";
import { useScheduleEntries } from "../workspace/projectTree/scheduleEntries/useScheduleEntries";
import { useSchedulesByConversation } from "../workspace/projectTree/schedules/useSchedulesByConversation";
import { Workbench, type ImPanelRequest } from "../workspace/workbench/Workbench";

export function WorkspaceShell() {
  const { t } = useI18n();
  const { state, stateRef, dispatch } = useWorkspaceStore();
  const schedules = useSchedulesByConversation(state.showSettings);
  const inShell = isInShell();
  const client = RuntimeClient;

  const [settingsSection, setSettingsSection] = useState<SettingsSection>("models");
  const systemTheme = useSystemTheme();
  const [composerSessions, setComposerSessions] = useState<ReadonlyMap<string, ComposerSession>>(new Map());
  const [runtimeReady, setRuntimeReady] = useState(false);
  const [attachmentsOpen, setAttachmentsOpen] = useState(false);
  const [activeProjectDragId, setActiveProjectDragId] = useState<string | null>(null);
  const [activeConversationDrag, setActiveConversationDrag] = useState<ConversationDrag | null>(null);
  const [conversationOverlayRoot, setConversationOverlayRoot] = useState<HTMLDivElement | null>(null);
  const [imPanelRequest, setImPanelRequest] = useState<ImPanelRequest | null>(null);
  const noticeActions = useNoticeActions(state.notice);
  const [unsavedTexts, setUnsavedTexts] = useState(false);
  const reloadPage = usePageLeaveGuard(unsavedTexts, { reload: t("workspace.reloadDiscardsEdits"), unload: t("workspace.closeDiscardsEdits") });

  const {
    selection,
    listWrites,
    abandonSelection,
    shouldFollowTranscriptRef,
    catalogRequestId,
    watchedRunIdsRef,
    pendingConversationResultsRef,
  } = useShellRefs();
  const actions = useWorkspaceActions({
    stateRef,
    dispatch,
    client,
    ...selection,
    ...listWrites,
    setActiveProjectDragId,
    setActiveConversationDrag,
  });
  const catalogs = useMemo(() => createModelCatalogLoader({ client, dispatch, catalogRequestId }), [client, dispatch, catalogRequestId]);
  const lateProfiles = useMemo(() => createLateProfileLoad(catalogs.refreshProfiles), [catalogs]);

  const resolvedTheme = resolveTheme(state.theme, systemTheme);
  const currentKey = workspaceKey(state.project?.id, state.selectedConversationId);
  const previewOpen = currentKey !== null && state.previewOpenByWorkspace.get(currentKey) === true;
  const layout = useShellLayout(previewOpen);
  const previewToggleRef = useRef<HTMLButtonElement>(null);
  const focusToggleWhenPaneCloses = useRef(false);
  useEffect(() => {
    // An effect, so that it comes after the tab strip's own move of the focus in the same update.
    if (previewOpen || !focusToggleWhenPaneCloses.current) return;
    focusToggleWhenPaneCloses.current = false;
    previewToggleRef.current?.focus();
  }, [previewOpen]);
  const openDetail = state.conversation;
  const openConversationId = openDetail?.conversation.id ?? "";
  const derived = deriveConversationState(state, composerSessions);
  const { archived, activeRunId, runActive, cancelling } = derived;

  const runController = useRunController({
    stateRef,
    dispatch,
    selectedConversationIdRef: selection.selectedConversationIdRef,
    watchedRunIdsRef,
    shouldFollowTranscriptRef,
    pendingConversationResultsRef,
    refreshConversationList: actions.refreshConversationList,
    isArchivedConversation: archived,
    selectedConversationActiveRunId: activeRunId,
    isCancellingSelectedRun: cancelling,
  });
  const { compactConversation, isCompacting } = useCompaction({
    stateRef,
    dispatch,
    client,
    selectedConversationIdRef: selection.selectedConversationIdRef,
    shouldFollowTranscriptRef,
    runActive,
    archived,
  });
  const handlers = useConversationHandlers({
    stateRef,
    dispatch,
    client,
    actions,
    runController,
    derived,
    selection,
    shouldFollowTranscriptRef,
    pendingConversationResultsRef,
    catalogRequestId,
    collapseSidebar: layout.collapseSidebar,
    setComposerSessions,
    listening: runtimeReady,
  });
  const { selectConversation } = handlers;
  useErrorLineClearedOnLeaving(state.selectedConversationId, handlers.updateComposerSession);
  const { imBindingsByConversation, refreshImBindings } = useImBindingsCache(state.conversationLists);
  const scheduleEntries = useScheduleEntries({
    stateRef,
    dispatch,
    t,
    schedules,
    refreshConversationList: actions.refreshConversationList,
    changeConversationListState: actions.changeConversationListState,
    selectConversation,
  });
  const scheduleDialog = scheduleEntries.target;
  const openImPanel = useMemo(
    () =>
      createImPanelOpener(
        () => dispatch({ type: "SET", key: "openConversationMenuId", value: null }),
        selectConversation,
        (conversationId) => flushSync(() => setImPanelRequest({ conversationId })),
      ),
    [dispatch, selectConversation],
  );

  // The fonts of a first answer, once the workspace shows, so that its first frame never waits on them.
  useEffect(() => (runtimeReady ? warmFonts(answerFonts) : undefined), [runtimeReady]);
  // Preferences are written on every change, and once at mount, which moves legacy values to their keys.
  useEffect(() => writePreference("theme", state.theme), [state.theme]);
  useEffect(() => writePreference("accent", state.accent), [state.accent]);
  useEffect(() => writePreference("chatDensity", state.chatDensity), [state.chatDensity]);
  useEffect(() => writeWebCapabilityDefaults(undefined, state.webCapabilityDefaults), [state.webCapabilityDefaults]);

  useMenuClosing(dispatch);
  usePageHideClosesPreviews(inShell);
  const startupUpdate = useStartupUpdateCheck();
  useExternalProjectVisibility({ client, stateRef, dispatch, abandonSelection });

  const startedRef = useRef(false);
  useEffect(() => {
    // Once per page load, also under the development double mount.
    if (startedRef.current) return;
    startedRef.current = true;
    void loadInitialWorkspace({
      client,
      dispatch,
      inShell,
      afterCrash: takeCrashMarker(),
      t,
      catalogs,
      expandProject: actions.expandProject,
      selectConversation,
      setRuntimeReady: () => setRuntimeReady(true),
      markProfilesMissing: lateProfiles.markMissing,
    });
  }, [client, dispatch, inShell, t, catalogs, lateProfiles, actions, selectConversation]);

  const applyWorkspaceSnapshot = useMemo(
    () =>
      createSnapshotApplier({
        client,
        stateRef,
        dispatch,
        t,
        abandonSelection,
        onApplied: lateProfiles.afterSync,
      }),
    [client, stateRef, dispatch, t, abandonSelection, lateProfiles],
  );
  const syncContext = JSON.stringify([
    state.projectListState,
    state.conversationListState,
    [...state.expandedProjectIds],
    state.project?.id ?? null,
    state.selectedConversationId,
    state.isLoadingConversation,
  ]);
  useWorkspaceSync(runtimeReady ? "desktop" : null, syncContext, applyWorkspaceSnapshot);

  const closeSettings = () => {
    shouldFollowTranscriptRef.current = true;
    dispatch({ type: "SET", key: "showSettings", value: false });
    const { expandedProjectIds, conversationLists, conversationListState } = stateRef.current;
    for (const projectId of expandedProjectIds) {
      if (conversationLists.get(projectId)?.has(conversationListState)) {
        void actions.refreshConversationList(projectId).catch(() => {});
      }
    }
  };

  const confirmations = useShellConfirmations({
    state,
    dispatch,
    actions,
    confirmConversationDeletion: () => void handlers.confirmConversationDeletion(),
  });
  const occluded =
    attachmentsOpen ||
    state.showSettings ||
    confirmations.open ||
    scheduleDialog !== null ||
    activeProjectDragId !== null ||
    activeConversationDrag !== null;

  return (
    <>
      <main
        className={`shell${layout.rootClasses}${state.showSettings ? " shell-hidden" : ""}`}
        style={layout.rootStyle}
        data-theme={resolvedTheme}
        data-accent={state.accent}
        hidden={state.showSettings}
        aria-hidden={state.showSettings ? "true" : undefined}
        onContextMenu={(event) => {
          if (isOutsideTextEntry(event.target)) event.preventDefault();
        }}
      >
        {inShell && !runtimeReady && <StartupOverlay />}
        <div className="conversation-drag-overlay-root" ref={setConversationOverlayRoot} />
        {!layout.shown.sidebarCollapsed && (
          <WorkspaceSidebar
            state={state}
            dispatch={dispatch}
            resolvedTheme={resolvedTheme}
            layout={layout}
            actions={actions}
            handlers={handlers}
            schedules={schedules}
            scheduleEntries={scheduleEntries}
            imBindingsByConversation={imBindingsByConversation}
            drag={{ activeProjectDragId, activeConversationDrag, conversationOverlayRoot, setActiveProjectDragId, setActiveConversationDrag }}
            requestConfirmation={confirmations.request}
            onReload={reloadPage}
            onManageImBindings={openImPanel}
          />
        )}
        <Workbench
          project={state.project}
          detail={openDetail}
          loading={state.isLoadingConversation}
          chatDensity={state.chatDensity}
          imBindings={imBindingsByConversation.get(openConversationId) ?? noBindingList}
          imPanelRequest={imPanelRequest}
          hidden={state.showSettings}
          sidebarCollapsed={layout.shown.sidebarCollapsed}
          previewOpen={previewOpen}
          previewMaximized={layout.previewMaximized}
          isRunning={runActive}
          activeRunId={activeRunId}
          decidingApprovalId={handlers.decidingApprovalId}
          transcriptFollowRef={shouldFollowTranscriptRef}
          onAttachmentsOpenChange={setAttachmentsOpen}
          previewToggleRef={previewToggleRef}
          onToggleSidebar={layout.toggleSidebar}
          onTogglePreview={actions.togglePreview}
          onTogglePreviewMaximized={layout.togglePreviewMaximized}
          onCreateConversation={handlers.createConversationInOpenProject}
          onOpenProject={actions.openProject}
          onImBindingsChanged={(conversationId) => refreshImBindings([conversationId])}
          onPreviewImage={handlers.previewAttachment}
          onOpenReference={handlers.openReference}
          onDecideApproval={handlers.decideApproval}
          composerProps={{
            conversationId: openConversationId,
            project: state.project,
            queueCount: 0,
            archived,
            runActive,
            compacting: isCompacting,
            cancelling,
            canStop: activeRunId !== null,
            profiles: state.profiles,
            modelIdsByProfile: derived.modelIdsByProfile,
            selectedProfileId: derived.selectedProfile?.id ?? "",
            selectedModelId: derived.selectedModelId,
            selectedModelCapability: derived.selectedModelCapability,
            contextCapabilityKey: derived.contextCapabilityKey,
            modelSelectionDisabled: state.isLoadingConversation || runActive || archived || state.isChangingModel || isCompacting,
            conversationRevision: derived.conversationRevision,
            projectPolicyVersion: state.projectPolicyVersion,
            onSend: runController.send,
            onCompact: compactConversation,
            onCancel: runController.cancel,
            onModelSelect: handlers.changeModel,
            onVisionStateChange: handlers.saveVisionState,
            sessionState: derived.sessionState,
            onSessionStateChange: (update) => handlers.updateComposerSession(openConversationId, update),
          }}
        />
        <ResourcePane
          project={state.project}
          workspaceKey={currentKey}
          open={previewOpen}
          occluded={occluded}
          workspaceRevision={state.workspaceRevision}
          onClose={() => {
            if (!currentKey) return;
            // Its last tab closed with the focus in the pane: the focus goes to the toggle that opens it again.
            focusToggleWhenPaneCloses.current = previewOpen && document.activeElement?.closest(".preview-rail") != null;
            dispatch({ type: "SET_PREVIEW_OPEN", workspaceKey: currentKey, value: false });
          }}
          onNotice={(value, actions) => {
            noticeActions.offer(value, actions);
            dispatch({ type: "SET", key: "notice", value });
          }}
          onRecognizeImage={handlers.recognizeImage}
          canRecognizeImages={openDetail?.conversation.lifecycle_state === "active" && derived.visionSupported}
          messageImagePreview={requestForConversation(handlers.messageImagePreview, openDetail?.conversation.id ?? null)}
          previewOpenRequest={requestForConversation(handlers.previewOpenRequest, openDetail?.conversation.id ?? null)}
          onUnsavedTextsChange={setUnsavedTexts}
        />
        {previewOpen && !layout.previewMaximized && (
          <PaneSeparator which="preview" label={t("chat.resizePreview")} {...layout.separator("preview")} />
        )}
        {state.notice !== null && (
          <Notice text={state.notice} actions={noticeActions.actions} onDismiss={() => dispatch({ type: "SET", key: "notice", value: null })} />
        )}
        {confirmations.dialogs}
        {scheduleDialog && (
          <ScheduleDialog
            projects={state.projects}
            lockedProjectId={scheduleDialog.schedule?.project_id ?? scheduleDialog.project.id}
            lockedConversation={scheduleDialog.schedule ? null : scheduleDialog.conversation}
            eyebrow={scheduleDialog.project.display_name}
            schedule={scheduleDialog.schedule}
            {...scheduleEntries.dialogCallbacks(scheduleDialog)}
          />
        )}
      </main>
      {state.showSettings && (
        <SettingsPage
          initialSection={settingsSection}
          onSectionChange={setSettingsSection}
          profiles={state.profiles}
          catalogs={state.catalogs}
          project={state.project}
          theme={state.theme}
          resolvedTheme={resolvedTheme}
          accent={state.accent}
          chatDensity={state.chatDensity}
          webCapabilityDefaults={state.webCapabilityDefaults}
          startupUpdate={startupUpdate}
          onClose={closeSettings}
          onThemeChange={(value) => dispatch({ type: "SET_THEME", value })}
          onAccentChange={(value) => dispatch({ type: "SET_ACCENT", value })}
          onChatDensityChange={(value) => dispatch({ type: "SET_CHAT_DENSITY", value })}
          onWebCapabilityDefaultsChange={(value) => dispatch({ type: "SET_WEB_CAPABILITY_DEFAULTS", value })}
          onSaved={catalogs.refreshProfiles}
          onModelCapabilitySaved={handlers.upsertModelCapability}
          onPermissionSaved={() => dispatch({ type: "INCREMENT_PROJECT_POLICY_VERSION" })}
          onOpenConversation={(projectId, conversationId) => {
            closeSettings();
            void selectConversation(conversationId, stateRef.current.projects.find((entry) => entry.id === projectId));
          }}
        />
      )}
    </>
  );
}

// The open conversation's panel without an entry in the cache.
const noBindingList: readonly ImBinding[] = [];
