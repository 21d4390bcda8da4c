import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect } from "vitest";
import productConfig from "../../../product.config.json";
import { lastConversationKey } from "../../src/foundation/preferences/preferenceTable";
import { createRuntimeClient, type Conversation, type Project } from "../../src/foundation/runtime";
import { startBrowserSession, type BrowserSession } from "./browserSession";
import { reloadWithStored } from "./conversations";
import { openProjectFolder } from "./projects";

/** The production build against the stand-in runtime with the projects Atlas, Borealis and Cirrus opened
 * in that order (so the tree lists them the other way round), and one 1280×820 page. */
export interface TreeWorkspace {
  session: BrowserSession;
  /** The runtime, reached from the test behind the page's back. */
  api: ReturnType<typeof createRuntimeClient>;
  /** Where the project folders live; a test may open more there. */
  folders: string;
  projects: Record<"Atlas" | "Borealis" | "Cirrus", Project>;
  page: Page;
  close(): Promise<void>;
}

export async function startTreeWorkspace(label: string, runtimeEnvironment: Record<string, string> = {}): Promise<TreeWorkspace> {
  const session = await startBrowserSession({ site: "app", runtime: "app", runtimeEnvironment });
  const api = createRuntimeClient({ baseUrl: session.runtime!.url, isInShell: () => false, feedbackTarget: () => null });
  const folders = mkdtempSync(join(tmpdir(), `qm-e2e-${label}-`));
  const projects = {
    Atlas: await openProjectFolder(api, folders, "Atlas"),
    Borealis: await openProjectFolder(api, folders, "Borealis"),
    Cirrus: await openProjectFolder(api, folders, "Cirrus"),
  };
  const page = await session.openPage("/", { answers: { preview_webview_close_all: null } }, (page) => page.setViewportSize({ width: 1280, height: 820 }));
  return {
    session,
    api,
    folders,
    projects,
    page,
    async close() {
      await session.close();
      rmSync(folders, { recursive: true, force: true });
    },
  };
}

/** The display names of the tree's projects, top to bottom. */
export const projectNames = (page: Page) => page.locator(".project-select").allTextContents();
/** The display name of the open project. */
export const openProjectName = (page: Page) => page.locator(".project-row.selected .project-select").textContent();
/** The conversation row showing `title`. */
export const conversationRow = (page: Page, title: string) =>
  page.locator(".conversation-row").filter({ has: page.locator(".conversation-title", { hasText: title }) });
/** The conversation titles of a project's group, top to bottom. */
export const conversationTitles = (page: Page, projectName: string) =>
  page
    .locator(".project-sortable")
    .filter({ has: page.locator(".project-select", { hasText: projectName }) })
    .locator(".conversation-title")
    .allTextContents();

/** Reloads the page with `conversation` of `project` as the last one open, in the given theme and language;
 * answers once its row is the selected one. */
export async function openTreeAt(
  page: Page,
  project: Project,
  conversation: Conversation,
  { theme = "dark", locale = "en-US" } = {},
): Promise<void> {
  await reloadWithStored(page, {
    [lastConversationKey]: JSON.stringify({ projectId: project.id, conversationId: conversation.id }),
    [productConfig.storage.theme]: theme,
    [productConfig.storage.locale]: locale,
  });
  await expect.poll(() => page.locator("main.shell").getAttribute("data-theme"), { timeout: 20_000 }).toBe(theme);
  await expect.poll(() => conversationRow(page, conversation.title).getAttribute("class"), { timeout: 20_000 }).toContain("selected");
}

/** A daily task that the test's client binds to a conversation of a project. */
export const createDailyTask = (api: TreeWorkspace["api"], projectId: string, conversationId: string, name: string, cron: string) =>
  api.createSchedule({
    project_id: projectId,
    conversation_id: conversationId,
    name,
    cron,
    prompt: "Summarise",
    timezone: "UTC",
    catch_up: false,
    capability_refs: [],
  });
