import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import type { Conversation, ScheduledTask } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace } from "./harness/appWorkspace";
import { conversationRow, openProjectName as openProjectNameOf, openTreeAt, projectNames as projectNamesOf, createDailyTask, treeProjects, type TreeWorkspace } from "./harness/projectTree";
import { saveScreenshot } from "./harness/screenshots";

// The project tree of the production build against the stand-in runtime: one session and one page.
const tree = setUpAppWorkspace("tree", { projects: treeProjects });
let api: TreeWorkspace["api"];
let page: Page;
let chartRoom: Conversation;
let schedule: ScheduledTask;

beforeAll(async () => {
  ({ api } = tree);
  page = await openAppPage(tree.session);
  const { projects } = tree;
  await api.createConversation(projects.Atlas.id);
  // A title too long for the rail, which the row clips to one line.
  await api.renameConversation((await api.createConversation(projects.Atlas.id)).id, "Quarterly planning notes for the northern survey team");
  chartRoom = await api.renameConversation((await api.createConversation(projects.Atlas.id)).id, "Chart room");
  schedule = await createDailyTask(api, projects.Atlas.id, chartRoom.id, "Nightly", "0 2 * * *");
  const channel = await api.saveImFeishuChannel(null, { name: "Ops bot", app_id: "cli_ops", app_secret: "secret", enabled: true });
  tree.session.runtime!.writeImEndpoints([
    { provider: "feishu", channel_id: channel.channel_id, subject_type: "group", subject_id: "oc_ops", display_name: "Ops room" },
    { provider: "feishu", channel_id: channel.channel_id, subject_type: "direct", subject_id: "ou_lee", display_name: "Lee" },
  ]);
});

// Newly opened projects come first.
const initialOrder = ["Cirrus", "Borealis", "Atlas"];
const projectNames = () => projectNamesOf(page);
const openProjectName = () => openProjectNameOf(page);
const row = (title: string) => conversationRow(page, title);

/** Opens Chart room in Atlas in the given theme and language. */
const openTree = (look: { theme?: string; locale?: string } = {}) => openTreeAt(page, tree.projects.Atlas, chartRoom, look);

