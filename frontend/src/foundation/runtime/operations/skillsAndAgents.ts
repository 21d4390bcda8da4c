// Skills and agents: twin operation sets that differ only in the collection path and the catalogue.
import { bodilessRequest, componentQuery, encodeComponent, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

export type SkillScope = "global" | "project";
export type AgentScope = SkillScope | "distribution";

export interface Skill {
  scope: SkillScope;
  name: string;
  description: string;
  source: string;
  status: string;
  error: string | null;
  resource_count: number;
  git_url: string | null;
  git_ref: string | null;
  git_subdirectory: string | null;
}

export interface Agent {
  scope: AgentScope;
  name: string;
  description: string;
  source: string;
  version: string;
  resource_count: number;
  content_hash: string;
  status: string;
  error: string | null;
  effective?: boolean;
  /** The scope of a same-named agent this one replaces, or empty. */
  overrides: AgentScope | "" | null;
  overridden_by: AgentScope | "" | null;
}

export interface SkillCatalog {
  effective_skills: Skill[];
  global_skills: Skill[];
  project_skills: Skill[];
}

export interface AgentCatalog {
  effective_agents: Agent[];
  global_agents: Agent[];
  project_agents: Agent[];
  distribution_agents: Agent[];
}

export interface LocalInstall<S extends string> {
  scope: S;
  source_path: string;
  project_id?: string;
  replace?: true;
}

export interface GitInstall<S extends string> {
  scope: S;
  url: string;
  ref?: string;
  subdirectory?: string;
  project_id?: string;
  replace?: true;
}

type ProjectId = string | null | undefined;

function definitionOperations<S extends string, Catalog, Installed>(
  { runtimeRequest }: RuntimeTransport,
  collection: "/skills" | "/agents",
) {
  const itemPath = (scope: S, name: string) => `${collection}/${scope}/${encodeComponent(name)}`;
  const projectQuery = (projectId: ProjectId) => componentQuery([["project_id", projectId]]);
  const catalog = (projectId?: ProjectId): Promise<Catalog> => runtimeRequest(`${collection}${projectQuery(projectId)}`);
  return {
    catalog,
    read: (scope: S, name: string, projectId?: ProjectId): Promise<{ content: string }> =>
      runtimeRequest(`${itemPath(scope, name)}${projectQuery(projectId)}`),
    save: (scope: S, name: string, content: string, projectId?: ProjectId): Promise<unknown> =>
      runtimeRequest(itemPath(scope, name), jsonRequest("PUT", { content, project_id: projectId ?? undefined })),
    remove: (scope: S, name: string, projectId?: ProjectId): Promise<unknown> =>
      runtimeRequest(`${itemPath(scope, name)}${projectQuery(projectId)}`, bodilessRequest("DELETE")),
    openDirectory: (scope: S, name: string, projectId?: ProjectId): Promise<unknown> =>
      runtimeRequest(`${itemPath(scope, name)}/open-directory${projectQuery(projectId)}`, bodilessRequest("POST")),
    installLocal: (request: LocalInstall<S>): Promise<Installed> =>
      runtimeRequest(`${collection}/install/local`, jsonRequest("POST", request)),
    installGit: (request: GitInstall<S>): Promise<Installed> =>
      runtimeRequest(`${collection}/install/git`, jsonRequest("POST", request)),
    // The project travels in the body here, not in the query.
    refreshGit: (scope: S, name: string, projectId?: ProjectId): Promise<unknown> =>
      runtimeRequest(`${itemPath(scope, name)}/refresh`, jsonRequest("POST", { project_id: projectId ?? undefined })),
  };
}

export function skillAndAgentOperations(transport: RuntimeTransport) {
  const skills = definitionOperations<SkillScope, SkillCatalog, { scope: SkillScope; name: string }>(transport, "/skills");
  const agents = definitionOperations<AgentScope, AgentCatalog, Agent>(transport, "/agents");
  return {
    availableSkills: skills.catalog,
    skills: skills.catalog,
    skill: skills.read,
    saveSkill: skills.save,
    deleteSkill: skills.remove,
    openSkillDirectory: skills.openDirectory,
    installLocalSkill: skills.installLocal,
    installGitSkill: skills.installGit,
    refreshGitSkill: skills.refreshGit,
    availableAgents: agents.catalog,
    agents: agents.catalog,
    agent: agents.read,
    saveAgent: agents.save,
    deleteAgent: agents.remove,
    openAgentDirectory: agents.openDirectory,
    installLocalAgent: agents.installLocal,
    installGitAgent: agents.installGit,
    refreshGitAgent: agents.refreshGit,
  };
}
