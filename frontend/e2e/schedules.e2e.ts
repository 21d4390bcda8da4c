import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { zhCN } from "../src/foundation/i18n/messages/zh-CN";
import { lastConversationKey } from "../src/foundation/preferences/preferenceTable";
import type { Project, ScheduledTask } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";
import { recordRequests } from "./harness/requests";
import { saveScreenshot as saveShot } from "./harness/screenshots";
import { openSettingsSection, settingsShell } from "./harness/settings";

// The production build against the stand-in runtime, whose cron preview and scheduler are real. The tests
// run in order on one runtime: the first finds no task, the later ones add theirs.
const workspace = setUpAppWorkspace("schedules", { projects: ["Atlas", "Borealis"] });
let session: BrowserSession;
let api: AppWorkspace["api"];
let first: Project;
let second: Project;

beforeAll(async () => {
  ({ session, api } = workspace);
  [first, second] = (await api.projects("active")) as [Project, Project];
});

const page$ = (page: Page) => page.locator("section.schedule-settings-page");
const toolbarText = (page: Page) => page$(page).locator(".schedule-toolbar > span").textContent();
const item = (page: Page, name: string) => page$(page).locator(".schedule-item").filter({ has: page.locator("strong", { hasText: name }) });
const dialog = (page: Page) => page.locator("section.schedule-dialog");
const toast = (page: Page) => page.locator(".settings-action-feedback");

interface AppOptions {
  locale?: "en-US" | "zh-CN";
  theme?: "dark" | "light";
  lastConversation?: { projectId: string; conversationId: string };
}

async function openApp({ locale = "en-US", theme = "dark", lastConversation }: AppOptions = {}, prepare?: (page: Page) => Promise<unknown>) {
  const stored: Record<string, string> = { [productConfig.storage.locale]: locale, [productConfig.storage.theme]: theme };
  if (lastConversation) stored[lastConversationKey] = JSON.stringify(lastConversation);
  return openAppPage(session, { viewport: { width: 1280, height: 860 }, stored, prepare });
}

async function openSchedules(page: Page, locale: "en-US" | "zh-CN" = "en-US") {
  const texts = locale === "zh-CN" ? zhCN : null;
  await openSettingsSection(page, texts?.["settings.schedules"] ?? "Scheduled tasks", texts?.["workspace.settings"] ?? "Settings");
  await page$(page).waitFor();
}

/// Waits for the page's fonts first, so that Chinese texts are not caught before their fallback font.
async function saveScreenshot(page: Page, name: string) {
  await page.evaluate(() => document.fonts.ready);
  await saveShot(page, name);
}


function createTask(change: Partial<Parameters<typeof api.createSchedule>[0]> & { name: string }): Promise<ScheduledTask> {
  return api.createSchedule({
    project_id: first.id,
    conversation_id: null,
    cron: "0 9 * * *",
    prompt: "Summarise",
    timezone: "UTC",
    catch_up: false,
    capability_refs: [],
    ...change,
  });
}

