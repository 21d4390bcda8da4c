// Opening a path quoted in the chat: each candidate is tried as a local file (when absolute) and then as
// a project resource, and the first that exists is opened.
import { errorMessage } from "../../../foundation/errorMessage";
import { type Project, type ProjectResource, RuntimeClient } from "../../../foundation/runtime";
import { openLocalFile, openProjectFile } from "../fileTabs/openFile";
import type { PaneWriter } from "../paneWriter";
import { isAbsolutePath, resolvePreviewPathCandidates } from "./previewPathCandidates";

export const unresolvedPathMessage = "Unable to open preview path";

async function reportFailure(writer: PaneWriter, operation: Promise<unknown>): Promise<void> {
  try {
    await operation;
  } catch (failure) {
    writer.onNotice(errorMessage(failure));
  }
}

async function openResolved(writer: PaneWriter, project: Project, resource: ProjectResource, local: boolean): Promise<void> {
  if (resource.kind === "directory") {
    if (local) return reportFailure(writer, RuntimeClient.openLocalPathExternally(resource.path));
    const isRoot = resource.path === "." || resource.path === project.canonical_path;
    return reportFailure(
      writer,
      isRoot ? RuntimeClient.openProjectDirectory(project.id) : RuntimeClient.openResourceExternally(project.id, resource.path),
    );
  }
  const file = { path: resource.path, name: resource.name };
  return local ? openLocalFile(writer, file, true) : openProjectFile(writer, file, true);
}

async function lookUp(read: () => Promise<ProjectResource>): Promise<{ resource: ProjectResource } | { error: unknown }> {
  try {
    return { resource: await read() };
  } catch (error) {
    return { error };
  }
}

export async function openPathReference(writer: PaneWriter, path: string): Promise<void> {
  const { project } = writer;
  if (!project) return;
  let lastError: unknown = null;
  for (const candidate of resolvePreviewPathCandidates(path, project.canonical_path)) {
    if (candidate === ".") {
      return reportFailure(writer, RuntimeClient.openProjectDirectory(project.id));
    }
    if (isAbsolutePath(candidate)) {
      const local = await lookUp(() => RuntimeClient.localPreviewMetadata(candidate));
      // Its failure is never the last: the project lookup of the same candidate follows.
      if ("resource" in local) return openResolved(writer, project, local.resource, true);
    }
    const inProject = await lookUp(() => RuntimeClient.resourceMetadata(project.id, candidate));
    if ("resource" in inProject) return openResolved(writer, project, inProject.resource, false);
    lastError = inProject.error;
  }
  writer.onNotice(lastError === null ? unresolvedPathMessage : errorMessage(lastError) || unresolvedPathMessage);
}
