// Ordering projects and conversations by pinning and dragging: the new order shows at once and is
// written through the list's queue, where only the newest write's outcome reaches the store.
import type { Conversation, ConversationLifecycleState, Project, ProjectListState } from "../../foundation/runtime";
import { cachedList } from "../../foundation/workspace/reducer/conversationCache";
import { errorMessage } from "../../foundation/errorMessage";
import { LatestWriteQueue } from "./latestWriteQueue";
import { movedOrder, pinnedOrder, type SortEndEvent, type SortStartEvent } from "./listOrder";
import type { ActionContext } from "./workspaceActionContext";

function queueOf<K, T>(queues: Map<K, LatestWriteQueue<T>>, key: K): LatestWriteQueue<T> {
  let queue = queues.get(key);
  if (!queue) {
    queue = new LatestWriteQueue<T>();
    queues.set(key, queue);
  }
  return queue;
}

const overIdOf = (event: SortEndEvent) => (event.over ? String(event.over.id) : null);

export function createListOrderWrites(context: ActionContext) {
  const { stateRef, dispatch, client, set, t } = context;
  const { projectOrderQueuesRef, conversationOrderQueuesRef } = context;

  function saveProjectOrder(order: readonly Project[]): Promise<void> {
    const state: ProjectListState = stateRef.current.projectListState;
    return queueOf(projectOrderQueuesRef.current, state).submit({
      write: () => client.reorderProjects(state, order.map((entry) => entry.id)),
      reconcile: () => client.projects(state),
      onCommit: (list) => {
        if (stateRef.current.projectListState === state) set("projects", list);
      },
      onError: (error) => set("notice", t("chat.saveProjectOrderFailed", { message: errorMessage(error) })),
    });
  }

  function saveConversationOrder(projectId: string, state: ConversationLifecycleState, list: readonly Conversation[]): Promise<void> {
    return queueOf(conversationOrderQueuesRef.current, `${projectId}:${state}`).submit({
      write: () => client.reorderConversations(projectId, state, list.map((entry) => entry.id)),
      reconcile: () => client.conversations(projectId, state),
      onCommit: (items) => dispatch({ type: "SET_PROJECT_CONVERSATIONS", projectId, stateFilter: state, items }),
      onError: (error) => set("notice", t("chat.saveChatOrderFailed", { message: errorMessage(error) })),
    });
  }

  /** Resolves when the order is written (or nothing was to write); never rejects. */
  async function pinProjectToTop(project: Project): Promise<void> {
    const { projects } = stateRef.current;
    const order = projects.some((entry) => entry.id === project.id) ? pinnedOrder(projects, project) : null;
    set("openProjectMenuId", null);
    if (!order) return;
    set("projects", order);
    await saveProjectOrder(order);
  }

  function beginProjectSort(event: SortStartEvent): void {
    context.setActiveProjectDragId(String(event.active.id));
  }

  async function finishProjectSort(event: SortEndEvent): Promise<void> {
    context.setActiveProjectDragId(null);
    const order = movedOrder(stateRef.current.projects, String(event.active.id), overIdOf(event));
    if (!order) return;
    set("projects", order);
    await saveProjectOrder(order);
  }

  async function pinConversationToTop(conversation: Conversation, list?: readonly Conversation[]): Promise<void> {
    const { project_id: projectId, lifecycle_state: state } = conversation;
    const current = list ?? cachedList(stateRef.current.conversationLists, projectId, state) ?? [];
    const order = pinnedOrder(current, conversation);
    set("openConversationMenuId", null);
    if (!order) return;
    dispatch({ type: "SET_PROJECT_CONVERSATIONS", projectId, stateFilter: state, items: order });
    await saveConversationOrder(projectId, state, order);
  }

  function beginConversationSort(projectId: string, event: SortStartEvent): void {
    context.setActiveConversationDrag({ projectId, conversationId: String(event.active.id) });
  }

  async function finishConversationSort(projectId: string, state: ConversationLifecycleState, event: SortEndEvent): Promise<void> {
    context.setActiveConversationDrag(null);
    const list = cachedList(stateRef.current.conversationLists, projectId, state) ?? [];
    const order = movedOrder(list, String(event.active.id), overIdOf(event));
    if (!order) return;
    dispatch({ type: "SET_PROJECT_CONVERSATIONS", projectId, stateFilter: state, items: order });
    await saveConversationOrder(projectId, state, order);
  }

  return { pinProjectToTop, beginProjectSort, finishProjectSort, pinConversationToTop, beginConversationSort, finishConversationSort };
}
