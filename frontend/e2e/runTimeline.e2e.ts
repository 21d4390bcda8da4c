import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { lastConversationKey } from "../src/foundation/preferences/preferenceTable";
import type { Conversation, Project } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import { recordRequests } from "./harness/requests";
import { saveScreenshot } from "./harness/screenshots";

// The run timeline of the production build against the stand-in runtime's scripted agent.
const workspace = setUpAppWorkspace("timeline", { projects: ["Ledger"] });
let api: AppWorkspace["api"];
let project: Project;
const readme = "# Timeline fixture\n\nTODO: the first thing\nA line between\nTODO: the second thing\n";

beforeAll(() => {
  ({ api, project } = workspace);
  writeFileSync(join(workspace.folders, "Ledger", "README.md"), readme);
});

interface PageOptions {
  theme?: "light" | "dark";
  locale?: "en-US" | "zh-CN";
  density?: "standard" | "compact";
  /** Runs on the new tab before it loads. */
  prepare?: (page: Page) => Promise<unknown>;
}

/** The app with `conversation` reopened as the last conversation. */
async function openPage(conversation: Conversation, { theme = "dark", locale = "en-US", density = "standard", prepare }: PageOptions = {}): Promise<Page> {
  const stored = {
    [productConfig.storage.theme]: theme,
    [productConfig.storage.locale]: locale,
    [productConfig.storage.chatDensity]: density,
    [lastConversationKey]: JSON.stringify({ projectId: project.id, conversationId: conversation.id }),
  };
  const page = await openAppPage(workspace.session, {
    viewport: { width: 1280, height: 960 },
    stored,
    prepare,
  });
  await expect.poll(() => page.locator(".conversation-title h1").textContent()).toBe(conversation.title);
  return page;
}

/** A new conversation of the project under full access. */
async function newConversation(): Promise<Conversation> {
  const conversation = await api.createConversation(project.id);
  await api.saveConversationPermissionPreset(conversation.id, "full_access");
  return conversation;
}

async function send(page: Page, text: string) {
  await page.locator(".composer textarea").fill(text);
  await page.locator(".composer textarea").press("Enter");
}

// The send button is back only once the run has ended; while it works, stop or "Stopping..." stands there.
const runFinished = (page: Page) => expect.poll(() => page.locator(".composer-btn.send").count(), { timeout: 30_000 }).toBe(1);
const titleOf = (timeline: Locator) => timeline.locator(".run-timeline-title strong").textContent();
const shoot = (page: Page, name: string) => saveScreenshot(page, `runTimeline-${name}`);

/** Expands the timeline's edit and read rows, brings the timeline to the top and takes the picture. */
async function shootExpanded(page: Page, timeline: Locator, name: string) {
  for (const label of ["read_file", "edit_file"]) {
    await timeline.locator(".run-tool-row", { has: page.locator(".run-tool-label strong", { hasText: new RegExp(`^${label}$`) }) }).locator(".run-tool-toggle").click();
  }
  await timeline.evaluate((element) => {
    element.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
    element.scrollIntoView({ block: "start" });
  });
  await shoot(page, name);
}

const everyTool = ["!read README.md", "!write notes.md hello", "!edit notes.md hello => hi", "!shell echo hi", "!search TODO", "!task", "!mcp files list"];

