import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { lastConversationKey } from "../src/foundation/preferences/preferenceTable";
import type { Project } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";
import { openProjectFolder } from "./harness/projects";
import { isRuntimeRequest } from "./harness/requests";
import { saveScreenshot } from "./harness/screenshots";
import { reloadWithStored } from "./harness/conversations";

// The production build against the stand-in runtime on the port the build is made for.
const app = setUpAppWorkspace("projects", { projects: ["Atlas", "Borealis"] });
let session: BrowserSession;
let api: AppWorkspace["api"];
let projects: Record<string, Project>;

const openFolder = (name: string): Promise<Project> => openProjectFolder(api, app.folders, name);

beforeAll(() => {
  ({ session, api, projects } = app);
});

const healthUrl = () => `${session.runtime!.url}/health`;
const workspace = (page: Page) => page.locator("main.shell:not(.settings-shell)");
const projectNames = (page: Page) => page.locator(".project-select");
const storedLayout = (page: Page) =>
  page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "null") as unknown, productConfig.storage.layout);

/** The app as soon as its page has loaded, before the runtime need have answered. */
const openApp = (prepare?: (page: Page) => Promise<unknown>): Promise<Page> =>
  openAppPage(session, { viewport: { width: 1440, height: 900 }, prepare, awaitRuntime: false });

async function openReadyApp(): Promise<Page> {
  const page = await openApp();
  await expect.poll(() => projectNames(page).allTextContents()).toContain("Atlas");
  return page;
}

/** Counts the page's requests in flight (its event stream aside), its reads of the active project list and
 * of the schedules. */
function watchRequests(page: Page) {
  const inFlight = new Set<unknown>();
  const counts = { activeListReads: 0, scheduleReads: 0 };
  page.on("request", (request) => {
    if (request.url().endsWith("/events")) return;
    inFlight.add(request);
    if (request.url().endsWith("/projects?state=active")) counts.activeListReads += 1;
    if (isRuntimeRequest(request, "GET", "/schedules")) counts.scheduleReads += 1;
  });
  page.on("requestfinished", (request) => inFlight.delete(request));
  page.on("requestfailed", (request) => inFlight.delete(request));
  return { counts, inFlight: () => inFlight.size };
}

describe("start-up", () => {
  it("shows the overlay while the health check fails, then the project list", async () => {
    let healthy = false;
    const page = await openApp((page) => page.route(healthUrl(), (route) => (healthy ? route.continue() : route.abort())));
    const overlay = page.locator(".runtime-startup");
    await expect.poll(() => overlay.textContent()).toBe("Starting the Runtime");
    expect(await projectNames(page).count()).toBe(0);
    healthy = true;
    await expect.poll(async () => (await projectNames(page).allTextContents()).sort()).toEqual(["Atlas", "Borealis"]);
    expect(await overlay.count()).toBe(0);
    await page.close();
  });

  it("gives up after the start-up budget when the health check never answers", async () => {
    const page = await openApp(async (page) => {
      await page.clock.install();
      await page.route(healthUrl(), (route) => route.abort());
    });
    await expect.poll(() => page.locator(".runtime-startup").count()).toBe(1);
    await page.clock.fastForward(45_000);
    await expect
      .poll(() => page.locator(".notice[role=alert] span").textContent())
      .toBe("Local runtime unavailable: Local Runtime did not become ready before the startup timeout");
    expect(await page.locator(".runtime-startup").count()).toBe(0);
    await page.close();
  });

  it("reopens the conversation that was open last", async () => {
    const conversation = await api.createConversation(projects.Borealis!.id);
    await api.renameConversation(conversation.id, "Harbour notes");
    const page = await openReadyApp();
    await reloadWithStored(page, { [lastConversationKey]: JSON.stringify({ projectId: projects.Borealis!.id, conversationId: conversation.id }) });
    await expect.poll(() => page.locator(".conversation-title h1").textContent()).toBe("Harbour notes");
    expect(await page.locator(".project-row.selected .project-select").textContent()).toBe("Borealis");
    await page.close();
  });
});

