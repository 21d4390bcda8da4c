// Project files, local previews, external opens and the addresses the page loads straight from the runtime.
import { previewOriginOf } from "../connection";
import { type ProjectResource, readProjectResource } from "../records/projects";
import { bodilessRequest, encodeComponent, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

export interface ResourceTreePage {
  items: ProjectResource[];
  next_offset?: number | null;
}

export interface ResourceContent {
  content: string;
  /** Opaque: sent back unchanged when saving. */
  revision: unknown;
  encoding?: string;
}

const readResource = { reader: (value: unknown) => readProjectResource(value) };

/** Each "/"-separated piece encoded, the separators kept. */
function encodePathSegments(path: string): string {
  return path.split("/").map(encodeComponent).join("/");
}

export function resourceOperations({ runtimeRequest, connection }: RuntimeTransport) {
  const base = connection.baseUrl;
  const previewOrigin = previewOriginOf(base);
  const pathQuery = (path: string) => `?path=${encodeComponent(path)}`;
  const attachmentBlobUrl = (attachmentId: string) => `${base}/attachments/${attachmentId}/blob`;

  return {
    tree(projectId: string, path = "", offset = 0): Promise<ResourceTreePage> {
      return runtimeRequest(`/projects/${projectId}/tree${pathQuery(path)}&offset=${offset}`);
    },
    resourceMetadata(projectId: string, path: string): Promise<ProjectResource> {
      return runtimeRequest(`/projects/${projectId}/resources/metadata${pathQuery(path)}`, undefined, readResource);
    },
    resourceContent(projectId: string, path: string): Promise<ResourceContent> {
      return runtimeRequest(`/projects/${projectId}/resources/content${pathQuery(path)}`);
    },
    saveResourceContent(projectId: string, path: string, content: string, expectedRevision: unknown): Promise<{ revision: unknown }> {
      return runtimeRequest(
        `/projects/${projectId}/resources/content`,
        jsonRequest("PUT", { path, content, expected_revision: expectedRevision }),
      );
    },
    renameResource(projectId: string, path: string, newName: string): Promise<{ path: string; name: string }> {
      return runtimeRequest(`/projects/${projectId}/resources/rename`, jsonRequest("POST", { path, new_name: newName }));
    },
    deleteResource(projectId: string, path: string): Promise<unknown> {
      return runtimeRequest(`/projects/${projectId}/resources${pathQuery(path)}`, bodilessRequest("DELETE"));
    },
    openResourceExternally(projectId: string, path: string): Promise<unknown> {
      return runtimeRequest(`/projects/${projectId}/resources/open`, jsonRequest("POST", { path }));
    },
    revealResource(projectId: string, path: string): Promise<unknown> {
      return runtimeRequest(`/projects/${projectId}/resources/reveal`, jsonRequest("POST", { path }));
    },
    localPreviewMetadata(path: string): Promise<ProjectResource> {
      return runtimeRequest(`/local-preview/metadata${pathQuery(path)}`, undefined, readResource);
    },
    localPreviewContent(path: string): Promise<ResourceContent> {
      return runtimeRequest(`/local-preview/content${pathQuery(path)}`);
    },
    openLocalPathExternally(path: string): Promise<unknown> {
      return runtimeRequest("/local-preview/open", jsonRequest("POST", { path }));
    },
    openAttachmentExternally(attachmentId: string): Promise<unknown> {
      return runtimeRequest(`/attachments/${attachmentId}/open`, bodilessRequest("POST"));
    },
    openExternalUrl(url: string): Promise<unknown> {
      return runtimeRequest("/external/open", jsonRequest("POST", { url }));
    },

    resourceBlobUrl: (projectId: string, path: string) => `${base}/projects/${projectId}/resources/blob${pathQuery(path)}`,
    localPreviewBlobUrl: (path: string) => `${base}/local-preview/blob${pathQuery(path)}`,
    attachmentBlobUrl,
    attachmentPreviewUrl: attachmentBlobUrl,
    resourcePreviewUrl: (projectId: string, path: string) =>
      `${previewOrigin}/projects/${projectId}/resources/preview/${encodePathSegments(path)}`,
    localPreviewUrl: (path: string) => `${previewOrigin}/local-preview/preview/${encodePathSegments(path.replaceAll("\\", "/"))}`,
  };
}
