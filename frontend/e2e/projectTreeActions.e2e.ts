import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page, Route } from "playwright-core";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Conversation, ScheduledTask } from "../src/foundation/runtime";
import { holdRequests, recordRequests } from "./harness/requests";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace } from "./harness/appWorkspace";
import { conversationRow, conversationTitles, openProjectName, openTreeAt, projectNames, createDailyTask, treeProjects, type TreeWorkspace } from "./harness/projectTree";
import { saveScreenshot } from "./harness/screenshots";

// What the project tree does with projects and conversations: the actions of its menus, pointer drags,
// run markers, stale rows, menu placement, and the schedule and IM entries.
const tree = setUpAppWorkspace("tree-actions", { projects: treeProjects });
let page: Page;
let chartRoom: Conversation;
let sextant: Conversation;
let logbook: Conversation;
let morningReport: ScheduledTask;

beforeAll(async () => {
  page = await openAppPage(tree.session);
  const { api, projects } = tree;
  const titled = async (projectId: string, title: string) => api.renameConversation((await api.createConversation(projectId)).id, title);
  await titled(projects.Atlas.id, "Tide tables");
  chartRoom = await titled(projects.Atlas.id, "Chart room");
  logbook = await titled(projects.Borealis.id, "Logbook");
  sextant = await titled(projects.Borealis.id, "Sextant");
  // Enough conversations in Cirrus for the tree to scroll.
  for (let index = 1; index <= 24; index += 1) await titled(projects.Cirrus.id, `Survey leg ${index}`);
  morningReport = await createDailyTask(api, projects.Atlas.id, chartRoom.id, "Morning report", "0 7 * * *");
  const channel = await api.saveImFeishuChannel(null, { name: "Ops bot", app_id: "cli_ops", app_secret: "secret", enabled: true });
  tree.session.runtime!.writeImEndpoints([
    { provider: "feishu", channel_id: channel.channel_id, subject_type: "group", subject_id: "oc_ops", display_name: "Ops room" },
  ]);
});
afterEach(() => page.unrouteAll({ behavior: "ignoreErrors" }));

const initialOrder = ["Cirrus", "Borealis", "Atlas"];
// The runtime answers every action in a round trip or two; a loaded machine may take seconds for that.
const poll = <T>(read: () => T | Promise<T>) => expect.poll(read);
const projectIds = (names: string[]) => names.map((name) => tree.projects[name as keyof TreeWorkspace["projects"]].id);
/** Puts the runtime's projects back in the first order, which the tests that count on an order start from. */
const resetProjectOrder = () => tree.api.reorderProjects("active", projectIds(initialOrder));
const row = (title: string) => conversationRow(page, title);
const notice = () => page.locator(".notice");
const projectSortable = (name: string) => page.locator(".project-sortable").filter({ has: page.locator(".project-select", { hasText: name }) });
const projectMenu = async (name: string) => {
  await page.getByRole("button", { name: `Project actions for ${name}` }).click();
  // Reads of its items do not wait: a busy machine may paint the menu after the click returns.
  await page.locator(".project-menu").waitFor();
  return page.locator(".project-menu");
};
const conversationMenu = async (title: string) => {
  await row(title).hover();
  await row(title).locator(".conversation-menu-trigger").click();
  await page.locator(".conversation-menu").waitFor();
  return page.locator(".conversation-menu");
};
const menuItems = (menu: ReturnType<typeof page.locator>) => menu.getByRole("menuitem").allTextContents();
const dialog = (heading: string) => page.getByRole("alertdialog", { name: heading });
const openAtlas = (look: { theme?: string; locale?: string } = {}) => openTreeAt(page, tree.projects.Atlas, chartRoom, look);

/** With Atlas open, expands Borealis too: its name opens it, a click on Atlas collapses and another reopens it. */
async function expandBorealisWithAtlasOpen(): Promise<void> {
  await page.locator(".project-select", { hasText: "Borealis" }).click();
  await poll(() => openProjectName(page)).toBe("Borealis");
  await poll(() => row("Logbook").count()).toBe(1);
  await page.locator(".project-select", { hasText: "Atlas" }).click();
  await poll(() => row("Chart room").count()).toBe(0);
  await page.locator(".project-select", { hasText: "Atlas" }).click();
  await poll(() => openProjectName(page)).toBe("Atlas");
  await poll(() => row("Chart room").count()).toBe(1);
}