describe("the project tree", () => {
  it.each([
    ["dark", "en-US"],
    ["light", "en-US"],
    ["dark", "zh-CN"],
    ["light", "zh-CN"],
  ])("draws the rail, the rows and a conversation menu (%s, %s)", async (theme, locale) => {
    await openTree({ theme, locale });
    expect(await projectNames()).toEqual(initialOrder);
    await saveScreenshot(page, `project-tree-${theme}-${locale}`);
    await row("Chart room").hover();
    await row("Chart room").locator(".conversation-menu-trigger").click();
    await expect.poll(() => page.locator(".conversation-menu").isVisible()).toBe(true);
    await saveScreenshot(page, `project-tree-menu-${theme}-${locale}`);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".conversation-menu").count()).toBe(0);
  });

  it("reads the theme toggle for the opposite theme and shows the default chat title", async () => {
    await openTree({ theme: "dark" });
    expect(await page.locator(".theme-toggle").getAttribute("aria-label")).toBe("Switch to light theme");
    const fresh = row("New Chat");
    expect(await fresh.count()).toBe(1);
    const handle = page.locator(".chat-sortable").filter({ has: fresh }).locator(".chat-drag-handle");
    expect(await handle.getAttribute("aria-label")).toBe("Drag New chat to reorder");
  });

  it.each([
    ["en-US", "No archived chats."],
    ["zh-CN", "没有已归档的聊天。"],
  ])("the chat switch shows the archived list (%s)", async (locale, text) => {
    await openTree({ locale });
    await page.locator(".conversation-state-filter").click();
    await expect.poll(() => page.locator(".project-chat-group .conversation-empty").first().textContent()).toBe(text);
    expect(await page.locator(".conversation-state-filter").getAttribute("aria-checked")).toBe("false");
    await saveScreenshot(page, `project-tree-archived-chats-${locale}`);
    await page.locator(".conversation-state-filter").click();
    await expect.poll(() => row("Chart room").count()).toBe(1);
  });

  it("the removed filter with nothing removed keeps the filters and the switch but draws no tree", async () => {
    await openTree();
    await page.getByRole("button", { name: "Show removed projects" }).click();
    await expect.poll(() => page.locator(".project-list").count()).toBe(0);
    expect(await page.locator(".rail-tool").count()).toBe(4);
    expect(await page.locator(".conversation-state-filter").isVisible()).toBe(true);
    expect(await page.locator(".rail-body").textContent()).toBe("");
    await page.getByRole("button", { name: "Show active projects" }).click();
    await expect.poll(projectNames).toEqual(initialOrder);
  });

  it("a click on the open, expanded project collapses it and keeps it open; on another expands and opens it", async () => {
    await openTree();
    await page.locator(".project-select", { hasText: "Atlas" }).click();
    await expect.poll(() => row("Chart room").count()).toBe(0);
    expect(await openProjectName()).toBe("Atlas");
    await page.locator(".project-select", { hasText: "Borealis" }).click();
    await expect.poll(openProjectName).toBe("Borealis");
    await expect.poll(() => page.locator(".project-chat-group .conversation-empty").first().textContent()).toBe("No active chats.");
  });

  it("a blank project name is refused and keeps the field", async () => {
    await openTree();
    await page.getByRole("button", { name: "Project actions for Cirrus" }).click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const field = page.getByRole("textbox", { name: "Project name" });
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Project name");
    await field.fill("  ");
    await page.getByRole("button", { name: "Save project name" }).click();
    await expect.poll(() => page.locator(".notice").textContent()).toContain("Enter a project name.");
    expect(await field.isVisible()).toBe(true);
    await field.fill("Cirrus Two");
    await page.getByRole("button", { name: "Save project name" }).click();
    await expect.poll(projectNames).toContain("Cirrus Two");
    expect((await api.projects()).map((entry) => entry.display_name)).toContain("Cirrus Two");
    await api.renameProject(tree.projects.Cirrus.id, "Cirrus");
  });

  it("the keyboard reorders projects and the order survives a reload", async () => {
    await openTree();
    const orderWrites: string[] = [];
    page.on("request", (request) => {
      if (request.method() === "PUT" && request.url().includes("/projects/order")) orderWrites.push(request.url());
    });
    // A press and release without movement is a click, not a drag.
    const handle = page.getByRole("button", { name: "Drag Cirrus to reorder" });
    await handle.hover();
    await page.mouse.down();
    await page.mouse.up();
    await handle.focus();
    await page.keyboard.press("Space");
    await expect.poll(() => page.locator(".project-sortable.dragging").count()).toBe(1);
    // The arrow moves the row only once the list's places are measured; until then it is pressed again.
    const movedDown = () => page.locator(".project-sortable.dragging").evaluate((entry) => /translate3d\(0px, [1-9]/.test(entry.getAttribute("style") ?? ""));
    await expect
      .poll(async () => {
        if (!(await movedDown())) await page.keyboard.press("ArrowDown");
        return movedDown();
      })
      .toBe(true);
    await page.keyboard.press("Space");
    await expect.poll(projectNames).toEqual(["Borealis", "Cirrus", "Atlas"]);
    await expect.poll(() => orderWrites.length).toBe(1);
    await page.reload();
    await expect.poll(projectNames).toEqual(["Borealis", "Cirrus", "Atlas"]);
    await page.getByRole("button", { name: "Project actions for Cirrus" }).click();
    await page.getByRole("menuitem", { name: "Pin to top" }).click();
    await expect.poll(projectNames).toEqual(initialOrder);
  });

  it("the schedule button shows its task and turns it off through a PATCH", async () => {
    await openTree();
    const button = row("Chart room").locator("xpath=..").locator(".conversation-schedule");
    await expect.poll(() => button.getAttribute("title")).toMatch(/^Scheduled task: Nightly · next .+ · Click to turn off$/);
    await button.click();
    await expect.poll(() => button.getAttribute("title")).toBe("Scheduled task: Nightly (turned off) · Click to enable");
    expect((await api.schedules()).find((task) => task.id === schedule.id)?.enabled).toBe(false);
    await button.click();
    await expect.poll(async () => (await api.schedules()).find((task) => task.id === schedule.id)?.enabled).toBe(true);
  });

  it("an IM binding made behind the page's back shows its marker without a reload", async () => {
    await openTree({ theme: "light" });
    const endpoints = (await api.imEndpoints()).endpoints;
    const key = (subject: string) => endpoints.find((entry) => entry.endpoint.subject_id === subject)!.endpoint_key;
    await api.bindImEndpoint(chartRoom.id, key("oc_ops"));
    const marker = row("Chart room").locator(".conversation-im-status");
    await expect.poll(() => marker.getAttribute("title")).toBe("Feishu · Ops room");
    await api.bindImEndpoint(chartRoom.id, key("ou_lee"));
    await expect.poll(() => marker.getAttribute("title")).toBe("Feishu · 2");
    await saveScreenshot(page, "project-tree-im-marker-light");
    await api.unbindImEndpoint(chartRoom.id);
    await expect.poll(() => marker.count()).toBe(0);
  });
});
