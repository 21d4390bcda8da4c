// One conversation in a project's list: its title and markers, inline renaming, the schedule button and
// the action menu.
import { Clock, Ellipsis, MessageSquare } from "lucide-react";
import { useEffect, useRef, type FormEvent } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Conversation, ImBinding, ScheduledTask } from "../../foundation/runtime";
import { nameHoldsText } from "../dom/nameHoldsText";
import { scheduleMarkerState } from "../schedules/scheduleMarkerState";
import { shownTitle } from "../textShaping/textShaping";
import { ConversationMenu } from "./ConversationMenu";
import { imMarkerTitle, scheduleButtonTitle } from "./markerTexts";

type ConversationHandler = (conversation: Conversation) => unknown;

export interface ConversationRowProps {
  item: Conversation;
  selected: boolean;
  runActive: boolean;
  runStatus: string | null;
  schedule: ScheduledTask | null;
  imBindings?: readonly ImBinding[];
  scheduleBusy?: boolean;
  menuOpen: boolean;
  renaming: boolean;
  renameValue: string;
  busy: boolean;
  onSelect(conversationId: string): unknown;
  onToggleMenu(conversationId: string): void;
  onOpenMenu(conversationId: string | null): void;
  onBeginRename: ConversationHandler;
  onRename(event: FormEvent, conversationId: string): unknown;
  onRenameValueChange(value: string): void;
  onCancelRename(): void;
  onArchive: ConversationHandler;
  onRestore: ConversationHandler;
  onDelete: ConversationHandler;
  onPinToTop: ConversationHandler;
  onOpenSchedule?: ConversationHandler;
  onAddSchedule?: ConversationHandler;
  onToggleSchedule?(conversation: Conversation, schedule: ScheduledTask): unknown;
  onManageImBindings?: ConversationHandler;
}

/** The conversation's title as shown; the runtime's default title reads in the interface language. A title
 * longer than any row shows its beginning, and its stacked marks capped, so that it costs one row to lay out. */
export function shownConversationTitle(title: string, defaultTitle: string): string {
  return shownTitle(title === "New chat" ? defaultTitle : title);
}

// The tooltip's time follows the system's own locale, as the operating system shows times.
const updatedAtFormat = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

export function formatUpdatedAt(value: string): string {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? value : updatedAtFormat.format(date);
}

export function ConversationRow(props: ConversationRowProps) {
  const { item, selected, runActive, runStatus, schedule, imBindings = [], scheduleBusy = false, menuOpen, renaming, renameValue, busy } = props;
  const { t, formatDateTime } = useI18n();
  const triggerRef = useRef<HTMLButtonElement>(null);
  const renameFieldRef = useRef<HTMLInputElement>(null);
  const name = shownConversationTitle(item.title, t("workspace.defaultChatTitle"));

  useEffect(() => {
    if (renaming) renameFieldRef.current?.focus();
  }, [renaming]);

  const selectLabel = t("workspace.chatUpdatedAt", { name, time: formatUpdatedAt(item.updated_at) });
  const runStatusText = runActive ? t(runStatus === "waiting_approval" ? "workspace.awaitingToolApproval" : "workspace.running") : "";
  const classes = `conversation-row${selected ? " selected" : ""}${renaming ? " renaming" : ""}`;
  return (
    <div className={classes}>
      {renaming ? (
        <form className="conversation-rename" onSubmit={(event) => void props.onRename(event, item.id)}>
          <input
            ref={renameFieldRef}
            className="rename-field"
            aria-label={t("workspace.chatName")}
            value={renameValue}
            disabled={busy}
            onChange={(event) => props.onRenameValueChange(event.target.value)}
          />
          <button type="submit" className="rename-button rename-save" disabled={busy}>
            {t("common.save")}
          </button>
          <button type="button" className="rename-button" disabled={busy} onClick={props.onCancelRename}>
            {t("common.cancel")}
          </button>
        </form>
      ) : (
        <button
          type="button"
          className="conversation-select"
          title={selectLabel}
          // Labelled by its title and time while that holds the words it shows; a run's status is not among
          // them, so a running conversation is named by its words, with the title and time as description.
          aria-label={nameHoldsText(selectLabel, `${name} ${runStatusText}`) ? selectLabel : undefined}
          aria-current={selected ? "true" : undefined}
          onClick={() => void props.onSelect(item.id)}
        >
          <span className="conversation-title">{name}</span>
          {imBindings.length > 0 && (
            <span className="conversation-im-status" title={imMarkerTitle(imBindings, t)}>
              <MessageSquare size={13} aria-hidden="true" />
            </span>
          )}
          {runActive && <span className={`conversation-status${runStatus === "waiting_approval" ? " awaiting-approval" : ""}`}>{runStatusText}</span>}
        </button>
      )}
      <div className="conversation-actions" data-action-menu="conversation">
        {schedule && props.onToggleSchedule && (
          <button
            type="button"
            className={`conversation-schedule row-icon-button ${scheduleMarkerState(schedule)}`}
            aria-pressed={schedule.enabled}
            title={scheduleButtonTitle(schedule, t, formatDateTime)}
            aria-label={scheduleButtonTitle(schedule, t, formatDateTime)}
            disabled={scheduleBusy || !schedule.chat_active}
            onClick={() => void props.onToggleSchedule?.(item, schedule)}
          >
            <Clock size={14} aria-hidden="true" />
          </button>
        )}
        <button
          ref={triggerRef}
          type="button"
          className="conversation-menu-trigger row-icon-button"
          aria-label={t("workspace.chatActionsFor", { name })}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          disabled={busy}
          onClick={() => props.onToggleMenu(item.id)}
        >
          <Ellipsis size={16} aria-hidden="true" />
        </button>
        {menuOpen && (
          <ConversationMenu
            item={item}
            name={name}
            busy={busy}
            runActive={runActive}
            hasSchedule={schedule !== null}
            triggerRef={triggerRef}
            onClose={() => props.onOpenMenu(null)}
            onPinToTop={props.onPinToTop}
            onBeginRename={props.onBeginRename}
            onArchive={props.onArchive}
            onRestore={props.onRestore}
            onDelete={props.onDelete}
            onOpenSchedule={props.onOpenSchedule}
            onAddSchedule={props.onAddSchedule}
            onManageImBindings={props.onManageImBindings}
          />
        )}
      </div>
    </div>
  );
}