/** Drags by the handle with the mouse, in steps, until the pointer is at (x, y); `hold` runs before the release. */
async function dragHandleTo(handle: ReturnType<typeof page.locator>, x: number, y: number, hold?: () => Promise<void>) {
  const box = (await handle.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 8, { steps: 4 });
  await page.mouse.move(x, y, { steps: 12 });
  await hold?.();
  await page.mouse.up();
}

/** Drags a project by its handle to the lower edge of another project's entry. */
async function dragProjectBelow(name: string, target: string) {
  const box = (await projectSortable(target).boundingBox())!;
  await dragHandleTo(projectSortable(name).locator(".project-drag-handle"), box.x + 40, box.y + box.height - 4);
}

describe("conversation actions", () => {
  it("renames, archives, restores and deletes a conversation in the tree and the runtime", async () => {
    const { api, projects } = tree;
    await openTreeAt(page, projects.Borealis, sextant);
    await (await conversationMenu("Logbook")).getByRole("menuitem", { name: "Rename" }).click();
    const field = page.getByRole("textbox", { name: "Chat name" });
    await poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Chat name");
    await field.fill("Logbook east");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await poll(() => row("Logbook east").count()).toBe(1);
    expect((await api.conversations(projects.Borealis.id, "active")).map((entry) => entry.title)).toContain("Logbook east");

    await (await conversationMenu("Logbook east")).getByRole("menuitem", { name: "Archive" }).click();
    await poll(() => row("Logbook east").count()).toBe(0);
    expect((await api.conversations(projects.Borealis.id, "archived")).map((entry) => entry.id)).toEqual([logbook.id]);

    await page.locator(".conversation-state-filter").click();
    await poll(() => row("Logbook east").count()).toBe(1);
    // An archived conversation offers neither IM connections nor a new scheduled task.
    const archivedMenu = await conversationMenu("Logbook east");
    expect(await menuItems(archivedMenu)).toEqual(["Pin to top", "Rename", "Restore", "Delete"]);
    await archivedMenu.getByRole("menuitem", { name: "Restore" }).click();
    // Restoring switches the chats back to the active ones, where it is listed again.
    await poll(() => page.locator(".conversation-state-filter").getAttribute("aria-checked")).toBe("true");
    await poll(() => row("Logbook east").count()).toBe(1);
    expect(await api.conversations(projects.Borealis.id, "archived")).toEqual([]);

    await (await conversationMenu("Logbook east")).getByRole("menuitem", { name: "Delete" }).click();
    await poll(() => dialog("Delete chat?").textContent()).toContain("Logbook east");
    await saveScreenshot(page, "project-tree-delete-chat-dark");
    await dialog("Delete chat?").getByRole("button", { name: "Delete" }).click();
    await poll(() => row("Logbook east").count()).toBe(0);
    expect((await api.conversations(projects.Borealis.id, "active")).map((entry) => entry.id)).toEqual([sextant.id]);
    logbook = await api.createConversation(projects.Borealis.id);
    logbook = await api.renameConversation(logbook.id, "Logbook");
  }, 180_000);

  it("marks a running conversation, blocks its Archive and Delete, and marks a run awaiting approval", async () => {
    const { api } = tree;
    await api.saveConversationPermissionPreset(chartRoom.id, "full_access");
    await openAtlas();
    const composer = page.locator(".composer-input");
    await poll(() => composer.isEnabled()).toBe(true);
    // A held answer: the run stays active until Stop ends it, however busy the machine.
    await composer.fill("!hold");
    await composer.press("Enter");
    await poll(() => row("Chart room").locator(".conversation-status").textContent()).toBe("Running");
    // Running, it is named by the words it shows; idle, by its title and update time, which hold them.
    const select = row("Chart room").locator(".conversation-select");
    expect(await page.getByRole("button", { name: "Chart room Running", exact: true }).count()).toBe(1);
    await page.locator(".composer-btn.stop").click();
    await poll(() => row("Chart room").locator(".conversation-status").count()).toBe(0);
    expect(await select.getAttribute("aria-label")).toMatch(/^Chart room, updated /);
    expect(await page.getByRole("button", { name: /^Chart room, updated / }).count()).toBe(1);

    // A run waiting for its approval stays active for as long as the menu's checks and screenshots take.
    await api.saveConversationPermissionPreset(chartRoom.id, "controlled");
    await openAtlas({ theme: "light" });
    await composer.fill("!write a.md x");
    await composer.press("Enter");
    const status = row("Chart room").locator(".conversation-status");
    await poll(() => status.textContent()).toBe("Awaiting tool approval");
    expect(await status.getAttribute("class")).toContain("awaiting-approval");
    await saveScreenshot(page, "project-tree-awaiting-approval-light");
    const menu = await conversationMenu("Chart room");
    const blocked = "Cancel the active Run before archiving or deleting this chat.";
    for (const name of ["Archive", "Delete"]) {
      const item = menu.getByRole("menuitem", { name });
      expect([await item.isDisabled(), await item.getAttribute("title")]).toEqual([true, blocked]);
    }
    expect(await menu.getByRole("menuitem", { name: "Rename" }).isEnabled()).toBe(true);
    expect(await menu.locator(":scope > :last-child").textContent()).toBe("Cancel the active Run before archiving or deleting.");
    await saveScreenshot(page, "project-tree-active-run-menu-light");
    await page.keyboard.press("Escape");
    await page.locator(".approval-card").getByRole("button", { name: "Reject" }).click();
    await poll(() => status.count()).toBe(0);
  }, 270_000);

  it("a click on a conversation deleted behind the page's back opens its project with the notice", async () => {
    const { api, projects } = tree;
    const ghost = await api.createConversation(projects.Borealis.id);
    await api.renameConversation(ghost.id, "Ghost log");
    // No workspace events: the row stays listed after its deletion until the click.
    await page.route(
      (url) => url.pathname === "/events",
      () => {},
    );
    await openAtlas();
    await expandBorealisWithAtlasOpen();
    await api.deleteConversation(ghost.id);
    await row("Ghost log").locator(".conversation-select").click();
    await poll(() => notice().textContent()).toContain("Conversation not found");
    expect(await openProjectName(page)).toBe("Borealis");
    expect(await page.locator(".conversation-row.selected").count()).toBe(0);
  });
});

