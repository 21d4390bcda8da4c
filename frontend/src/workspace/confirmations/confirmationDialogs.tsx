import { ConfirmationPanel } from "../../foundation/dialogs/ConfirmationPanel";
import { useI18n } from "../../foundation/i18n/useI18n";
import { nameInText } from "../../foundation/i18n/nameInText";

/** The fields of the runtime's records that the confirmations show. */
interface ConversationSubject {
  title: string;
}

interface ProjectSubject {
  display_name: string;
}

interface ConfirmationCallbacks {
  onCancel: () => void;
  /** Not awaited: the workspace closes the dialog by clearing its pending entry once the operation succeeds. */
  onConfirm: () => void;
}

/** Names the conversation by its raw title, even an untitled "New chat", as the deletion removes exactly that. */
export function DeleteConversationDialog({
  conversation,
  deleting,
  ...callbacks
}: ConfirmationCallbacks & { conversation: ConversationSubject; deleting: boolean }) {
  const { t } = useI18n();
  return (
    <ConfirmationPanel
      titleId="delete-conversation-title"
      eyebrow={t("workspace.chats")}
      title={t("workspace.deleteChat")}
      paragraphs={[t("workspace.deleteChatDescription", { name: nameInText(conversation.title) })]}
      confirmLabel={t("common.delete")}
      busyLabel={t("workspace.deleting")}
      busy={deleting}
      confirmClassName="danger"
      {...callbacks}
    />
  );
}

export function DeleteProjectDataDialog({
  project,
  deleting,
  ...callbacks
}: ConfirmationCallbacks & { project: ProjectSubject; deleting: boolean }) {
  const { t } = useI18n();
  return (
    <ConfirmationPanel
      titleId="delete-project-title"
      eyebrow={t("workspace.projects")}
      title={t("workspace.deleteProjectData")}
      paragraphs={[
        t("workspace.deleteProjectDescription", { name: nameInText(project.display_name) }),
        t("workspace.sourceFolderUnchanged"),
      ]}
      confirmLabel={t("workspace.deleteData")}
      busyLabel={t("workspace.deleting")}
      busy={deleting}
      confirmClassName="danger"
      {...callbacks}
    />
  );
}

/** Archiving is undone by a restore, so its button is drawn as a plain one rather than a danger one. */
export function ArchiveProjectDialog({
  project,
  archiving,
  ...callbacks
}: ConfirmationCallbacks & { project: ProjectSubject; archiving: boolean }) {
  const { t } = useI18n();
  return (
    <ConfirmationPanel
      titleId="archive-project-title"
      eyebrow={t("workspace.projects")}
      title={t("workspace.archiveProject")}
      paragraphs={[t("workspace.archiveProjectDescription", { name: nameInText(project.display_name) })]}
      confirmLabel={t("workspace.archive")}
      busyLabel={t("workspace.archiving")}
      busy={archiving}
      {...callbacks}
    />
  );
}

export function RemoveProjectDialog({
  project,
  removing,
  ...callbacks
}: ConfirmationCallbacks & { project: ProjectSubject; removing: boolean }) {
  const { t } = useI18n();
  return (
    <ConfirmationPanel
      titleId="remove-project-title"
      eyebrow={t("workspace.projects")}
      title={t("workspace.removeProject")}
      paragraphs={[
        t("workspace.removeProjectDescription", { name: nameInText(project.display_name) }),
        t("workspace.restoreFromRemoved"),
      ]}
      confirmLabel={t("common.remove")}
      busyLabel={t("workspace.removing")}
      busy={removing}
      confirmClassName="danger"
      {...callbacks}
    />
  );
}
