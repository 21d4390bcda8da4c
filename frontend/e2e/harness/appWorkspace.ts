import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRuntimeClient, type Project } from "../../src/foundation/runtime";
import { startBrowserSession, type BrowserSession } from "./browserSession";
import { openProjectFolder } from "./projects";

/** The production build against the stand-in runtime on its fixed port, with projects opened in fresh
 * folders in the order named (so the tree lists them the other way round). */
export interface AppWorkspace<Name extends string = "Atlas"> {
  session: BrowserSession;
  /** The runtime, reached from the test behind the page's back. */
  api: ReturnType<typeof createRuntimeClient>;
  /** Where the project folders live; a test may open more there. */
  folders: string;
  projects: Record<Name, Project>;
  /** The project opened first. */
  project: Project;
  close(): Promise<void>;
}

export interface AppWorkspaceOptions<Name extends string> {
  /** The projects' folder names, "Atlas" alone unless told. */
  projects?: readonly Name[];
  /** Extra environment of the stand-in runtime. */
  runtimeEnvironment?: Record<string, string>;
}

export async function startAppWorkspace<const Name extends string = "Atlas">(
  label: string,
  { projects: names = ["Atlas" as Name], runtimeEnvironment = {} }: AppWorkspaceOptions<Name> = {},
): Promise<AppWorkspace<Name>> {
  const session = await startBrowserSession({ site: "app", runtime: "app", runtimeEnvironment });
  const api = createRuntimeClient({ baseUrl: session.runtime!.url, isInShell: () => false, feedbackTarget: () => null });
  const folders = mkdtempSync(join(tmpdir(), `qm-e2e-${label}-`));
  const projects = {} as Record<Name, Project>;
  for (const name of names) projects[name] = await openProjectFolder(api, folders, name);
  return {
    session,
    api,
    folders,
    projects,
    project: projects[names[0]!],
    async close() {
      await session.close();
      rmSync(folders, { recursive: true, force: true });
    },
  };
}