describe("layout", () => {
  const railWidth = (page: Page) => page.locator(".navigation-rail").evaluate((rail) => rail.getBoundingClientRect().width);

  it("fits the sidebar, resizes it by keyboard and pointer, and stores the layout", async () => {
    const page = await openReadyApp();
    expect(await railWidth(page)).toBe(288);
    const separator = page.getByRole("separator", { name: "Resize sidebar" });
    await separator.focus();
    await page.keyboard.press("Shift+ArrowRight");
    expect(await railWidth(page)).toBe(328);
    expect(await storedLayout(page)).toEqual({ sidebarWidth: 328, previewWidth: 420, sidebarCollapsed: false });

    const box = (await separator.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + 1000, box.y + 100, { steps: 4 });
    await page.mouse.up();
    // Without a preview the Workbench keeps its 320 px minimum.
    expect(await railWidth(page)).toBe(1440 - 320);
    expect(await storedLayout(page)).toEqual({ sidebarWidth: 1120, previewWidth: 420, sidebarCollapsed: false });
    await page.evaluate((key) => localStorage.removeItem(key), productConfig.storage.layout);
    await page.close();
  });

  it("drops the preview column at 860 px and the separators at 570 px", async () => {
    const page = await openReadyApp();
    await page.locator(".preview-toggle").click();
    const preview = page.locator(".preview-rail");
    const previewSeparator = page.getByRole("separator", { name: "Resize preview" });
    expect(await preview.isVisible()).toBe(true);
    expect(await preview.evaluate((pane) => pane.getBoundingClientRect().width)).toBe(420);
    expect(await previewSeparator.isVisible()).toBe(true);

    await page.setViewportSize({ width: 860, height: 900 });
    expect(await preview.isVisible()).toBe(false);
    expect(await previewSeparator.isVisible()).toBe(false);
    expect(await page.getByRole("separator", { name: "Resize sidebar" }).isVisible()).toBe(true);

    await page.setViewportSize({ width: 570, height: 900 });
    expect(await page.locator(".pane-resizer:visible").count()).toBe(0);
    expect(await page.locator(".navigation-rail").evaluate((rail) => rail.getBoundingClientRect().width)).toBe(570);
    await page.close();
  });

  it("at 570 px lets the user collapse the covering rail to reach the Workbench and bring it back", async () => {
    // Opening a conversation in so narrow a window folds the rail by itself; here none opens.
    const page = await openApp((page) => page.addInitScript((key) => localStorage.removeItem(key), lastConversationKey));
    await expect.poll(() => projectNames(page).allTextContents()).toContain("Atlas");
    await page.setViewportSize({ width: 570, height: 900 });
    for (const theme of ["dark", "light"]) {
      await page.evaluate(([key, value]) => localStorage.setItem(key!, value!), [productConfig.storage.theme, theme]);
      await page.reload();
      await expect.poll(() => projectNames(page).count()).toBeGreaterThan(0);
      await saveScreenshot(page, `narrow-rail-${theme}`);
    }
    await page.getByRole("button", { name: "Collapse sidebar" }).click();
    expect(await page.locator(".navigation-rail").count()).toBe(0);
    expect(await page.locator(".workbench").evaluate((bench) => bench.getBoundingClientRect().width)).toBe(570);
    await saveScreenshot(page, "narrow-workbench-light");
    await page.getByRole("button", { name: "Expand sidebar" }).click();
    expect(await page.locator(".navigation-rail").evaluate((rail) => rail.getBoundingClientRect().width)).toBe(570);
    expect(await storedLayout(page)).toMatchObject({ sidebarCollapsed: false });
    await page.evaluate((key) => localStorage.removeItem(key), productConfig.storage.theme);
    await page.close();
  });
});

describe("appearance", () => {
  it("follows the system colour scheme while the theme preference is system", async () => {
    const page = await openReadyApp();
    await page.evaluate((key) => localStorage.setItem(key, "system"), productConfig.storage.theme);
    await page.emulateMedia({ colorScheme: "dark" });
    await page.reload();
    await expect.poll(() => workspace(page).getAttribute("data-theme")).toBe("dark");
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(() => workspace(page).getAttribute("data-theme")).toBe("light");
    await page.evaluate((key) => localStorage.removeItem(key), productConfig.storage.theme);
    await page.close();
  });
});

