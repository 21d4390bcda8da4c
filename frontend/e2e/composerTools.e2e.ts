import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { modelProfileWrite } from "../src/foundation/workspace/testing/workspaceFixtures";
import type { Project } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import { openFreshConversation, setStored } from "./harness/conversations";
import { holdRequests, recordRequests } from "./harness/requests";
import { saveScreenshot } from "./harness/screenshots";

// The composer's tool row, context ring and voice input of the production build against the stand-in
// runtime, on one page for the whole file. Chromium's fake microphone is granted by the session.
const workspace = setUpAppWorkspace("composer-tools", { projects: ["Atlas"] });
let api: AppWorkspace["api"];
let project: Project;
let page: Page;

/** Set in local storage before a reload, breaks one media facility of the page. */
const voiceBreakKey = "qm-e2e-voice-break";

beforeAll(async () => {
  ({ api, project } = workspace);
  page = await openAppPage(workspace.session, {
    prepare: (page) =>
      page.addInitScript((key) => {
        const broken = localStorage.getItem(key);
        if (broken === "recorder") Object.defineProperty(window, "MediaRecorder", { value: undefined });
        if (broken === "microphone") {
          navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException("Permission denied", "NotAllowedError"));
        }
      }, voiceBreakKey),
  });
});
afterEach(() => page.unrouteAll({ behavior: "wait" }));

const open = (look: { theme?: string; locale?: string } = {}) => openFreshConversation(page, api, project, look);
const input = () => page.locator(".composer-input");
const trigger = (name: string) => page.locator(`.composer-${name}-trigger`);
const menuItems = (menuId: string, role: string) => page.locator(`#${menuId} [role="${role}"]`);
const errorLine = () => page.locator(".composer-attachment-error").textContent();
const voiceButton = () => page.locator(".voice-record-button");
const label = (locator: ReturnType<Page["locator"]>) => locator.getAttribute("aria-label");

/** The message bodies the page posts to the conversation from now on. */
const postedMessages = (conversationId: string) => recordRequests(page, "POST", `/conversations/${conversationId}/messages`);

async function send(text: string, posted: unknown[], count: number) {
  await input().fill(text);
  await input().press("Enter");
  await expect.poll(() => posted.length).toBe(count);
}

/** A folder named after the definition, holding its one file, as the local install takes it. */
function definitionFolder(name: string, file: string, text: string): string {
  const folder = join(workspace.folders, "definitions", file, name);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, file), text);
  return folder;
}

/** Presses the voice button with the mouse and waits for the given label. */
async function pressVoice(labelText: string) {
  const box = (await voiceButton().boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  // The first start of the fake capture device can take a while on a busy machine.
  await expect.poll(() => label(voiceButton())).toBe(labelText);
}

describe("tool permission", () => {
  it("shows the conversation's preset, saves another, and reads a change made elsewhere on opening", async () => {
    const id = await open();
    const permission = trigger("permission");
    await expect.poll(() => label(permission)).toBe("This chat's tool permission: Controlled access");
    await permission.click();
    await expect.poll(() => menuItems("session-tool-permissions-menu", "menuitemradio").count()).toBe(2);
    await saveScreenshot(page, "composer-tools-permission-dark-en");

    const saves = recordRequests(page, "PUT", `/conversations/${id}/permission-policy`);
    await page.getByRole("menuitemradio", { name: /^Full access/ }).click();
    await expect.poll(() => saves.map((request) => request.postDataJSON())).toEqual([{ preset: "full_access" }]);
    await expect.poll(() => label(permission)).toBe("This chat's tool permission: Full access");
    expect(await permission.getAttribute("class")).toContain("full-access");
    expect(await page.locator("#session-tool-permissions-menu").count()).toBe(0);
    await saveScreenshot(page, "composer-tools-full-access-dark-en");

    await api.saveConversationPermissionPreset(id, "controlled");
    await permission.click();
    await expect.poll(() => page.getByRole("menuitemradio", { name: /^Controlled access/ }).getAttribute("aria-checked")).toBe("true");
    await expect.poll(() => label(permission)).toBe("This chat's tool permission: Controlled access");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("#session-tool-permissions-menu").count()).toBe(0);
  });
});

