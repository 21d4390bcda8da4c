import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { lastConversationKey } from "../src/foundation/preferences/preferenceTable";
import { createRuntimeClient, type Project } from "../src/foundation/runtime";
import { startBrowserSession, type BrowserSession } from "./harness/browserSession";
import { openProjectFolder } from "./harness/projects";
import { saveScreenshot } from "./harness/screenshots";

// The conversation's IM connections against the stand-in runtime, which reaches no IM service: its
// endpoints come from the harness's endpoints file, naming a channel this test creates.
let session: BrowserSession;
let api: ReturnType<typeof createRuntimeClient>;
let folders: string;
let project: Project;
let page: Page;

beforeAll(async () => {
  session = await startBrowserSession({ site: "app", runtime: "app" });
  api = createRuntimeClient({ baseUrl: session.runtime!.url, isInShell: () => false, feedbackTarget: () => null });
  folders = mkdtempSync(join(tmpdir(), "qm-e2e-im-"));
  project = await openProjectFolder(api, folders, "Atlas");
  const channel = await api.saveImFeishuChannel(null, { name: "Release bot", app_id: "cli_release", app_secret: "secret", enabled: true });
  session.runtime!.writeImEndpoints([
    { provider: "feishu", channel_id: channel.channel_id, subject_type: "group", subject_id: "oc_release", display_name: "Release team" },
    { provider: "feishu", channel_id: channel.channel_id, subject_type: "direct", subject_id: "ou_ada", display_name: "Ada" },
  ]);
  page = await session.openPage("/", { answers: { preview_webview_close_all: null } }, (page) => page.setViewportSize({ width: 1280, height: 860 }));
});
afterEach(async () => expect(await session.takePolicyViolations()).toEqual([]));
afterAll(async () => {
  await session?.close();
  if (folders) rmSync(folders, { recursive: true, force: true });
});

const setStored = (key: string, value: string) => page.evaluate((entry) => localStorage.setItem(entry.key, entry.value), { key, value });
const panel = () => page.locator("[data-im-bindings-panel]");

/** Opens the conversation and its IM panel in the given theme and language. */
async function openPanel(conversationId: string, { theme = "dark", locale = "en-US" } = {}): Promise<void> {
  await setStored(lastConversationKey, JSON.stringify({ projectId: project.id, conversationId }));
  await setStored(productConfig.storage.theme, theme);
  await setStored(productConfig.storage.locale, locale);
  await page.reload();
  await expect.poll(() => page.locator("main.shell").getAttribute("data-theme")).toBe(theme);
  await expect.poll(() => page.locator(".conversation-im-toggle").isVisible(), { timeout: 20_000 }).toBe(true);
  await page.locator(".conversation-im-toggle").click();
  await expect.poll(() => panel().getAttribute("data-im-bindings-panel")).toBe(conversationId);
}

const candidate = (name: string) => panel().locator(".conversation-im-candidate").filter({ hasText: name });

describe("the IM connections panel", () => {
  it.each([
    ["dark", "en-US", "No IM conversations connected"],
    ["light", "zh-CN", "尚未连接 IM 会话"],
  ])("says that nothing is connected (%s, %s)", async (theme, locale, text) => {
    const conversation = await api.createConversation(project.id);
    await openPanel(conversation.id, { theme, locale });
    expect(await panel().locator(".conversation-im-count").textContent()).toBe(text);
    await saveScreenshot(page, `im-panel-empty-${theme}-${locale}`);
  });

  it("binds a discovered endpoint, which another conversation then sees as bound", async () => {
    const first = await api.createConversation(project.id);
    await api.renameConversation(first.id, "Release notes");
    await openPanel(first.id);
    await panel().getByRole("button", { name: "Bind IM endpoint" }).click();
    await expect.poll(() => candidate("Release team").locator("button").textContent()).toBe("Bind");
    expect(await candidate("Release team").locator(".conversation-im-meta").first().textContent()).toBe("Feishu · Release bot · Group");
    await saveScreenshot(page, "im-panel-picker-dark");
    await candidate("Release team").locator("button").click();
    await expect
      .poll(() => panel().locator(".conversation-im-notice").textContent())
      .toBe("Join notice or context delivery failed: Not delivered: this runtime does not connect to IM services.");
    expect(await panel().getByRole("region", { name: "Available IM endpoints" }).count()).toBe(0);

    const second = await api.createConversation(project.id);
    await openPanel(second.id, { theme: "light" });
    await panel().getByRole("button", { name: "Bind IM endpoint" }).click();
    const taken = candidate("Release team");
    await expect.poll(() => taken.locator("button").textContent()).toBe("Already bound");
    expect(await taken.locator("button").isDisabled()).toBe(true);
    expect(await taken.textContent()).toContain("Bound to “Release notes”");
    expect(await candidate("Ada").locator("button").isEnabled()).toBe(true);
    await saveScreenshot(page, "im-panel-picker-bound-light");
  });

  it("refuses a proactive first message, since the runtime cannot send it", async () => {
    const conversation = await api.createConversation(project.id);
    await openPanel(conversation.id);
    await panel().getByRole("button", { name: "Send and bind recipient" }).click();
    const form = panel().getByRole("region", { name: "Send and bind recipient" });
    await expect.poll(() => form.getByRole("radio", { name: /Ada/ }).count()).toBe(1);
    await form.getByRole("radio", { name: /Ada/ }).check();
    await form.getByRole("textbox", { name: "First message" }).fill("Hello Ada");
    await saveScreenshot(page, "im-panel-proactive-dark");
    await form.getByRole("button", { name: "Send and bind" }).click();
    await expect
      .poll(() => panel().getByRole("alert").textContent())
      .toBe("This runtime does not connect to Feishu, so it cannot send the first message to Ada; nothing was bound.");
  });

  it("shows how the newest run's reply reached the bound chat", async () => {
    const conversation = await api.createConversation(project.id);
    const ada = (await api.imEndpoints()).endpoints.find((entry) => entry.endpoint.subject_id === "ou_ada")!;
    await api.bindImEndpoint(conversation.id, ada.endpoint_key);
    await openPanel(conversation.id);
    await page.locator(".composer-input").fill("!slow\nStatus please");
    await page.locator(".composer-input").press("Enter");
    const row = panel().locator(".conversation-im-delivery");
    await expect.poll(() => panel().locator(".conversation-im-deliveries h3").textContent(), { timeout: 15_000 }).toBe("Recent delivery results");
    await expect.poll(() => row.textContent(), { timeout: 15_000 }).toContain("Agent reply");
    expect(await row.locator(".conversation-im-delivery-status").textContent()).toBe("Delivering");
    await saveScreenshot(page, "im-panel-delivering-dark");
    await expect.poll(() => row.locator(".conversation-im-delivery-status").textContent(), { timeout: 30_000 }).toBe("Delivery failed");
    await saveScreenshot(page, "im-panel-delivery-failed-dark");
  });
});