describe("workspace sync", () => {
  it("reads one snapshot and one schedule list for five workspace events that come together", async () => {
    const project = await openFolder("Cobalt");
    const page = await openApp((page) => page.clock.install());
    await expect.poll(() => projectNames(page).allTextContents()).toContain("Cobalt");
    const requests = watchRequests(page);
    // Let the start-up settle, then stop the page's clock: from here only this test moves it.
    await page.clock.runFor(2_000);
    await expect.poll(() => requests.inFlight()).toBe(0);
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 5_000);
    await expect.poll(() => requests.inFlight()).toBe(0);
    requests.counts.activeListReads = 0;
    requests.counts.scheduleReads = 0;

    await page.evaluate((url) => {
      const probe = new EventSource(`${url}/events`);
      (window as unknown as { seenEvents: number }).seenEvents = 0;
      probe.onmessage = () => ((window as unknown as { seenEvents: number }).seenEvents += 1);
      return new Promise((resolve) => (probe.onopen = resolve));
    }, session.runtime!.url);
    await Promise.all(
      ["one", "two", "three", "four", "five"].map((name) =>
        api.createSchedule({
          name,
          prompt: "Summarise",
          cron: "0 0 1 1 *",
          timezone: "UTC",
          catch_up: false,
          capability_refs: [],
          project_id: project.id,
          conversation_id: null,
        }),
      ),
    );
    await expect.poll(() => page.evaluate(() => (window as unknown as { seenEvents: number }).seenEvents)).toBe(5);
    await page.clock.runFor(199);
    expect(requests.counts.activeListReads).toBe(0);
    expect(requests.counts.scheduleReads).toBe(0);
    await page.clock.runFor(1);
    await expect.poll(() => requests.counts.activeListReads).toBe(1);
    await expect.poll(() => requests.counts.scheduleReads).toBe(1);
    await expect.poll(() => requests.inFlight()).toBe(0);
    await page.clock.runFor(5_000);
    expect(requests.counts.activeListReads).toBe(1);
    expect(requests.counts.scheduleReads).toBe(1);
    // The clock belongs to the browser context: later pages must find time running again.
    await page.clock.resume();

    // Leaving the settings reads the schedules again, as a task may have changed there.
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await expect.poll(() => requests.counts.scheduleReads).toBeGreaterThanOrEqual(2);
    await expect.poll(() => requests.inFlight()).toBe(0);
    const beforeClosing = requests.counts.scheduleReads;
    await page.locator(".settings-back-footer").click();
    await expect.poll(() => requests.counts.scheduleReads).toBe(beforeClosing + 1);
    await page.close();
  });

  it("clears the workspace with its notice when the open project is archived elsewhere", async () => {
    const page = await openReadyApp();
    const openName = page.locator(".project-row.selected .project-select");
    await expect.poll(() => openName.count()).toBe(1);
    const name = await openName.textContent();
    const open = (await api.projects("active")).find((project) => project.display_name === name)!;
    await api.archiveProject(open.id);
    // A focus starts a sync; one that lands while the start-up still changes the selection is dropped,
    // so focus again until it has been served.
    const focusAndReadNotice = async () => {
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      return (await page.locator(".notice span").allTextContents()).join();
    };
    await expect
      .poll(focusAndReadNotice, { interval: 500 })
      .toBe("This project was archived, removed or deleted. The project list is up to date.");
    expect(await page.locator(".project-row.selected").count()).toBe(0);
    expect(await projectNames(page).allTextContents()).not.toContain(name);
    await api.restoreProject(open.id);
    await page.close();
  });
});

describe("workspace event connection", () => {
  it("opens one stream for a start-up that reopens the last conversation, and none on switching", async () => {
    const [first, second] = await Promise.all([api.createConversation(projects.Atlas!.id), api.createConversation(projects.Atlas!.id)]);
    await api.renameConversation(first!.id, "Tide tables");
    await api.renameConversation(second!.id, "Chart room");
    const eventsUrl = `${session.runtime!.url}/events`;
    let connections = 0;
    const page = await openApp(async (page) => {
      page.on("request", (request) => {
        if (request.url() === eventsUrl) connections += 1;
      });
      await page.addInitScript(
        ([key, value]) => localStorage.setItem(key!, value!),
        [lastConversationKey, JSON.stringify({ projectId: projects.Atlas!.id, conversationId: first!.id })],
      );
    });
    const title = page.locator(".conversation-title h1");
    await expect.poll(() => title.textContent()).toBe("Tide tables");
    await page.locator(".conversation-select", { hasText: "Chart room" }).click();
    await expect.poll(() => title.textContent()).toBe("Chart room");
    // A sync that the focus starts reads the project list only after everything before it has settled.
    const syncRead = page.waitForRequest((request) => request.url().endsWith("/projects?state=active"));
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await syncRead;
    expect(connections).toBe(1);
    await page.close();
  });
});

