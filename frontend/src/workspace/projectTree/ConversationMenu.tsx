// A conversation row's action menu.
import { Archive, ArchiveRestore, Clock, MessageSquare, Pencil, Pin, Trash2, type LucideIcon } from "lucide-react";
import { useRef, type RefObject } from "react";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Conversation } from "../../foundation/runtime";
import { handleMenuKeys } from "../../foundation/menus/menuKeys";
import { useFirstItemFocus, useMenuOpensUp } from "./useMenuOpensUp";

type ConversationHandler = (conversation: Conversation) => unknown;

export interface ConversationMenuProps {
  item: Conversation;
  name: string;
  busy: boolean;
  runActive: boolean;
  hasSchedule: boolean;
  triggerRef: RefObject<HTMLButtonElement | null>;
  onClose(): void;
  onPinToTop: ConversationHandler;
  onBeginRename: ConversationHandler;
  onArchive: ConversationHandler;
  onRestore: ConversationHandler;
  onDelete: ConversationHandler;
  onOpenSchedule?: ConversationHandler;
  onAddSchedule?: ConversationHandler;
  onManageImBindings?: ConversationHandler;
}

interface MenuItem {
  label: TranslationKey;
  icon: LucideIcon;
  run: ConversationHandler;
  blockedByRun?: boolean;
  danger?: boolean;
}

function menuItems(props: ConversationMenuProps): MenuItem[] {
  const archived = props.item.lifecycle_state === "archived";
  const items: MenuItem[] = [{ label: "workspace.pinToTop", icon: Pin, run: props.onPinToTop }];
  if (!archived && props.onManageImBindings) items.push({ label: "chat.imManageBindings", icon: MessageSquare, run: props.onManageImBindings });
  if (props.hasSchedule && props.onOpenSchedule) items.push({ label: "workspace.openSchedule", icon: Clock, run: props.onOpenSchedule });
  if (!props.hasSchedule && !archived && props.onAddSchedule) items.push({ label: "workspace.addSchedule", icon: Clock, run: props.onAddSchedule });
  items.push({ label: "workspace.rename", icon: Pencil, run: props.onBeginRename });
  items.push(
    archived
      ? { label: "workspace.restore", icon: ArchiveRestore, run: props.onRestore }
      : { label: "workspace.archive", icon: Archive, run: props.onArchive, blockedByRun: true },
  );
  items.push({ label: "common.delete", icon: Trash2, run: props.onDelete, blockedByRun: true, danger: true });
  return items;
}

export function ConversationMenu(props: ConversationMenuProps) {
  const { item, name, busy, runActive, triggerRef, onClose } = props;
  const { t } = useI18n();
  const menuRef = useRef<HTMLDivElement>(null);
  const opensUp = useMenuOpensUp(true, menuRef);
  useFirstItemFocus(true, menuRef);
  return (
    <div
      ref={menuRef}
      className={`conversation-menu row-menu${opensUp ? " opens-up" : ""}`}
      role="menu"
      aria-label={t("workspace.actionsFor", { name })}
      onKeyDown={(event) => handleMenuKeys(event, menuRef.current, onClose, triggerRef)}
    >
      {menuItems(props).map(({ label, icon: Icon, run, blockedByRun, danger }) => {
        const blocked = blockedByRun === true && runActive;
        return (
          <button
            key={label}
            type="button"
            role="menuitem"
            className={`row-menu-item qm-menu-item${danger ? " danger-text" : ""}`}
            disabled={busy || blocked}
            title={blocked ? t("workspace.blockedChatAction") : undefined}
            onClick={() => void run(item)}
          >
            <Icon size={15} aria-hidden="true" />
            <span>{t(label)}</span>
          </button>
        );
      })}
      {runActive && <p className="conversation-menu-note">{t("workspace.cancelActiveRun")}</p>}
    </div>
  );
}