describe("project actions", () => {
  it("archives a project through its dialog, keeps the dialog on a refusal, and restores it", async () => {
    const { api, projects } = tree;
    await openAtlas();
    await page.route(
      (url) => url.pathname === `/projects/${projects.Atlas.id}/archive`,
      (route) => route.abort(),
    );
    await (await projectMenu("Atlas")).getByRole("menuitem", { name: "Archive" }).click();
    const archiveDialog = dialog("Archive project?");
    await poll(() => archiveDialog.textContent()).toContain("Atlas");
    await saveScreenshot(page, "project-tree-archive-project-dark");
    await archiveDialog.getByRole("button", { name: "Archive" }).click();
    await poll(() => notice().textContent()).toContain("Failed to fetch");
    expect(await archiveDialog.isVisible()).toBe(true);

    await page.unrouteAll();
    await archiveDialog.getByRole("button", { name: "Archive" }).click();
    await poll(() => archiveDialog.count()).toBe(0);
    await poll(() => projectNames(page)).toEqual(["Cirrus", "Borealis"]);
    // The open project went away, so the first remaining one opens.
    await poll(() => openProjectName(page)).toBe("Cirrus");
    expect((await api.projects("archived")).map((entry) => entry.display_name)).toEqual(["Atlas"]);

    await page.getByRole("button", { name: "Show archived projects" }).click();
    await poll(() => projectNames(page)).toEqual(["Atlas"]);
    const atlasRow = projectSortable("Atlas");
    expect(await atlasRow.getByRole("button", { name: "New chat in Atlas" }).isDisabled()).toBe(true);
    expect(await atlasRow.locator(".project-select").isDisabled()).toBe(true);
    // The chevron still opens it, to read its conversations; Atlas stayed expanded from before, so the first
    // click collapses it.
    const chevron = atlasRow.locator(".project-expand");
    if ((await chevron.getAttribute("aria-label")) === "Collapse chats for Atlas") await chevron.click();
    await poll(() => chevron.getAttribute("aria-label")).toBe("Expand chats for Atlas");
    await chevron.click();
    await poll(() => openProjectName(page)).toBe("Atlas");
    await poll(() => row("Chart room").count()).toBe(1);
    const archivedMenu = await projectMenu("Atlas");
    expect(await menuItems(archivedMenu)).toEqual(["Restore", "Delete data"]);
    await saveScreenshot(page, "project-tree-archived-projects-dark");
    await archivedMenu.getByRole("menuitem", { name: "Restore" }).click();
    // A restored project comes back first.
    await poll(() => projectNames(page)).toEqual(["Atlas", "Cirrus", "Borealis"]);
    expect(await page.getByRole("button", { name: "Show active projects" }).getAttribute("aria-pressed")).toBe("true");
    expect(await api.projects("archived")).toEqual([]);
    await resetProjectOrder();
  });

  it("removes a project to the removed list, restores it, and deletes another's data", async () => {
    const { api, folders, projects } = tree;
    await resetProjectOrder();
    mkdirSync(join(folders, "Drift"));
    await api.openProject(join(folders, "Drift"));
    await openTreeAt(page, projects.Atlas, chartRoom, { theme: "light" });
    expect(await projectNames(page)).toEqual(["Drift", ...initialOrder]);

    await (await projectMenu("Borealis")).getByRole("menuitem", { name: "Remove" }).click();
    await dialog("Remove project from list?").getByRole("button", { name: "Remove" }).click();
    await poll(() => projectNames(page)).toEqual(["Drift", "Cirrus", "Atlas"]);
    await page.getByRole("button", { name: "Show removed projects" }).click();
    await poll(() => projectNames(page)).toEqual(["Borealis"]);
    const borealisRow = projectSortable("Borealis");
    for (const control of [".project-expand", ".project-select", ".project-new-chat"]) {
      expect(await borealisRow.locator(control).isDisabled()).toBe(true);
    }
    const removedMenu = await projectMenu("Borealis");
    expect(await menuItems(removedMenu)).toEqual(["Restore to list", "Delete data"]);
    await saveScreenshot(page, "project-tree-removed-projects-light");
    await removedMenu.getByRole("menuitem", { name: "Restore to list" }).click();
    // The removed list shows Borealis too: the restore is waited for where it is stored, and then the tree
    // for the list of the others.
    await poll(() => api.projects("removed")).toEqual([]);
    await poll(() => projectNames(page)).toEqual(expect.arrayContaining(["Borealis", "Drift"]));

    await (await projectMenu("Drift")).getByRole("menuitem", { name: "Delete data" }).click();
    await dialog("Delete project data?").getByRole("button", { name: "Delete data" }).click();
    await poll(() => projectNames(page)).not.toContain("Drift");
    const everywhere = (await Promise.all((["active", "archived", "removed"] as const).map((state) => api.projects(state)))).flat();
    expect(everywhere.map((entry) => entry.display_name)).not.toContain("Drift");
    // Restoring put Borealis first.
    await resetProjectOrder();
  });

  it("hands the project folder to the opener, and opens a new chat first in its project", async () => {
    const { api, projects, session } = tree;
    await openAtlas();
    const openedBefore = session.runtime!.openedTargets().length;
    await (await projectMenu("Atlas")).getByRole("menuitem", { name: "Open folder" }).click();
    expect((await session.waitForOpened(openedBefore + 1)).at(-1)).toBe(projects.Atlas.canonical_path);

    await page.getByRole("button", { name: "New chat in Atlas" }).click();
    await poll(() => conversationTitles(page, "Atlas")).toEqual(["New Chat", "Chart room", "Tide tables"]);
    await poll(() => page.locator(".conversation-row.selected .conversation-title").textContent()).toBe("New Chat");
    const listed = await api.conversations(projects.Atlas.id, "active");
    expect(listed.map((entry) => entry.title)).toEqual(["New chat", "Chart room", "Tide tables"]);
    await api.deleteConversation(listed[0]!.id);
  });
});

