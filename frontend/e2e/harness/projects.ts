import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { createRuntimeClient, Project } from "../../src/foundation/runtime";

/// Makes the folder `name` under `parent` and opens it as a project of the runtime.
export async function openProjectFolder(api: ReturnType<typeof createRuntimeClient>, parent: string, name: string): Promise<Project> {
  const path = join(parent, name);
  mkdirSync(path);
  return (await api.openProject(path)).project;
}
