// The centre pane: the header, the open conversation's transcript with its runs and approvals, the
// composer, the IM panel and the attachments dialog.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type Ref, type RefObject } from "react";
import type { ChatDensity } from "../../foundation/appearance/appearanceOptions";
import { Button } from "../../foundation/controls/Button";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Attachment, ConversationDetail, ImBinding, Project, Run } from "../../foundation/runtime";
import { ApprovalCard } from "../transcript/approvals/ApprovalCard";
import { ConversationAttachmentsDialog } from "../transcript/attachments/ConversationAttachmentsDialog";
import { Composer } from "../composer/Composer";
import type { ComposerProps } from "../composer/composerProps";
import { ConversationImBindings } from "../imBindings/ConversationImBindings";
import { MessageView, type MessageReference } from "../transcript/messages/MessageView";
import { prepareMessage } from "../transcript/messages/prepareMessage";
import { RunTimeline } from "../transcript/runTimeline/RunTimeline";
import { activeRunStatuses } from "../runs/runStatuses";
import { RunActivityIndicator } from "../transcript/RunActivityIndicator";
import {
  editableMessageId,
  groupRuns,
  liveRun,
  messageHistory,
  messageItemKeys,
  queueCount,
  type RunItemHolder,
  showsActivityLine,
  waitingApprovals,
} from "../transcript/runGrouping";
import { estimateMessageView } from "../transcript/itemHeightEstimate";
import { ReaderPlaceContext } from "../transcript/markdown/WindowedSections";
import { TranscriptItems, type TranscriptEntry, type TranscriptWindow } from "../transcript/TranscriptItems";
import { useEditHandlers } from "../transcript/useEditHandlers";
import { useTranscriptFollow } from "../transcript/useTranscriptFollow";
import { WorkbenchHeader } from "./WorkbenchHeader";
import "./workbench.css";

/** The shell's request to open a conversation's IM panel ("Manage IM connections" in its menu). */
export interface ImPanelRequest {
  conversationId: string;
}

export interface WorkbenchProps {
  project: Project | null;
  detail: ConversationDetail | null;
  imBindings: readonly ImBinding[];
  /** Opens the IM panel when it names the open conversation; each request is a new record. */
  imPanelRequest?: ImPanelRequest | null;
  loading: boolean;
  hidden: boolean;
  sidebarCollapsed: boolean;
  previewOpen: boolean;
  previewMaximized: boolean;
  isRunning: boolean;
  activeRunId: string | null;
  decidingApprovalId: string | null;
  transcriptFollowRef: RefObject<boolean>;
  chatDensity: ChatDensity;
  /** The composer's inputs, apart from the message history, which the Workbench derives. */
  composerProps: Omit<ComposerProps, "messageHistory">;
  onCreateConversation(): void;
  onOpenProject(): void;
  onImBindingsChanged(conversationId: string): Promise<void>;
  onPreviewImage(attachment: Attachment): void;
  onOpenReference(reference: MessageReference): void;
  onDecideApproval(approvalId: string, decision: "approve" | "reject"): void;
  onToggleSidebar(): void;
  onTogglePreview(): void;
  onTogglePreviewMaximized(): void;
  onAttachmentsOpenChange(open: boolean): void;
  /** The header's preview toggle, where the focus goes when the pane closes with the focus in it. */
  previewToggleRef?: Ref<HTMLButtonElement>;
}

