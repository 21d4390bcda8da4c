// What one sync reads of the runtime: the project list, the open project, the lists it shows and the
// selected conversation, each as the runtime sees it now.
import type { Conversation, ConversationLifecycleState, Project, ProjectListState, RuntimeClient } from "../../foundation/runtime";
import { callOrNullOn404 } from "./callOrNullOn404";

export interface WorkspaceSnapshot {
  projects: Project[];
  /** None when the open project is gone. */
  project: Project | null;
  lists: Map<string, Conversation[]>;
  /** None when the selected conversation is gone, or none is selected. */
  conversation: Conversation | null;
}

export type SnapshotClient = Pick<RuntimeClient, "projects" | "project" | "conversations" | "conversation">;

export async function fetchWorkspaceSnapshot(
  client: SnapshotClient,
  projectFilter: ProjectListState,
  conversationFilter: ConversationLifecycleState,
  expandedProjectIds: Iterable<string>,
  projectId: string | null,
  conversationId: string | null,
): Promise<WorkspaceSnapshot> {
  const projects = await client.projects(projectFilter);
  let project = projects.find((candidate) => candidate.id === projectId) ?? null;
  // The open project may be missing from the list because it left this filter; ask for it by id.
  if (!project && projectId) project = (await callOrNullOn404(() => client.project(projectId)))?.project ?? null;

  const listed = new Set(projects.map((candidate) => candidate.id));
  const ids = [...new Set([...expandedProjectIds, ...(project ? [project.id] : [])])].filter(
    (id) => listed.has(id) || id === project?.id,
  );
  const answers = await Promise.all(
    ids.map(async (id) => [id, (await callOrNullOn404(() => client.conversations(id, conversationFilter))) ?? []] as const),
  );
  const lists = new Map(answers);

  let conversation: Conversation | null = null;
  if (conversationId) {
    for (const id of ids) {
      conversation = lists.get(id)?.find((entry) => entry.id === conversationId) ?? null;
      if (conversation) break;
    }
    if (!conversation && project) {
      conversation = (await callOrNullOn404(() => client.conversation(conversationId)))?.conversation ?? null;
    }
  }
  return { projects, project, lists, conversation };
}