describe("agents", () => {
  beforeAll(async () => {
    for (const name of ["writer", "reviewer"]) {
      const text = `---\ndescription: The ${name} of the team\n---\n# ${name}\n`;
      await api.installLocalAgent({ scope: "project", source_path: definitionFolder(name, "AGENT.md", text), project_id: project.id });
    }
  });

  it("delegates to two agents and names the one a message mentions", async () => {
    const id = await open({ theme: "light" });
    await trigger("agent").click();
    const row = (name: string) => page.locator("#agent-menu .composer-agent-row", { hasText: name });
    for (const name of ["writer", "reviewer"]) await row(name).getByRole("checkbox", { name: "Allow delegation" }).check();
    await expect.poll(() => trigger("agent").textContent()).toBe("(writer, reviewer)");
    await saveScreenshot(page, "composer-tools-agents-light-en");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("#agent-menu").count()).toBe(0);

    await input().fill("@re");
    const mention = page.getByRole("option", { name: /@reviewer/ });
    await mention.click();
    await expect.poll(() => input().inputValue()).toBe("@reviewer ");
    const posted = postedMessages(id);
    await send("@reviewer, check this", posted, 1);
    expect(posted[0]!.postDataJSON()).toMatchObject({
      content: "@reviewer, check this",
      capability_refs: ["agent:writer", "agent:reviewer", "builtin:web-access"],
      agent_mode: "delegate",
      explicit_agent: "reviewer",
    });
  });
});

describe("skills", () => {
  it("puts the chosen skill's command at the start of the draft and gives the draft the focus", async () => {
    const source = definitionFolder("notes", "SKILL.md", "---\ndescription: Keeps running notes\n---\n# Notes\n");
    await api.installLocalSkill({ scope: "project", source_path: source, project_id: project.id });
    await open({ locale: "zh-CN" });
    await input().fill("Summarise the meeting");
    await trigger("skill").click();
    await expect.poll(() => menuItems("installed-skills-menu", "menuitem").allTextContents()).toEqual([expect.stringMatching(/^notes/)]);
    await saveScreenshot(page, "composer-tools-skills-dark-zh");
    await menuItems("installed-skills-menu", "menuitem").click();
    await expect.poll(() => input().inputValue()).toBe("/skill project/notes\nSummarise the meeting");
    await expect.poll(() => input().evaluate((box) => box === document.activeElement)).toBe(true);
  });
});

describe("MCP servers", () => {
  it("lists only ready, enabled and trusted servers and sends the chosen one's reference", async () => {
    const server = {
      scope: "global", transport: "stdio", command: "/bin/true", args: [] as string[], env: {}, headers: {}, reuse_scope: "conversation",
      tool_allowlist: [] as string[], tool_denylist: [] as string[], replace: false, replace_env: false, replace_headers: false,
    } as const;
    await api.saveMcpServer({ ...server, server_id: "docs", enabled: true, trusted: true });
    await api.saveMcpServer({ ...server, server_id: "shady", enabled: true, trusted: false });
    await api.saveMcpServer({ ...server, server_id: "off", enabled: false, trusted: true });
    const id = await open({ theme: "light" });
    await expect.poll(() => trigger("mcp").isEnabled()).toBe(true);
    await trigger("mcp").click();
    const items = menuItems("installed-mcp-menu", "menuitemcheckbox");
    await expect.poll(() => items.allTextContents()).toEqual([expect.stringMatching(/^docs/)]);
    await items.click();
    await expect.poll(() => trigger("mcp").textContent()).toBe("(1)");
    expect(await items.getAttribute("aria-checked")).toBe("true");
    await saveScreenshot(page, "composer-tools-mcp-light-en");

    const posted = postedMessages(id);
    await send("Look it up", posted, 1);
    expect(posted[0]!.postDataJSON().capability_refs).toEqual(["mcp:global:docs", "builtin:web-access"]);
    await expect.poll(() => page.locator("#installed-mcp-menu").count()).toBe(0);
  });
});

describe("web capabilities", () => {
  it("adds deep research to web search, and sends neither once both are off", async () => {
    const id = await open();
    const web = trigger("web");
    await expect.poll(() => label(web)).toBe("Network capability: Web search");
    expect(await web.getAttribute("aria-pressed")).toBe("true");
    await web.click();
    await page.getByRole("menuitemcheckbox", { name: /^Deep research/ }).click();
    await expect.poll(() => label(web)).toBe("Network capability: Web search + Deep research");
    await saveScreenshot(page, "composer-tools-web-dark-en");

    const posted = postedMessages(id);
    await send("Research this", posted, 1);
    expect(posted[0]!.postDataJSON().capability_refs).toEqual(["builtin:web-access", "builtin:web-research"]);

    if ((await web.getAttribute("aria-expanded")) !== "true") await web.click();
    await page.getByRole("menuitemcheckbox", { name: /^Web search/ }).click();
    await page.getByRole("menuitemcheckbox", { name: /^Deep research/ }).click();
    await expect.poll(() => label(web)).toBe("Network capability: Off");
    expect(await web.getAttribute("aria-pressed")).toBe("false");
    await send("Offline now", posted, 2);
    expect(posted[1]!.postDataJSON().capability_refs).toEqual([]);
  });
});