export function Workbench(props: WorkbenchProps) {
  const { t } = useI18n();
  const { detail, loading, hidden, isRunning, activeRunId, composerProps } = props;
  const conversationId = detail?.conversation.id ?? null;
  const [imOpen, setImOpen] = useState(false);
  const [attachmentsFor, setAttachmentsFor] = useState<string | null>(null);

  const derived = useMemo(() => {
    if (!detail) return null;
    const live = liveRun(detail, activeRunId, isRunning);
    const approvals = waitingApprovals(detail);
    const activeId = activeRunId ?? live?.id ?? null;
    return {
      grouping: groupRuns(detail),
      approvals,
      live,
      activeRun: detail.runs.find((run) => run.id === activeId) ?? null,
      queueCount: queueCount(detail),
      editableId: editableMessageId(detail, isRunning),
      history: messageHistory(detail),
      showsActivity: showsActivityLine(isRunning, approvals.length, live),
    };
  }, [detail, activeRunId, isRunning]);

  const { editingId, handlersFor } = useEditHandlers(conversationId, composerProps.onSend);
  const [shownFor, setShownFor] = useState(conversationId);
  if (shownFor !== conversationId) {
    setShownFor(conversationId);
    setImOpen(false);
    // Coming back to the conversation later must not bring its dialog back.
    setAttachmentsFor(null);
  }
  // Applied after the reset above, so a request that comes with the conversation's switch opens its panel.
  const imPanelRequest = props.imPanelRequest ?? null;
  const [seenImPanelRequest, setSeenImPanelRequest] = useState(imPanelRequest);
  if (seenImPanelRequest !== imPanelRequest) {
    setSeenImPanelRequest(imPanelRequest);
    if (imPanelRequest !== null && imPanelRequest.conversationId === conversationId) setImOpen(true);
  }

  const lastMessage = detail?.messages.at(-1);
  const follow = useTranscriptFollow({
    transcriptFollowRef: props.transcriptFollowRef,
    hidden,
    conversationId,
    messageCount: detail?.messages.length ?? 0,
    lastContent: lastMessage?.content ?? "",
    isRunning,
    waitingApprovalIds: derived?.approvals.map((approval) => approval.id) ?? [],
  });

  const dialogShown = attachmentsFor !== null && attachmentsFor === conversationId && !hidden && !loading;
  const onOpenChange = useRef(props.onAttachmentsOpenChange);
  useLayoutEffect(() => {
    onOpenChange.current = props.onAttachmentsOpenChange;
  });
  const reportedOpen = useRef(false);
  useEffect(() => {
    if (reportedOpen.current === dialogShown) return;
    reportedOpen.current = dialogShown;
    onOpenChange.current(dialogShown);
  }, [dialogShown]);
  useEffect(() => () => onOpenChange.current(false), []);

  const openPath = (path: string) => props.onOpenReference({ kind: "path", value: path });
  // An active run's timeline reads the run's stream, so it stays mounted while out of view.
  const timeline = (run: Run): TranscriptEntry => ({
    key: `run:${run.id}`,
    node: <RunTimeline run={run} approvals={detail!.approvals} density={props.chatDensity} onOpenPath={openPath} />,
    keep: activeRunStatuses.has(run.status),
  });
  const transcriptWindow = useRef<TranscriptWindow>(null);
  // Which answer of each run holds the run's item, as last shown: the stored answer takes it over from the
  // streamed one whose place it takes.
  const shownHolders = useRef<ReadonlyMap<string, RunItemHolder>>(new Map());
  const messages = detail?.messages;
  const itemKeys = useMemo(() => messageItemKeys(messages ?? [], shownHolders.current), [messages]);
  useLayoutEffect(() => {
    shownHolders.current = itemKeys.holders;
  }, [itemKeys]);
  const followFlag = props.transcriptFollowRef;
  const followsEnd = () => followFlag.current;

  const transcript = (): TranscriptEntry[] => {
    if (!detail || !derived) return [];
    const { grouping, live } = derived;
    const groupedIds = new Set([...grouping.byMessage.values()].flat().map((entry) => entry.run.id));
    const orphanedIds = new Set(grouping.orphaned.map((run) => run.id));
    const { keyOf } = itemKeys;
    const items = detail.messages.flatMap((message): TranscriptEntry[] => {
      if (grouping.owned.has(message.id)) return [];
      const editable = message.id === derived.editableId;
      const editing = editable && editingId === message.id;
      const handlers = message.role === "user" ? handlersFor(message.id) : undefined;
      return [
        {
          key: keyOf(message),
          messageId: message.id,
          keep: editing,
          estimate: (width) => estimateMessageView(message, width),
          node: (
            <MessageView
              message={message}
              onPreviewImage={props.onPreviewImage}
              onOpenReference={props.onOpenReference}
              editable={editable}
              editing={editing}
              {...handlers}
            />
          ),
        },
        ...(grouping.byMessage.get(message.id) ?? []).flatMap(({ run, answers }) => [
          timeline(run),
          ...answers.map((answer) => ({
            key: keyOf(answer),
            messageId: answer.id,
            prepare: () => prepareMessage(answer),
            estimate: (width: number) => estimateMessageView(answer, width),
            node: <MessageView message={answer} onPreviewImage={props.onPreviewImage} onOpenReference={props.onOpenReference} />,
          })),
        ]),
      ];
    });
    if (detail.messages.length === 0) {
      items.push({
        key: "start",
        node: <p className="start-copy">{t("chat.ready")}</p>,
      });
    }
    items.push(...grouping.orphaned.map(timeline));
    if (live && !groupedIds.has(live.id) && !orphanedIds.has(live.id)) items.push(timeline(live));
    if (derived.showsActivity) {
      items.push({ key: "activity", node: <RunActivityIndicator status={derived.activeRun?.status ?? detail.conversation.active_run_status} /> });
    }
    items.push(
      ...derived.approvals.map((approval) => ({
        key: `approval:${approval.id}`,
        node: <ApprovalCard approval={approval} deciding={props.decidingApprovalId === approval.id} onDecide={props.onDecideApproval} />,
      })),
    );
    return items;
  };

  return (
    <section className="workbench">
      <WorkbenchHeader
        project={props.project}
        detail={detail}
        hasBindings={props.imBindings.length > 0}
        imOpen={imOpen}
        sidebarCollapsed={props.sidebarCollapsed}
        previewOpen={props.previewOpen}
        previewMaximized={props.previewMaximized}
        onToggleIm={() => setImOpen((open) => !open)}
        onOpenAttachments={() => setAttachmentsFor(conversationId)}
        onToggleSidebar={props.onToggleSidebar}
        onTogglePreview={props.onTogglePreview}
        onTogglePreviewMaximized={props.onTogglePreviewMaximized}
        previewToggleRef={props.previewToggleRef}
      />
      {loading ? (
        <div className="empty-stage" role="status">
          <span className="stage-index">...</span>
          <p>{t("chat.loadingChat")}</p>
        </div>
      ) : !detail ? (
        <div className="empty-stage">
          <span className="stage-index">01</span>
          <h2>{t("chat.startInProject")}</h2>
          <p>{t(props.project ? "chat.createChatDescription" : "chat.welcome")}</p>
          {props.project ? (
            <Button variant="primary" onClick={props.onCreateConversation}>
              {t("workspace.newChat")}
            </Button>
          ) : (
            <Button variant="primary" onClick={props.onOpenProject}>
              {t("chat.createOrOpenProject")}
            </Button>
          )}
        </div>
      ) : (
        <>
          {detail.conversation.lifecycle_state === "archived" && (
            <p className="archived-conversation-notice" role="status">
              {t("chat.archivedNotice")}
            </p>
          )}
          {imOpen && (
            <ConversationImBindings
              conversationId={detail.conversation.id}
              canBind={detail.conversation.lifecycle_state === "active"}
              bindings={props.imBindings}
              run={detail.runs[0] ?? null}
              onBindingsChanged={props.onImBindingsChanged}
            />
          )}
          <div className="transcript-frame">
            <div className="transcript" ref={follow.containerRef} onScroll={follow.onScroll} onClickCapture={follow.onClickCapture}>
              <div className="transcript-content">
                <ReaderPlaceContext.Provider value={follow.readerPlace}>
                  <TranscriptItems
                    key={detail.conversation.id}
                    entries={transcript()}
                    scrollElement={follow.containerRef}
                    contentRef={follow.contentRef}
                    followsEnd={followsEnd}
                    windowRef={transcriptWindow}
                  />
                </ReaderPlaceContext.Provider>
              </div>
            </div>
            {!follow.following && (
              <Button className="transcript-scroll-bottom" onClick={follow.jumpToBottom}>
                {t("chat.scrollToBottom")}
              </Button>
            )}
          </div>
          <Composer
            {...composerProps}
            queueCount={derived?.queueCount ?? 0}
            archived={detail.conversation.lifecycle_state === "archived"}
            messageHistory={derived?.history ?? []}
          />
          {dialogShown && (
            <ConversationAttachmentsDialog
              detail={detail}
              onClose={() => setAttachmentsFor(null)}
              onLocate={(messageId) => {
                setAttachmentsFor(null);
                follow.locateMessage(messageId, () => transcriptWindow.current?.reveal(messageId));
              }}
            />
          )}
        </>
      )}
    </section>
  );
}