describe("the Schedules page", () => {
  it("reads Loading... until the first load, then 0 with the empty item", async () => {
    const page = await openApp();
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    await page.route(`${session.runtime!.url}/schedules`, async (route) => {
      await released;
      await route.continue();
    });
    await openSchedules(page);
    expect(await toolbarText(page)).toBe("Loading...");
    expect(await page$(page).locator(".schedule-empty").count()).toBe(0);
    release();
    await expect.poll(() => toolbarText(page)).toBe("0");
    expect(await page$(page).locator(".schedule-empty").textContent()).toBe("No scheduled tasks yet.");
    await saveScreenshot(page, "schedules-empty-dark-en");
    await page.close();
  });

  it("creates a weekly task in a new-task dialog that offers the first project and the free chats", async () => {
    const workspaceChat = await api.createConversation(second.id);
    const freeChat = await api.createConversation(first.id);
    await api.renameConversation(freeChat.id, "Free chat");
    const takenChat = await api.createConversation(first.id);
    await api.renameConversation(takenChat.id, "Taken chat");
    const taken = await createTask({ name: "Holder", conversation_id: takenChat.id });

    const page = await openApp({ lastConversation: { projectId: second.id, conversationId: workspaceChat.id } });
    await expect.poll(() => page.locator(".project-row.selected .project-select").textContent()).toBe(second.display_name);
    await openSchedules(page);
    await expect.poll(() => toolbarText(page)).toBe("1");
    await page$(page).getByRole("button", { name: "New task" }).click();

    const form = dialog(page);
    expect(await form.getByRole("heading", { name: "New scheduled task" }).count()).toBe(1);
    expect(await form.getByRole("combobox", { name: "Project" }).inputValue()).toBe(first.id);
    const chat = form.getByRole("combobox", { name: "Chat" });
    await expect.poll(() => chat.locator("option").allTextContents()).toEqual(["A new chat (default)", "Free chat"]);

    const zone = await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone);
    const { next_runs } = await api.previewSchedule("0 9 * * *", zone);
    const expected = await page.evaluate(
      (runs) =>
        runs.map((run) => new Intl.DateTimeFormat("en-US", { month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" }).format(new Date(run))),
      next_runs,
    );
    expect(expected).toHaveLength(3);
    await expect.poll(() => form.locator(".schedule-preview li").allTextContents()).toEqual(expected);
    expect(expected.every((text) => text.endsWith("09:00 AM"))).toBe(true);

    await form.getByRole("textbox", { name: "Name" }).fill("Monday digest");
    await form.getByRole("textbox", { name: "Prompt" }).fill("Summarise the week");
    await form.getByRole("combobox", { name: "Frequency" }).selectOption("custom");
    await form.getByRole("textbox", { name: "Cron expression" }).fill("61 * * * *");
    await expect.poll(() => form.getByRole("alert").textContent()).toBe('The minute field "61" must hold values from 0 to 59');
    expect(await form.getByRole("button", { name: "Create task" }).isDisabled()).toBe(true);
    await saveScreenshot(page, "schedule-dialog-cron-error-dark-en");

    await form.getByRole("combobox", { name: "Frequency" }).selectOption("weekly");
    const monday = form.getByRole("group", { name: "Days of the week" }).getByRole("button", { name: "Mon" });
    expect(await monday.getAttribute("aria-pressed")).toBe("true");
    await monday.click();
    expect(await monday.getAttribute("aria-pressed")).toBe("true");
    expect(await form.locator(".schedule-summary").textContent()).toBe("Every Mon at 09:00 AMRuns on 0 9 * * 1");
    await expect.poll(() => form.locator(".schedule-preview li").count()).toBe(3);
    await page.setViewportSize({ width: 1280, height: 1400 });
    await saveScreenshot(page, "schedule-dialog-new-dark-en");
    await page.setViewportSize({ width: 1280, height: 860 });

    const creates = recordRequests(page, "POST", "/schedules");
    await form.getByRole("button", { name: "Create task" }).click();
    await dialog(page).waitFor({ state: "detached" });
    expect(creates.map((request) => request.postDataJSON())).toEqual([
      {
        project_id: first.id,
        conversation_id: null,
        name: "Monday digest",
        cron: "0 9 * * 1",
        prompt: "Summarise the week",
        timezone: zone,
        catch_up: true,
        capability_refs: [],
      },
    ]);
    expect(await page$(page).locator(".schedule-item strong").allTextContents()).toEqual([taken.name, "Monday digest"]);
    expect(await item(page, "Monday digest").locator(".schedule-cron").textContent()).toBe("0 9 * * 1");
    expect(await toast(page).textContent()).toBe("Saved");
    await page.close();
  });

  it("turns a task off, and deletes one only when the prompt is accepted", async () => {
    await createTask({ name: "Switchable" });
    await createTask({ name: "Doomed" });
    const page = await openApp();
    await openSchedules(page);
    const switchable = item(page, "Switchable");
    await switchable.getByRole("switch", { name: "Switchable" }).click();
    await expect.poll(() => switchable.locator(".schedule-item-meta").textContent()).toContain("Turned off; it will not run on its own");
    expect(await switchable.getAttribute("class")).toBe("schedule-item qm-card disabled");
    expect(await toast(page).textContent()).toBe("Saved");

    const deletes = recordRequests(page, "DELETE", `/schedules/${(await api.schedules()).find((task) => task.name === "Doomed")!.id}`);
    page.once("dialog", (prompt) => void prompt.dismiss());
    await item(page, "Doomed").getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => item(page, "Doomed").getByRole("button", { name: "Delete" }).isEnabled()).toBe(true);
    expect(deletes).toHaveLength(0);
    page.once("dialog", (prompt) => {
      expect(prompt.message()).toBe("Delete this scheduled task? Its chat history is kept.");
      void prompt.accept();
    });
    await item(page, "Doomed").getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => item(page, "Doomed").count()).toBe(0);
    expect(deletes).toHaveLength(1);
    expect(await toast(page).textContent()).toBe("Deleted");
    await page.close();
  });

  it("runs a failing task now in its chat, whose history then lists the failure", async () => {
    const failing = await createTask({ name: "Failing run", prompt: "!fail boom" });
    const chatTitle = (await api.conversations(first.id, "active")).find((entry) => entry.id === failing.conversation_id)!.title;
    const page = await openApp();
    await openSchedules(page);
    await item(page, "Failing run").getByRole("button", { name: "Run now" }).click();
    await settingsShell(page).waitFor({ state: "detached" });
    await expect.poll(() => page.locator(".conversation-title h1").textContent()).toBe(chatTitle);

    await expect.poll(async () => (await api.scheduleRuns(failing.id)).map((run) => run.status)).toEqual(["failed"]);
    await openSchedules(page);
    const history = item(page, "Failing run");
    await history.getByRole("button", { name: "Run history" }).click();
    await expect.poll(() => history.locator(".schedule-run-status").allTextContents()).toEqual(["Run failed"]);
    expect(await history.locator(".schedule-run-error").textContent()).toBe("boom");
    expect(await history.getByRole("button", { name: "Run history" }).getAttribute("aria-expanded")).toBe("true");
    await history.locator(".schedule-runs").scrollIntoViewIfNeeded();
    await saveScreenshot(page, "schedules-run-history-dark-en");
    await page.close();
  });

  it("shows a run waiting for approval, with Run now blocked", async () => {
    const writer = await createTask({ name: "Note writer", prompt: "!write notes.md hi" });
    const page = await openApp();
    await openSchedules(page);
    await api.runScheduleNow(writer.id);
    const writerItem = item(page, "Note writer");
    await expect.poll(() => writerItem.locator(".schedule-attention").textContent()).toBe("Waiting for your approval");
    const runNow = writerItem.getByRole("button", { name: "Run now" });
    expect(await runNow.isDisabled()).toBe(true);
    expect(await runNow.getAttribute("title")).toBe(
      "A Run is still going in this task's chat; send a message there if you want to queue one",
    );
    await page.close();
  });

  it("follows an archived chat without a reload", async () => {
    const archived = await createTask({ name: "Archived chat" });
    const page = await openApp();
    await openSchedules(page);
    const archivedItem = item(page, "Archived chat");
    expect(await archivedItem.getByRole("switch").isEnabled()).toBe(true);
    await api.archiveConversation(archived.conversation_id);
    await expect.poll(() => archivedItem.locator(".schedule-reason").textContent()).toBe(
      "This task's chat is archived (or its project is archived or removed), so the task does not run. Restore it, then enable the task again.",
    );
    expect(await archivedItem.getByRole("switch").isDisabled()).toBe(true);
    expect(await archivedItem.getByRole("switch").getAttribute("title")).toBe(
      "Its chat or project is archived, so this task can neither be enabled nor run on demand.",
    );
    await page.close();
  });

  it("keeps the dialog's draft while the task is renamed elsewhere, and follows the name", async () => {
    const renamed = await createTask({ name: "Before rename" });
    const page = await openApp();
    await openSchedules(page);
    await item(page, "Before rename").getByRole("button", { name: "Edit" }).click();
    const form = dialog(page);
    await form.getByRole("textbox", { name: "Prompt" }).fill("My unsaved prompt");
    await api.updateSchedule(renamed.id, {
      name: "After rename",
      cron: renamed.cron,
      prompt: renamed.prompt,
      timezone: renamed.timezone,
      catch_up: renamed.catch_up,
      capability_refs: renamed.capability_refs,
    });
    await expect.poll(() => form.locator("#schedule-dialog-title").textContent()).toBe("After rename");
    expect(await form.getByRole("textbox", { name: "Prompt" }).inputValue()).toBe("My unsaved prompt");
    expect(await form.getByRole("textbox", { name: "Name" }).inputValue()).toBe("Before rename");
    await page.close();
  });

  it("says why it cannot load while the runtime is unreachable", async () => {
    const page = await openApp();
    await page.route(`${session.runtime!.url}/schedules`, (route) => route.abort());
    await openSchedules(page);
    await expect.poll(() => page$(page).getByRole("alert").textContent()).toBe("Unable to load scheduled tasks: Failed to fetch");
    await page.close();
  });

  it("reads its empty list and its button in Chinese", async () => {
    const page = await openApp({ locale: "zh-CN" }, (page) =>
      page.route(`${session.runtime!.url}/schedules`, (route) => route.fulfill({ json: { schedules: [] } })),
    );
    await openSchedules(page, "zh-CN");
    await expect.poll(() => page$(page).locator(".schedule-empty").textContent()).toBe("还没有定时任务。");
    expect(await page$(page).locator(".schedule-new-button").textContent()).toBe("新建任务");
    await page.close();
  });

  it.each([
    ["dark", "en-US"],
    ["light", "en-US"],
    ["dark", "zh-CN"],
    ["light", "zh-CN"],
  ] as const)("leaves screenshots of the page and the dialog in %s, %s", async (theme, locale) => {
    const page = await openApp({ theme, locale });
    await openSchedules(page, locale);
    await expect.poll(() => page$(page).locator(".schedule-item").count()).toBeGreaterThan(2);
    await saveScreenshot(page, `schedules-page-${theme}-${locale}`);
    await page$(page).locator(".schedule-item").first().locator(".schedule-item-actions button").nth(-2).click();
    await dialog(page).locator(".schedule-preview li").first().waitFor();
    await saveScreenshot(page, `schedule-dialog-${theme}-${locale}`);
    await page.close();
  });
});
