// What the workspace stream's events do to the open workspace: a change to the selected conversation is
// read again, and a project or conversation that another client created is opened.
import { conversationCreatedKind, projectCreatedKind, type WorkspaceEvent } from "../../foundation/runtime";
import { activeRunStatuses } from "../runs/runStatuses";
import type { SelectConversation } from "./conversationSelection";
import type { ConversationHandlersClient, HandlerDeps } from "./handlerDeps";
import type { AnnouncedRun } from "./reloadSelectedConversation";

export interface WorkspaceEventDeps extends Pick<HandlerDeps, "dispatch" | "actions" | "selectedConversationIdRef"> {
  client: Pick<ConversationHandlersClient, "projects" | "project">;
  selectConversation: SelectConversation;
  reloadSelectedConversation(conversationId: string, announced: AnnouncedRun | null): Promise<void>;
}

/** The run that the event names as active in its conversation, if any. */
export function announcedRunOf(event: WorkspaceEvent): AnnouncedRun | null {
  const { run_id: id, status } = event;
  return typeof id === "string" && id !== "" && typeof status === "string" && activeRunStatuses.has(status) ? { id, status } : null;
}

export function createWorkspaceEventListener(deps: WorkspaceEventDeps) {
  const { dispatch, client, actions } = deps;
  // Creation events are handled one at a time, in arrival order.
  let createdEventChain: Promise<void> = Promise.resolve();

  async function openCreated(projectId: string, conversationId: string | null): Promise<void> {
    const active = await client.projects("active");
    if (!active.some((entry) => entry.id === projectId)) return;
    const { project, conversations } = await client.project(projectId);
    actions.updateProjectListState("active");
    actions.updateConversationListState("active");
    dispatch({ type: "SET", key: "projects", value: active });
    await actions.expandProject(project, true, conversations);
    if (conversationId === null) return;
    const list = await actions.refreshConversationList(projectId, "active");
    if (list.some((entry) => entry.id === conversationId)) await deps.selectConversation(conversationId, project);
  }

  /** Answers the completion of the step the event queued, if any, for tests; never rejects. */
  return function onWorkspaceEvent(event: WorkspaceEvent): Promise<void> | undefined {
    if (event.kind !== projectCreatedKind && event.kind !== conversationCreatedKind) {
      if (typeof event.conversation_id === "string" && event.conversation_id === deps.selectedConversationIdRef.current) {
        void deps.reloadSelectedConversation(event.conversation_id, announcedRunOf(event));
      }
      return undefined;
    }
    if (typeof event.project_id !== "string") return undefined;
    const projectId = event.project_id;
    const conversationId = event.kind === conversationCreatedKind && typeof event.conversation_id === "string" ? event.conversation_id : null;
    createdEventChain = createdEventChain.then(() => openCreated(projectId, conversationId)).catch(() => {});
    return createdEventChain;
  };
}