describe("a run with every kind of tool call", () => {
  let conversation: Conversation;

  it("shows its rows while it runs and collapses to its process when it succeeds", async () => {
    conversation = await newConversation();
    const page = await openPage(conversation);
    // Each call waits at the gate until this test opens it, so the read is seen running however busy the machine.
    await send(page, ["!slow", "!gate timeline", ...everyTool].join("\n"));
    const timeline = page.locator(".run-timeline");
    await expect.poll(() => titleOf(timeline)).toBe("Running");
    expect(await timeline.locator(".run-timeline-title .pulse").count()).toBe(1);

    const readState = timeline.locator(".run-tool-row", { hasText: "read_file" }).locator(".run-tool-state");
    await expect.poll(async () => ((await readState.count()) > 0 ? readState.textContent() : null)).toBe("running");
    writeFileSync(join(workspace.session.runtime!.dataDirectory, "gate-timeline"), "");
    await expect.poll(() => readState.textContent()).toBe("completed");
    await expect.poll(() => timeline.locator(".run-tool-row").count()).toBeGreaterThan(3);
    await shoot(page, "running-dark");

    await runFinished(page);
    await expect.poll(() => titleOf(timeline)).toBe("Process");
    const toggle = timeline.locator(".run-timeline-toggle");
    expect([await toggle.textContent(), await toggle.getAttribute("aria-expanded"), await timeline.locator(".run-timeline-process").count()]).toEqual([
      "Show process",
      "false",
      0,
    ]);

    await toggle.click();
    const items = timeline.locator(".run-tool-rows > li");
    await expect.poll(() => items.count()).toBeGreaterThan(0);
    expect(await toggle.textContent()).toBe(`Hide process (${await items.count()})`);
    expect(await timeline.locator(".run-tool-label").allTextContents()).toEqual([
      "Main Agent: scripted-agent · read_file",
      "Main Agent: scripted-agent · write_file",
      "Main Agent: scripted-agent · edit_file",
      "Main Agent: scripted-agent · execute",
      "Main Agent: scripted-agent · grep",
      "Main Agent: scripted-agent · task",
      "Child Agent: general-purpose · ls",
      "Main Agent: scripted-agent · mcp__files__list",
    ]);
    const rows = timeline.locator(".run-tool-row");
    expect(await rows.locator(".run-tool-state").allTextContents()).toEqual(Array(8).fill("completed"));

    const path = rows.nth(0).locator("button.run-tool-path");
    expect([await path.textContent(), await path.getAttribute("title"), await rows.nth(0).locator(".run-tool-meta").textContent()]).toEqual([
      "README.md",
      "Open README.md",
      "5 lines",
    ]);
    expect(await rows.nth(1).locator(".run-tool-meta").textContent()).toBe("+1");
    expect(await rows.nth(2).locator(".run-tool-meta").textContent()).toBe("-1 +1");
    await rows.nth(2).locator(".run-tool-toggle").click();
    expect(await rows.nth(2).locator(".run-tool-diff > span").allTextContents()).toEqual(["- hello\n", "+ hi\n"]);
    await rows.nth(2).locator(".run-tool-toggle").click();
    const exit = rows.nth(3).locator(".run-tool-exit");
    expect([await exit.textContent(), await exit.getAttribute("class"), await rows.nth(3).locator(".run-tool-count").textContent()]).toEqual([
      "exit 127",
      "run-tool-exit failed",
      "1 output line",
    ]);
    expect([await rows.nth(4).locator(".run-tool-pattern").textContent(), await rows.nth(4).locator(".run-tool-count").textContent()]).toEqual(["TODO", "2 matches"]);
    const indents = await rows.evaluateAll((elements) => elements.map((element) => getComputedStyle(element).marginInlineStart));
    expect(indents).toEqual(["0px", "0px", "0px", "0px", "0px", "0px", "18px", "0px"]);

    const notes = await timeline.locator(".run-process-note-text").allTextContents();
    expect(notes.slice(0, 2)).toEqual(["Agent loaded: scripted-agent (direct)", "Agent scripted-agent · MCP mounted: files (1, stdio) - 1 tools"]);
    expect(await timeline.locator(".run-reasoning summary strong").allTextContents()).toEqual(["Thought"]);
    await shootExpanded(page, timeline, "completed-dark");
    await page.close();
  });

  it("reads the same in light and in Chinese", async () => {
    const page = await openPage(conversation, { theme: "light" });
    const timeline = page.locator(".run-timeline");
    await timeline.locator(".run-timeline-toggle").click();
    await expect.poll(() => timeline.locator(".run-tool-row").count()).toBe(8);
    const capabilities = await timeline.locator(".run-timeline-capabilities").textContent();
    expect(capabilities).toMatch(/^Full Access · Local Shell( · |$)/);
    await shootExpanded(page, timeline, "completed-light");
    await page.close();

    const chinese = await openPage(conversation, { theme: "light", locale: "zh-CN" });
    // The preset and the backend read in Chinese too; the heading keeps the title as stored.
    expect(await chinese.locator(".conversation-title h1").textContent()).toBe("New chat");
    const shown = chinese.locator(".run-timeline");
    await expect.poll(() => titleOf(shown)).toBe("过程");
    expect(await shown.locator(".run-timeline-toggle").textContent()).toBe("显示过程");
    await shown.locator(".run-timeline-toggle").click();
    await expect.poll(() => shown.locator(".run-tool-state").allTextContents()).toEqual(Array(8).fill("已完成"));
    expect(await shown.locator(".run-timeline-capabilities").textContent()).toBe(capabilities!.replace("Full Access · Local Shell", "完全访问 · 本地 Shell"));
    await shootExpanded(chinese, shown, "completed-zh-light");
    await chinese.close();
  });
});