describe("ordering with the pointer", () => {
  it("drags projects, sends two quick drags as two writes in order, and keeps the order after a reload", async () => {
    const { api } = tree;
    await resetProjectOrder();
    await openAtlas();
    const writes = recordRequests(page, "PUT", "/projects/order");
    const held = await holdRequests(page, "PUT", "/projects/order");
    await dragProjectBelow("Cirrus", "Atlas");
    await poll(() => projectNames(page)).toEqual(["Borealis", "Atlas", "Cirrus"]);
    await poll(() => held.length).toBe(1);
    // The first write is still out when the second drag ends.
    await dragProjectBelow("Borealis", "Cirrus");
    await poll(() => projectNames(page)).toEqual(["Atlas", "Cirrus", "Borealis"]);
    await held[0]!.continue();
    await poll(() => held.length).toBe(2);
    await held[1]!.continue();
    const sent = writes.map((request) => (request.postDataJSON() as { project_ids: string[] }).project_ids);
    expect(sent).toEqual([projectIds(["Borealis", "Atlas", "Cirrus"]), projectIds(["Atlas", "Cirrus", "Borealis"])]);
    await poll(async () => (await api.projects("active")).map((entry) => entry.display_name)).toEqual(["Atlas", "Cirrus", "Borealis"]);
    expect(await projectNames(page)).toEqual(["Atlas", "Cirrus", "Borealis"]);
    await page.unrouteAll();
    await page.reload();
    await poll(() => projectNames(page)).toEqual(["Atlas", "Cirrus", "Borealis"]);
    await resetProjectOrder();
  });

  it("draws the dragged conversation in the shell's overlay root and takes the runtime's order after a failed write", async () => {
    await openAtlas();
    expect(await conversationTitles(page, "Atlas")).toEqual(["Chart room", "Tide tables"]);
    const writes = recordRequests(page, "PUT", `/projects/${tree.projects.Atlas.id}/conversations/order`);
    await page.route(
      (url) => url.pathname === `/projects/${tree.projects.Atlas.id}/conversations/order`,
      (route) => route.abort(),
    );
    const target = (await row("Tide tables").boundingBox())!;
    await dragHandleTo(page.getByRole("button", { name: "Drag Chart room to reorder" }), target.x + 40, target.y + target.height - 2, async () => {
      const overlay = page.locator(".conversation-drag-overlay-root .conversation-drag-overlay");
      await poll(() => overlay.textContent()).toBe("Chart room");
      expect(await page.locator(".chat-sortable.dragging").count()).toBe(1);
      await saveScreenshot(page, "project-tree-conversation-drag-dark");
    });
    await poll(() => writes.length).toBe(1);
    // The re-read answers the runtime's order, which replaces the dropped one without a notice.
    await poll(() => conversationTitles(page, "Atlas")).toEqual(["Chart room", "Tide tables"]);
    expect(await notice().count()).toBe(0);
  });

  it.each([
    ["en-US", "Unable to save project order: Failed to fetch"],
    ["zh-CN", "无法保存项目顺序：Failed to fetch"],
  ])("a failed project order write whose re-read fails too gives the notice (%s)", async (locale, text) => {
    await resetProjectOrder();
    await openAtlas({ locale });
    const failing = (route: Route) => route.abort();
    await page.route((url) => url.pathname === "/projects/order", failing);
    await page.route((url) => url.pathname === "/projects" && url.searchParams.get("state") === "active", failing);
    await dragProjectBelow("Cirrus", "Atlas");
    await poll(() => notice().textContent()).toContain(text);
    // The dropped order stays on screen; the runtime keeps its own.
    expect(await projectNames(page)).toEqual(["Borealis", "Atlas", "Cirrus"]);
    expect((await tree.api.projects("active")).map((entry) => entry.display_name)).toEqual(initialOrder);
    await saveScreenshot(page, `project-tree-order-failed-${locale}`);
  });
});

