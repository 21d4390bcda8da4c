import type { Page } from "playwright-core";
import { expect } from "vitest";
import type { Conversation, Project } from "../../src/foundation/runtime";
import type { AppWorkspace } from "./appWorkspace";
import { reloadInConversation } from "./conversations";

/** The projects of the tree's tests, opened in this order (so the tree lists them the other way round). */
export const treeProjects = ["Atlas", "Borealis", "Cirrus"] as const;

/** The production build against the stand-in runtime with the tree's projects opened. */
export type TreeWorkspace = AppWorkspace<(typeof treeProjects)[number]>;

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
  await reloadInConversation(page, project, conversation.id, { theme, locale });
  await expect.poll(() => page.locator("main.shell").getAttribute("data-theme")).toBe(theme);
  await expect.poll(() => conversationRow(page, conversation.title).getAttribute("class")).toContain("selected");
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
