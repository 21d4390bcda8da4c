import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";
import { createRuntimeClient, type Project } from "../../src/foundation/runtime";
import { startBrowserSession, type BrowserSession } from "./browserSession";
import { openProjectFolder } from "./projects";
import type { PageSite } from "./servers";

/** What a browser test file works with: one browser session for the whole file, the stand-in runtime
 * beside it, a client of that runtime and a temporary folder. */
export interface AppWorkspace<Name extends string = never> {
  session: BrowserSession;
  /** The runtime, reached from the test behind the page's back (none without a runtime). */
  api: ReturnType<typeof createRuntimeClient>;
  /** A temporary folder for the file's projects and files, removed after the file. */
  folders: string;
  /** The projects named in the options, each opened in a folder of that name under `folders`. */
  projects: Record<Name, Project>;
  /** The project opened first (none when no project was named). */
  project: Project;
}

export interface AppWorkspaceOptions<Name extends string> {
  /** The build the page server answers with: the production build unless told. */
  site?: PageSite;
  /** The stand-in runtime: on the fixed port the production build talks to ("app"), on a free port
   * (true) or none (false). "app" for the production build and none for the fixture page unless told. */
  runtime?: boolean | "app";
  /** Extra environment of the stand-in runtime. */
  runtimeEnvironment?: Record<string, string>;
  /** Folder names of projects opened before the tests, in this order (so the tree lists them the other
   * way round); none unless told. */
  projects?: readonly Name[];
  /** The file's pages compute for many seconds (megabytes of markdown): see `BrowserSessionOptions`. */
  longComputations?: boolean;
}

/**
 * Registers the hooks of a browser test file and answers its workspace, which is filled in before the
 * file's own `beforeAll` hooks run (call this first). Before the file it starts the session and the
 * runtime, makes the temporary folder and opens the projects; after each test it fails the test on any
 * policy violation the open pages reported, and closes the tabs a failed test opened; after the file it
 * closes the session and removes the folder.
 * `label` names the temporary folder.
 */
export function setUpAppWorkspace<const Name extends string = never>(
  label: string,
  { site = "app", runtime = site === "app" ? "app" : false, runtimeEnvironment = {}, projects: names = [], longComputations = false }: AppWorkspaceOptions<Name> = {},
): AppWorkspace<Name> {
  const workspace: Partial<AppWorkspace<Name>> = {};
  beforeAll(async () => {
    const folders = mkdtempSync(join(tmpdir(), `qm-e2e-${label}-`));
    workspace.folders = folders;
    const session = await startBrowserSession({ site, runtime, runtimeEnvironment, longComputations });
    workspace.session = session;
    if (!session.runtime) return;
    const api = createRuntimeClient({ baseUrl: session.runtime.url, isInShell: () => false, feedbackTarget: () => null });
    const projects = {} as Record<Name, Project>;
    for (const name of names) projects[name] = await openProjectFolder(api, folders, name);
    Object.assign(workspace, { api, projects, project: projects[names[0]!] });
  });
  // A failed test's tabs are closed: left open, they would hold their streams to the runtime, and the browser
  // gives one host six connections at a time, so a few of them would keep the next tests' pages from it.
  beforeEach(({ onTestFailed }) => {
    const openBefore = new Set(workspace.session!.openPages());
    onTestFailed(async () => {
      await Promise.all(workspace.session!.openPages().filter((page) => !openBefore.has(page)).map((page) => page.close()));
    });
  });
  afterEach(async () => expect(await workspace.session!.takePolicyViolations()).toEqual([]));
  afterAll(async () => {
    await workspace.session?.close();
    if (workspace.folders) rmSync(workspace.folders, { recursive: true, force: true });
  });
  return workspace as AppWorkspace<Name>;
}