describe("menus", () => {
  it("opens a menu near the bottom of the scrolled tree upwards, inside the tree", async () => {
    await resetProjectOrder();
    await openAtlas({ theme: "light" });
    await page.locator(".project-select", { hasText: "Cirrus" }).click();
    await poll(() => row("Survey leg 24").count()).toBe(1);
    const body = page.locator(".rail-body");
    await poll(() => body.evaluate((element) => element.scrollHeight > element.clientHeight)).toBe(true);
    await body.evaluate((element) => element.scrollTo(0, element.scrollHeight));
    const lastTitle = (await page.locator(".conversation-row .conversation-title").last().textContent())!;
    const menu = await conversationMenu(lastTitle);
    expect(await menu.getAttribute("class")).toContain("opens-up");
    const [menuBox, bodyBox, triggerBox] = await Promise.all([
      menu.boundingBox(),
      body.boundingBox(),
      row(lastTitle).locator(".conversation-menu-trigger").boundingBox(),
    ]);
    expect(menuBox!.y + menuBox!.height).toBeLessThanOrEqual(triggerBox!.y + 1);
    expect(menuBox!.y).toBeGreaterThanOrEqual(bodyBox!.y);
    await saveScreenshot(page, "project-tree-menu-opens-up-light");
    await page.keyboard.press("Escape");
    // Near the top the same menu opens downwards.
    await body.evaluate((element) => element.scrollTo(0, 0));
    const firstTitle = (await page.locator(".conversation-row .conversation-title").first().textContent())!;
    expect(await (await conversationMenu(firstTitle)).getAttribute("class")).not.toContain("opens-up");
    await page.keyboard.press("Escape");
  }, 180_000);
});