describe("the shell frame", () => {
  it("closes every preview web view when the page is hidden", async () => {
    const page = await openReadyApp();
    await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent("pagehide")));
    const commands = await page.evaluate(() => window.__QUILLMERE_E2E__.invocations.map((call) => [call.cmd, call.args]));
    expect(commands).toContainEqual(["preview_webview_close_all", {}]);
    await page.close();
  });

  it("hides the workspace behind the settings without unmounting it", async () => {
    const page = await openReadyApp();
    await page.locator(".workbench").evaluate((element) => element.setAttribute("data-seen", "before"));
    await page.getByRole("button", { name: "Settings" }).click();
    expect(await page.locator("main.settings-shell").isVisible()).toBe(true);
    expect(await workspace(page).isVisible()).toBe(false);
    expect(await workspace(page).evaluate((main) => [(main as HTMLElement).hidden, main.getAttribute("aria-hidden"), main.classList.contains("shell-hidden")])).toEqual([
      true,
      "true",
      true,
    ]);
    await page.getByRole("button", { name: "Back to app" }).click();
    expect(await workspace(page).isVisible()).toBe(true);
    expect(await page.locator(".workbench").getAttribute("data-seen")).toBe("before");
    await page.close();
  });
});

describe("leaving the page", () => {
  it("asks before the rail's reload drops unsaved text, and Cancel keeps the text on the page", async () => {
    writeFileSync(join(app.folders, "Atlas", "notes.txt"), "first line\n");
    const conversation = await api.createConversation(projects.Atlas!.id);
    const page = await openApp((page) =>
      page.addInitScript(([key, value]) => localStorage.setItem(key!, value!), [
        lastConversationKey,
        JSON.stringify({ projectId: projects.Atlas!.id, conversationId: conversation.id }),
      ]),
    );
    page.setDefaultTimeout(30_000);
    const prompts: string[] = [];
    let acceptPrompts = false;
    page.on("dialog", (dialog) => {
      prompts.push(`${dialog.type()}: ${dialog.message()}`);
      void (acceptPrompts ? dialog.accept() : dialog.dismiss());
    });
    const reload = page.getByRole("button", { name: "Reload app" });
    const pane = page.locator("aside.preview-rail");
    const editor = pane.getByRole("textbox", { name: "Edit notes.txt" });
    const markDocument = () => page.evaluate(() => Object.assign(window, { leaveMark: true }));
    const sameDocument = () => page.evaluate(() => "leaveMark" in window);
    // What the page's unload listeners say, asked as the engine asks them when the window closes.
    const unloadAnswer = () =>
      page.evaluate(() => {
        const event = document.createEvent("BeforeUnloadEvent");
        event.initEvent("beforeunload", false, true);
        window.dispatchEvent(event);
        return { prevented: event.defaultPrevented, text: (event as BeforeUnloadEvent).returnValue as unknown };
      });

    // Nothing unsaved: the reload needs no question.
    await expect.poll(() => page.locator(".composer-input").isEnabled()).toBe(true);
    expect((await unloadAnswer()).prevented).toBe(false);
    await markDocument();
    await Promise.all([page.waitForEvent("load"), reload.click()]);
    expect(await sameDocument()).toBe(false);
    expect(prompts).toEqual([]);

    await expect.poll(() => page.locator(".composer-input").isEnabled()).toBe(true);
    await page.locator(".preview-toggle").click();
    await page.locator('#resource-file-explorer .resource-tree-row[title="notes.txt"]').click();
    await pane.getByRole("button", { name: "Edit source" }).click();
    await editor.fill("first line\nunsaved line\n");
    await markDocument();
    await reload.click();
    await expect.poll(() => prompts).toEqual(["confirm: Reload the app? Unsaved changes to open files will be lost."]);
    expect(await sameDocument()).toBe(true);
    expect(await editor.inputValue()).toBe("first line\nunsaved line\n");
    expect(await unloadAnswer()).toEqual({ prevented: true, text: "Close the window? Unsaved changes to open files will be lost." });

    // Confirmed, the reload goes through at once: the unload does not ask again.
    acceptPrompts = true;
    await Promise.all([page.waitForEvent("load"), reload.click()]);
    expect(await sameDocument()).toBe(false);
    expect(prompts).toEqual([
      "confirm: Reload the app? Unsaved changes to open files will be lost.",
      "confirm: Reload the app? Unsaved changes to open files will be lost.",
    ]);
    await page.close();
  }, 360_000);
});

