// The workspace's start: wait for the runtime, load projects and profiles, reopen the last conversation.
import { errorMessage } from "../../foundation/errorMessage";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../foundation/i18n/interpolate";
import { readLastConversation } from "../../foundation/preferences/preferences";
import type { Conversation, ModelProfile, Project, RuntimeClient } from "../../foundation/runtime";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import type { ModelCatalogLoader } from "./modelCatalogs";

export interface StartupDeps {
  client: Pick<RuntimeClient, "waitForRuntime" | "projects" | "profiles" | "conversations">;
  dispatch: WorkspaceDispatch;
  inShell: boolean;
  /** The page was loaded again after its process crashed: the last conversation is shown in the tree but not
   * opened, in case it is what took the page down. */
  afterCrash: boolean;
  t: (key: TranslationKey, params?: MessageParams) => string;
  catalogs: Pick<ModelCatalogLoader, "loadModelCatalogs">;
  expandProject(project: Project, force?: boolean, conversations?: readonly Conversation[]): Promise<void>;
  selectConversation(conversationId: string, project?: Project): Promise<void>;
  /** The wait is over, with or without a runtime: the overlay goes and the sync may begin. */
  setRuntimeReady(): void;
  /** Profiles could not be loaded at start; the first successful sync loads them. */
  markProfilesMissing(): void;
}

/** Reports failures only through the notice. */
export async function loadInitialWorkspace(deps: StartupDeps): Promise<void> {
  const { client, dispatch } = deps;
  let projects: Project[];
  let profiles: ModelProfile[];
  let ready = false;
  try {
    if (deps.inShell) await client.waitForRuntime();
    deps.setRuntimeReady();
    ready = true;
    [projects, profiles] = await Promise.all([client.projects("active"), client.profiles()]);
  } catch (error) {
    // The overlay goes either way; the sync fills the workspace once the runtime answers.
    if (!ready) deps.setRuntimeReady();
    deps.markProfilesMissing();
    dispatch({ type: "SET", key: "notice", value: deps.t("chat.localRuntimeUnavailable", { message: errorMessage(error) }) });
    return;
  }
  dispatch({ type: "SET", key: "projects", value: projects });
  dispatch({ type: "SET", key: "profiles", value: profiles });
  void deps.catalogs.loadModelCatalogs(profiles);

  if (await reopenLastConversation(deps, projects)) return;
  const first = projects[0];
  if (first) await deps.expandProject(first, true);
}

/** Whether the stored conversation could be opened again; any failure on the way counts as no. */
async function reopenLastConversation(deps: StartupDeps, projects: readonly Project[]): Promise<boolean> {
  const last = readLastConversation();
  const project = last && projects.find((candidate) => candidate.id === last.projectId && !candidate.archived && !candidate.removed);
  if (!last || !project) return false;
  try {
    const list = await deps.client.conversations(project.id, "active");
    const entry = list.find((candidate) => candidate.id === last.conversationId && candidate.project_id === project.id);
    if (!entry) return false;
    await deps.expandProject(project, true, list);
    if (!deps.afterCrash) await deps.selectConversation(entry.id, project);
    return true;
  } catch {
    return false;
  }
}
