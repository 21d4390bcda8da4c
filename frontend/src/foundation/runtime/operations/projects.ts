// Projects: the three lists, opening, renaming, moving between lists, ordering and deleting.
import {
  type OpenProjectResponse,
  type Project,
  type ProjectListState,
  readOpenProjectResponse,
  readProject,
  readProjectList,
  readProjectOrder,
} from "../records/projects";
import { bodilessRequest, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

export function projectOperations({ runtimeRequest }: RuntimeTransport) {
  const projectAction = (projectId: string, action: string): Promise<Project> =>
    runtimeRequest(`/projects/${projectId}/${action}`, bodilessRequest("POST"), { reader: readProject });

  return {
    projects(state: ProjectListState = "active"): Promise<Project[]> {
      return runtimeRequest(`/projects?state=${state}`, undefined, { reader: readProjectList });
    },
    reorderProjects(state: ProjectListState, projectIds: string[]): Promise<Project[]> {
      return runtimeRequest("/projects/order", jsonRequest("PUT", { state, project_ids: projectIds }), {
        reader: readProjectOrder,
      });
    },
    openProject(path: string): Promise<OpenProjectResponse> {
      return runtimeRequest("/projects/open", jsonRequest("POST", { path }), {
        reader: readOpenProjectResponse,
      });
    },
    project(projectId: string): Promise<OpenProjectResponse> {
      return runtimeRequest(`/projects/${projectId}`, undefined, { reader: readOpenProjectResponse });
    },
    renameProject(projectId: string, name: string): Promise<Project> {
      return runtimeRequest(`/projects/${projectId}`, jsonRequest("PATCH", { display_name: name }), {
        reader: readProject,
      });
    },
    archiveProject: (projectId: string) => projectAction(projectId, "archive"),
    restoreProject: (projectId: string) => projectAction(projectId, "restore"),
    removeProject: (projectId: string) => projectAction(projectId, "remove"),
    restoreProjectToList: (projectId: string) => projectAction(projectId, "restore-to-list"),
    openProjectDirectory(projectId: string): Promise<unknown> {
      return runtimeRequest(`/projects/${projectId}/open-directory`, bodilessRequest("POST"));
    },
    deleteProject(projectId: string): Promise<unknown> {
      return runtimeRequest(`/projects/${projectId}`, bodilessRequest("DELETE"));
    },
  };
}