describe("a run that went wrong or was stopped", () => {
  it("stays open as a failed run with its error", async () => {
    const conversation = await newConversation();
    const page = await openPage(conversation);
    await send(page, "!read README.md\n!fail Disk is full");
    const timeline = page.locator(".run-timeline");
    await expect.poll(() => titleOf(timeline)).toBe("Run failed");
    await expect.poll(() => timeline.locator(".run-process-note-text").allTextContents()).toContain("Run failed: Disk is full");
    expect(await timeline.locator(".run-timeline-detail-line").textContent()).toMatch(/ · Disk is full$/);
    expect(await timeline.locator(".run-timeline-toggle").getAttribute("aria-expanded")).toBe("true");
    await shoot(page, "failed-dark");
    await page.close();

    const light = await openPage(conversation, { theme: "light" });
    await expect.poll(() => light.locator(".run-timeline .run-process-note-text").allTextContents()).toContain("Run failed: Disk is full");
    await shoot(light, "failed-light");
    await light.close();
  });

  it("reads Stopped after a stop", async () => {
    const page = await openPage(await newConversation());
    // A held answer: the run streams until Stop ends it, however busy the machine.
    await send(page, "!hold");
    const stop = page.locator(".composer-btn.stop");
    await expect.poll(() => stop.count()).toBe(1);
    await stop.click();
    await expect.poll(() => titleOf(page.locator(".run-timeline"))).toBe("Stopped");
    await page.close();
  });
});

