// What every workspace operation shares: the store, the runtime client, the translator and the refs the
// shell owns. Operations read the store through `stateRef`, which holds the latest state at once after
// each dispatch, so they are right after their own awaits too.
import type { RefObject } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../foundation/i18n/interpolate";
import type { Conversation, Project, ProjectListState, RuntimeClient } from "../../foundation/runtime";
import type { SetFieldAction, WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";
import type { LatestWriteQueue } from "./latestWriteQueue";
import type { SelectionRefs } from "./selectionRefs";

export type WorkspaceActionsClient = Pick<
  RuntimeClient,
  | "projects"
  | "conversations"
  | "chooseProjectFolder"
  | "renameProject"
  | "archiveProject"
  | "restoreProject"
  | "removeProject"
  | "restoreProjectToList"
  | "deleteProject"
  | "openProjectDirectory"
  | "reorderProjects"
  | "reorderConversations"
>;

export type Translate = (key: TranslationKey, params?: MessageParams) => string;

/** The dragged conversation of a sortable list. */
export interface ConversationDrag {
  projectId: string;
  conversationId: string;
}

/** The refs of the ordered writes and the project list loads; the shell creates them once. */
export interface ListWriteRefs {
  /** Counts project list loads; only the newest may store its answer. */
  projectListRequestIdRef: RefObject<number>;
  /** One queue per project list state. */
  projectOrderQueuesRef: RefObject<Map<ProjectListState, LatestWriteQueue<Project[]>>>;
  /** One queue per "{projectId}:{state}". */
  conversationOrderQueuesRef: RefObject<Map<string, LatestWriteQueue<Conversation[]>>>;
}

export interface WorkspaceActionsDeps extends SelectionRefs, ListWriteRefs {
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  client: WorkspaceActionsClient;
  t: Translate;
  setActiveProjectDragId(id: string | null): void;
  setActiveConversationDrag(drag: ConversationDrag | null): void;
}

export function contextOf(deps: WorkspaceActionsDeps) {
  const { dispatch } = deps;
  return {
    ...deps,
    set: <K extends SetFieldAction["key"]>(key: K, value: WorkspaceState[K]) => dispatch({ type: "SET", key, value } as SetFieldAction),
    /** A failure's message becomes the notice. */
    notice: (error: unknown) => dispatch({ type: "SET", key: "notice", value: errorMessage(error) }),
  };
}

export type ActionContext = ReturnType<typeof contextOf>;

export function without<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  next.delete(value);
  return next;
}