describe("changes made by another client", () => {
  const openProjectName = (page: Page) => page.locator(".project-row.selected .project-select");
  const title = (page: Page) => page.locator(".conversation-title h1");

  /** The app with a conversation of Atlas open, in the given theme. */
  async function openAtlasConversation(name: string, theme: "light" | "dark" = "light") {
    const conversation = await api.renameConversation((await api.createConversation(projects.Atlas!.id)).id, name);
    const page = await openApp((page) =>
      page.addInitScript(
        ([lastKey, last, themeKey, themeValue]) => {
          localStorage.setItem(lastKey!, last!);
          localStorage.setItem(themeKey!, themeValue!);
        },
        [lastConversationKey, JSON.stringify({ projectId: projects.Atlas!.id, conversationId: conversation.id }), productConfig.storage.theme, theme],
      ),
    );
    await expect.poll(() => title(page).textContent()).toBe(name);
    return { page, conversation };
  }

  it.each(["light", "dark"] as const)("opens a conversation created in another active project by itself (%s)", async (theme) => {
    const { page } = await openAtlasConversation(`Ledger ${theme}`, theme);
    const created = await api.createConversation(projects.Borealis!.id);
    await expect.poll(() => openProjectName(page).textContent()).toBe("Borealis");
    await expect.poll(() => title(page).textContent()).toBe(created.title);
    // The tree shows the runtime's default title in the interface language; the drag handle names the raw one.
    const selectedHandle = page.locator(".chat-sortable:has(.conversation-row.selected) .chat-drag-handle");
    expect(await selectedHandle.getAttribute("aria-label")).toBe(`Drag ${created.title} to reorder`);
    expect(await page.locator(".notice").count()).toBe(0);
    await saveScreenshot(page, `created-elsewhere-${theme}`);
    await page.close();
  });

  it("changes nothing for a conversation created in an archived project", async () => {
    const archived = await openFolder("Cinder");
    await api.archiveProject(archived.id);
    const { page } = await openAtlasConversation("Soundings");
    const requests = watchRequests(page);
    await api.createConversation(archived.id);
    // The event is handled once the page has read the active list and nothing is left in flight.
    await expect.poll(() => requests.counts.activeListReads).toBeGreaterThan(0);
    await expect.poll(() => requests.inFlight()).toBe(0);
    expect(await openProjectName(page).textContent()).toBe("Atlas");
    expect(await title(page).textContent()).toBe("Soundings");
    expect(await projectNames(page).allTextContents()).not.toContain("Cinder");
    expect(await page.locator(".notice").count()).toBe(0);
    await page.close();
  });

  it("shows a message that another client sends to the open conversation and follows its run to the end", async () => {
    const { page, conversation } = await openAtlasConversation("Tidewatch");
    // Under controlled access the run waits for its approval, so the page sees it working whatever the machine's pace.
    await api.saveConversationPermissionPreset(conversation.id, "controlled");
    await api.send(conversation.id, "!write tide.md high\nWhere is the tide?");
    await expect.poll(() => page.locator(".message.user").allTextContents()).toEqual([expect.stringContaining("Where is the tide?")]);
    // The run is followed while it works, and its answer streams in without a reload.
    await expect.poll(() => page.locator(".composer-btn.stop").count()).toBe(1);
    await page.locator(".approval-card").getByRole("button", { name: "Approve" }).click();
    await expect
      .poll(() => page.locator(".message.assistant").allTextContents().then((texts) => texts.join("")))
      .toContain("This reply comes from the stand-in runtime");
    await expect.poll(() => page.locator(".composer-btn.send").count()).toBe(1);
    expect(await page.locator(".notice").count()).toBe(0);
    await page.close();
  });
});