describe("schedules from the tree", () => {
  it("turns the button of a task whose chat was archived off, with the hint", async () => {
    const { api, projects } = tree;
    const dock = await api.createConversation(projects.Borealis.id);
    await api.renameConversation(dock.id, "Dock log");
    await createDailyTask(api, projects.Borealis.id, dock.id, "Dock check", "0 6 * * *");
    await api.archiveConversation(dock.id);
    await openTreeAt(page, projects.Borealis, sextant);
    await page.locator(".conversation-state-filter").click();
    const button = row("Dock log").locator("xpath=..").locator(".conversation-schedule");
    await poll(() => button.getAttribute("title")).toMatch(
      /^Scheduled task: Dock check.* · Its chat or project is archived, so this task can neither be enabled nor run on demand\.$/,
    );
    expect(await button.isDisabled()).toBe(true);
    await saveScreenshot(page, "project-tree-archived-schedule-dark");
  }, 180_000);

  it("opens the schedule dialog from both menus: a shown task's project locked, a new task's chat locked", async () => {
    const { projects } = tree;
    await openAtlas({ locale: "en-US" });
    await (await conversationMenu("Chart room")).getByRole("menuitem", { name: "View scheduled task" }).click();
    const scheduleDialog = page.locator(".schedule-dialog");
    await poll(() => scheduleDialog.locator("#schedule-dialog-title").textContent()).toBe(morningReport.name);
    expect(await scheduleDialog.locator(".eyebrow").textContent()).toBe("Atlas");
    expect(await scheduleDialog.locator(".schedule-form-meta strong").allTextContents()).toEqual(["Atlas"]);
    await saveScreenshot(page, "project-tree-schedule-dialog-dark");
    await scheduleDialog.getByRole("button", { name: "Close" }).click();
    await poll(() => scheduleDialog.count()).toBe(0);

    await (await projectMenu("Borealis")).getByRole("menuitem", { name: "New scheduled task" }).click();
    await poll(() => scheduleDialog.locator("#schedule-dialog-title").textContent()).toBe("New scheduled task");
    expect(await scheduleDialog.locator(".eyebrow").textContent()).toBe("Borealis");
    await scheduleDialog.getByRole("button", { name: "Cancel" }).click();
    await poll(() => scheduleDialog.count()).toBe(0);

    const listReads = recordRequests(page, "GET", `/projects/${projects.Atlas.id}/conversations`);
    expect(await menuItems(await conversationMenu("Tide tables"))).toContain("Add scheduled task");
    await page.getByRole("menuitem", { name: "Add scheduled task" }).click();
    await poll(() => scheduleDialog.locator(".schedule-form-meta strong").allTextContents()).toEqual(["Atlas", "Tide tables"]);
    await scheduleDialog.getByRole("textbox", { name: "Name" }).fill("Nightly");
    await scheduleDialog.getByRole("textbox", { name: "Prompt" }).fill("Summarise the day");
    await scheduleDialog.getByRole("button", { name: "Create task" }).click();
    await poll(() => notice().textContent()).toContain(
      "Scheduled task “Nightly” created; it will run in its own chat when the time comes.",
    );
    expect(await scheduleDialog.count()).toBe(0);
    await poll(() => listReads.some((request) => new URL(request.url()).searchParams.get("state") === "active")).toBe(true);
    await poll(() => row("Tide tables").locator("xpath=..").locator(".conversation-schedule").getAttribute("title")).toMatch(
      /^Scheduled task: Nightly · next /,
    );
    expect(await menuItems(await conversationMenu("Tide tables"))).not.toContain("Add scheduled task");
    await page.keyboard.press("Escape");
  });
});

describe("IM from the tree", () => {
  it("Manage IM connections on another project's conversation opens it and focuses its IM panel", async () => {
    await openAtlas({ theme: "light" });
    await expandBorealisWithAtlasOpen();
    await (await conversationMenu("Sextant")).getByRole("menuitem", { name: "Manage IM connections" }).click();
    await poll(() => openProjectName(page)).toBe("Borealis");
    await poll(() => page.locator(".conversation-row.selected .conversation-title").textContent()).toBe("Sextant");
    await poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-im-bindings-panel"))).toBe(sextant.id);
    await saveScreenshot(page, "project-tree-im-panel-focused-light");
  });
});