describe("voice input", () => {
  it("records while held, transcribes on release and appends the text to the draft", async () => {
    const id = await open();
    expect(await label(voiceButton())).toBe("Hold to record");
    const held = await holdRequests(page, "POST", `/conversations/${id}/voice-transcriptions`);
    await pressVoice("Recording; release to transcribe");
    await saveScreenshot(page, "composer-voice-recording-dark-en");
    // The hold itself is what is tested: a second of sound from the fake microphone.
    await page.waitForTimeout(1000);
    await page.mouse.up();
    await expect.poll(() => label(voiceButton())).toBe("Transcribing…");
    await expect.poll(() => held.length).toBe(1);
    await saveScreenshot(page, "composer-voice-transcribing-dark-en");
    expect(await input().isEnabled()).toBe(true);
    await held[0]!.fallback();
    await expect.poll(() => input().inputValue()).toMatch(/^\(Scripted transcription of a \d+-byte recording\.\)$/);
    await expect.poll(() => label(voiceButton())).toBe("Hold to record");
  });

  it("reads in Chinese at rest", async () => {
    await open({ theme: "light", locale: "zh-CN" });
    expect(await label(voiceButton())).toBe("按住录音");
    await saveScreenshot(page, "composer-voice-idle-light-zh");
  });

  it("says why it cannot record", async () => {
    for (const [broken, text] of [
      ["recorder", "Recording is not supported in this environment."],
      ["microphone", "Microphone access is unavailable. Check microphone permissions."],
    ] as const) {
      await setStored(page, voiceBreakKey, broken);
      await open({ theme: "light" });
      await pressVoice("Hold to record");
      await page.mouse.up();
      await expect.poll(errorLine).toBe(text);
    }
    await saveScreenshot(page, "composer-voice-refused-light-en");
    await setStored(page, voiceBreakKey, null);
  });

  it("keeps the draft and shows why when the transcription fails", async () => {
    const id = await open();
    await input().fill("Keep this draft");
    for (const [answer, text] of [
      ["refused", "The recording exceeds the 100 MiB limit"],
      ["down", "Failed to fetch"],
    ] as const) {
      await page.unrouteAll({ behavior: "wait" });
      await page.route(`**/conversations/${id}/voice-transcriptions`, (route) => {
        if (answer === "down") return route.abort();
        // The runtime answers the page's origin with CORS headers, and so does this stand-in answer.
        const cors = { "access-control-allow-origin": route.request().headers().origin ?? "*", "access-control-allow-credentials": "true" };
        return route.fulfill({ status: 413, headers: cors, contentType: "application/json", body: JSON.stringify({ detail: text }) });
      });
      await pressVoice("Recording; release to transcribe");
      await page.mouse.up();
      await expect.poll(errorLine).toBe(text);
      await expect.poll(() => label(voiceButton())).toBe("Hold to record");
      expect(await input().inputValue()).toBe("Keep this draft");
    }
    await saveScreenshot(page, "composer-voice-failed-dark-en");
  });
});

describe("context usage", () => {
  const indicator = () => page.locator(".context-usage");
  const tooltip = () => page.locator(".context-usage-tooltip").textContent();

  it("estimates an empty conversation in both languages", async () => {
    await open();
    await expect.poll(tooltip).toBe("Est. 0 / 128k context | 0%\nAuto compact: 85%\nClick to compact context");
    await indicator().hover();
    await saveScreenshot(page, "composer-context-empty-dark-en");
    await open({ theme: "light", locale: "zh-CN" });
    await expect.poll(tooltip).toMatch(/^估计 0 \/ 128k 上下文 \| 0%\n/);
    await indicator().hover();
    await saveScreenshot(page, "composer-context-empty-light-zh");
  });

  it("warns once a draft passes the threshold of the model's window", async () => {
    const profile = await api.saveProfile(
      modelProfileWrite("Tiny", { model: "tiny-1", is_default: true, discovered_models: [{ model_id: "tiny-1", context_window: null, vision_input: null }] }),
    );
    await api.saveModelCapability(profile.id, { model_id: "tiny-1", context_window: 1000, vision_state: "unknown" });
    await open({ theme: "light" });
    await input().fill("x".repeat(3600));
    await expect.poll(() => indicator().getAttribute("class")).toBe("context-usage threshold-reached");
    expect(await tooltip()).toBe("Est. 900 / 1k context | 90%\nAuto compact: 85%\nClick to compact context");
    await indicator().hover();
    await saveScreenshot(page, "composer-context-warning-light-en");
  });
});
