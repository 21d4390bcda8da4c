// The four confirmations the shell asks before a destructive change, as one table: what each waits for,
// when it is busy and what its buttons do.
import { useState, type ReactNode } from "react";
import type { Project } from "../foundation/runtime";
import type { WorkspaceDispatch } from "../foundation/workspace/workspaceAction";
import type { PendingConversationDeletion, WorkspaceState } from "../foundation/workspace/workspaceState";
import type { WorkspaceActions } from "../workspace/actions/useWorkspaceActions";
import {
  ArchiveProjectDialog,
  DeleteConversationDialog,
  DeleteProjectDataDialog,
  RemoveProjectDialog,
} from "../workspace/confirmations/confirmationDialogs";

export type ProjectConfirmation = "archive" | "removal" | "deletion";
type ProjectChange = "archiveProject" | "removeProject" | "deleteProject";

interface ConfirmationProps<Subject> {
  subject: Subject;
  busy: boolean;
  onCancel(): void;
  onConfirm(): void;
}

/** A confirmation of the table: its subject while it waits, the id its busy flag is compared with. */
interface Confirmation<Subject extends { id: string }> {
  key: string;
  subject: Subject | null;
  busyId: string | null;
  cancel(): void;
  confirm(subject: Subject): void;
  Dialog(props: ConfirmationProps<Subject>): ReactNode;
}

const projectConfirmations: Record<ProjectConfirmation, { change: ProjectChange; Dialog(props: ConfirmationProps<Project>): ReactNode }> = {
  archive: {
    change: "archiveProject",
    Dialog: ({ subject, busy, ...callbacks }) => <ArchiveProjectDialog project={subject} archiving={busy} {...callbacks} />,
  },
  removal: {
    change: "removeProject",
    Dialog: ({ subject, busy, ...callbacks }) => <RemoveProjectDialog project={subject} removing={busy} {...callbacks} />,
  },
  deletion: {
    change: "deleteProject",
    Dialog: ({ subject, busy, ...callbacks }) => <DeleteProjectDataDialog project={subject} deleting={busy} {...callbacks} />,
  },
};

const DeleteConversation = ({ subject, busy, ...callbacks }: ConfirmationProps<PendingConversationDeletion>) => (
  <DeleteConversationDialog conversation={subject} deleting={busy} {...callbacks} />
);

const noPendingProjects: Readonly<Record<ProjectConfirmation, Project | null>> = { archive: null, removal: null, deletion: null };

function renderConfirmation<Subject extends { id: string }>({ key, subject, busyId, cancel, confirm, Dialog }: Confirmation<Subject>) {
  return subject && <Dialog key={key} subject={subject} busy={busyId === subject.id} onCancel={cancel} onConfirm={() => confirm(subject)} />;
}

export interface ShellConfirmationsDeps {
  state: Pick<WorkspaceState, "pendingDeletion" | "conversationActionId" | "projectActionId">;
  dispatch: WorkspaceDispatch;
  actions: Pick<WorkspaceActions, ProjectChange>;
  /** Deletes the conversation waiting in `pendingDeletion`, and clears that entry itself on success. */
  confirmConversationDeletion(): void;
}

export function useShellConfirmations({ state, dispatch, actions, confirmConversationDeletion }: ShellConfirmationsDeps) {
  const [pendingProjects, setPendingProjects] = useState(noPendingProjects);
  const setPending = (kind: ProjectConfirmation, next: (current: Project | null) => Project | null) =>
    setPendingProjects((all) => ({ ...all, [kind]: next(all[kind]) }));

  const projectConfirmation = (kind: ProjectConfirmation): Confirmation<Project> => ({
    key: kind,
    subject: pendingProjects[kind],
    busyId: state.projectActionId,
    cancel: () => setPending(kind, () => null),
    // Escape closes a dialog without stopping its operation: by the time that succeeds, the entry may
    // wait for another project, whose dialog must stay.
    confirm: (project) =>
      void actions[projectConfirmations[kind].change](project).then((done) => {
        if (done) setPending(kind, (current) => (current?.id === project.id ? null : current));
      }),
    Dialog: projectConfirmations[kind].Dialog,
  });

  const conversationDeletion: Confirmation<PendingConversationDeletion> = {
    key: "conversation",
    subject: state.pendingDeletion,
    busyId: state.conversationActionId,
    cancel: () => dispatch({ type: "SET", key: "pendingDeletion", value: null }),
    confirm: confirmConversationDeletion,
    Dialog: DeleteConversation,
  };

  return {
    /** A confirmation is shown. */
    open: state.pendingDeletion !== null || Object.values(pendingProjects).some((project) => project !== null),
    /** The project menu's entry of a kind: it closes the menu and asks for confirmation. */
    request: (kind: ProjectConfirmation) => (project: Project) => {
      dispatch({ type: "SET", key: "openProjectMenuId", value: null });
      setPending(kind, () => project);
    },
    dialogs: (
      <>
        {renderConfirmation(conversationDeletion)}
        {renderConfirmation(projectConfirmation("archive"))}
        {renderConfirmation(projectConfirmation("removal"))}
        {renderConfirmation(projectConfirmation("deletion"))}
      </>
    ),
  };
}
