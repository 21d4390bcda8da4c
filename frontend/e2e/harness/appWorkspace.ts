import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRuntimeClient, type Project } from "../../src/foundation/runtime";
import { startBrowserSession, type BrowserSession } from "./browserSession";
import { openProjectFolder } from "./projects";

/** The production build against the stand-in runtime, with one project "Atlas" opened in a fresh folder. */
export interface AppWorkspace {
  session: BrowserSession;
  /** The runtime, reached from the test behind the page's back. */
  api: ReturnType<typeof createRuntimeClient>;
  project: Project;
  close(): Promise<void>;
}

export async function startAppWorkspace(label: string): Promise<AppWorkspace> {
  const session = await startBrowserSession({ site: "app", runtime: "app" });
  const api = createRuntimeClient({ baseUrl: session.runtime!.url, isInShell: () => false, feedbackTarget: () => null });
  const folders = mkdtempSync(join(tmpdir(), `qm-e2e-${label}-`));
  const project = await openProjectFolder(api, folders, "Atlas");
  return {
    session,
    api,
    project,
    async close() {
      await session.close();
      rmSync(folders, { recursive: true, force: true });
    },
  };
}