describe("opening and loading", () => {
  it("keeps the toggle in place when a timeline above the bottom opens", async () => {
    const page = await openPage(await newConversation());
    await send(page, "!read README.md\n!long");
    await runFinished(page);
    const toggle = page.locator(".run-timeline-toggle");
    await expect.poll(() => toggle.textContent()).toBe("Show process");
    await toggle.evaluate((element) => {
      element.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
      element.scrollIntoView({ block: "center" });
    });
    await expect.poll(() => page.locator(".transcript-scroll-bottom").count()).toBe(1);
    const top = () => toggle.evaluate((element) => element.getBoundingClientRect().top);
    const before = await top();
    await toggle.click();
    await expect.poll(() => page.locator(".run-timeline-process .run-tool-row").count()).toBe(1);
    expect(Math.abs((await top()) - before)).toBeLessThanOrEqual(1);
    await page.close();
  });

  it("opens nothing by itself in compact density", async () => {
    const page = await openPage(await newConversation(), { density: "compact" });
    await page.evaluate(() => {
      const seen = { process: false };
      Object.assign(window, { timelineSeen: seen });
      new MutationObserver(() => {
        if (document.querySelector(".run-timeline-process")) seen.process = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await send(page, "!slow\n!gate compact\n!read README.md");
    const timeline = page.locator(".run-timeline");
    await expect.poll(() => titleOf(timeline)).toBe("Running");
    writeFileSync(join(workspace.session.runtime!.dataDirectory, "gate-compact"), "");
    await runFinished(page);
    await expect.poll(() => titleOf(timeline)).toBe("Process");
    expect(await page.evaluate(() => (window as unknown as { timelineSeen: { process: boolean } }).timelineSeen.process)).toBe(false);
    await page.close();
  });

  it("shows a refused event log once, without asking again", async () => {
    const conversation = await newConversation();
    const { run } = await api.send(conversation.id, "!read README.md");
    await expect.poll(async () => (await api.conversation(conversation.id)).runs.find((entry) => entry.id === run.id)?.status).toBe("succeeded");
    let requests: unknown[] = [];
    const page = await openPage(conversation, {
      prepare: (page) => {
        requests = recordRequests(page, "GET", `/runs/${run.id}/event-log`);
        return page.route("**/runs/*/event-log", (route) => {
          // The runtime answers the page's origin with CORS headers, and so does this stand-in answer.
          const cors = { "access-control-allow-origin": route.request().headers().origin ?? "*", "access-control-allow-credentials": "true" };
          return route.fulfill({ status: 500, headers: cors, contentType: "application/json", body: JSON.stringify({ detail: "Event log unavailable" }) });
        });
      },
    });
    const toggle = page.locator(".run-timeline-toggle");
    await expect.poll(() => toggle.textContent()).toBe("Show process");
    await toggle.click();
    await expect.poll(() => page.locator(".run-timeline-process > .run-timeline-error").textContent()).toBe("Event log unavailable");
    expect(await page.locator(".run-timeline-status").count()).toBe(0);
    // Closed again, a timeline whose log is settled and empty has nothing more to offer.
    await toggle.click();
    await expect.poll(() => toggle.count()).toBe(0);
    expect(requests).toHaveLength(1);
    await page.close();
  });

  it("notes a skill named on the message's first line", async () => {
    const source = join(workspace.folders, "skills", "notes");
    mkdirSync(source, { recursive: true });
    writeFileSync(join(source, "SKILL.md"), "# Notes\n\nKeeps notes.\n");
    await api.installLocalSkill({ scope: "project", source_path: source, project_id: project.id });
    const page = await openPage(await newConversation());
    await send(page, "/skill project/notes\n!read README.md");
    await runFinished(page);
    const timeline = page.locator(".run-timeline");
    await expect.poll(() => timeline.locator(".run-timeline-toggle").textContent()).toBe("Show process");
    await timeline.locator(".run-timeline-toggle").click();
    await expect.poll(() => timeline.locator(".run-process-note-text").allTextContents()).toContain("Agent scripted-agent · project Skill mounted: notes");
    await page.close();
  });
});

describe("connections", () => {
  it("leave the page's reads room while a run streams and a reply waits behind it", async () => {
    // Under controlled access the write waits for its approval, so the run streams for as long as the test needs.
    const conversation = await api.createConversation(project.id);
    const page = await openPage(conversation);
    await send(page, "!write held.md held");
    await expect.poll(() => page.locator(".approval-card").count()).toBe(1);
    await expect.poll(() => titleOf(page.locator(".run-timeline").first())).toBe("Running");
    await send(page, "second");
    await expect.poll(() => page.locator(".run-timeline").count()).toBe(2);
    const path = (url: string) => new URL(url).pathname;
    const projectsRead = page.waitForResponse((response) => path(response.url()) === "/projects");
    const listRead = page.waitForResponse((response) => path(response.url()) === `/projects/${project.id}/conversations`);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await Promise.all([projectsRead, listRead]);
    // Both reads were served while the slow run still streamed, not after its stream let go.
    expect(await titleOf(page.locator(".run-timeline").first())).toBe("Running");
    await page.locator(".approval-card").getByRole("button", { name: "Approve" }).click();
    await runFinished(page);
    await page.close();
  });
});
