import type { Page, Route } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import type { Project } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import { reloadInConversation } from "./harness/conversations";
import { saveScreenshot } from "./harness/screenshots";

// The conversation's IM connections against the stand-in runtime, which reaches no IM service: its
// endpoints come from the harness's endpoints file, naming a channel this test creates.
const workspace = setUpAppWorkspace("im", { projects: ["Atlas"] });
let api: AppWorkspace["api"];
let project: Project;
let page: Page;

beforeAll(async () => {
  ({ api, project } = workspace);
  const channel = await api.saveImFeishuChannel(null, { name: "Release bot", app_id: "cli_release", app_secret: "secret", enabled: true });
  workspace.session.runtime!.writeImEndpoints([
    { provider: "feishu", channel_id: channel.channel_id, subject_type: "group", subject_id: "oc_release", display_name: "Release team" },
    { provider: "feishu", channel_id: channel.channel_id, subject_type: "direct", subject_id: "ou_ada", display_name: "Ada" },
    { provider: "feishu", channel_id: channel.channel_id, subject_type: "group", subject_id: "oc_design", display_name: "Design team" },
    { provider: "feishu", channel_id: channel.channel_id, subject_type: "direct", subject_id: "ou_lin", display_name: "Lin" },
  ]);
  page = await openAppPage(workspace.session, { viewport: { width: 1280, height: 860 } });
});

const panel = () => page.locator("[data-im-bindings-panel]");

/** Opens the conversation and its IM panel in the given theme and language. */
async function openPanel(conversationId: string, { theme = "dark", locale = "en-US" } = {}): Promise<void> {
  await reloadInConversation(page, project, conversationId, { theme, locale });
  await expect.poll(() => page.locator("main.shell").getAttribute("data-theme")).toBe(theme);
  await expect.poll(() => page.locator(".conversation-im-toggle").isVisible()).toBe(true);
  await page.locator(".conversation-im-toggle").click();
  await expect.poll(() => panel().getAttribute("data-im-bindings-panel")).toBe(conversationId);
}

const candidate = (name: string) => panel().locator(".conversation-im-candidate").filter({ hasText: name });
const bindingRows = () => panel().locator(".conversation-im-binding");
const summary = () => panel().locator(".conversation-im-count").textContent();
const notDelivered = "Join notice or context delivery failed: Not delivered: this runtime does not connect to IM services.";

/** Binds the named endpoints to the conversation behind the page's back. */
async function bindThroughApi(conversationId: string, names: readonly string[]): Promise<void> {
  const { endpoints } = await api.imEndpoints();
  for (const name of names) await api.bindImEndpoint(conversationId, endpoints.find((entry) => entry.endpoint.display_name === name)!.endpoint_key);
}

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
    // The notice outlives the new binding's arrival from the bindings cache.
    const row = bindingRows().filter({ hasText: "Release team" });
    await expect.poll(() => row.locator(".conversation-im-state").textContent()).toBe("Connecting");
    expect(await panel().locator(".conversation-im-notice").textContent()).toBe(notDelivered);
    expect(await panel().getByRole("region", { name: "Available IM endpoints" }).count()).toBe(0);
    expect(await row.locator(".conversation-im-description").textContent()).toBe("Feishu · Release team · Group · Release bot");
    expect(await row.locator(".conversation-im-state").getAttribute("class")).toBe("conversation-im-state joining");
    expect(await row.getByRole("status").textContent()).toBe(notDelivered);
    expect(await summary()).toBe("1 endpoint");
    await saveScreenshot(page, "im-panel-bound-dark");
    // The retry clears the notice while it asks, and the runtime's answer brings it back.
    const retries: Route[] = [];
    await page.route("**/retry-join", (route) => void retries.push(route));
    await row.getByRole("button", { name: "Retry join notice" }).click();
    await expect.poll(() => retries.length).toBe(1);
    expect(await panel().locator(".conversation-im-notice").count()).toBe(0);
    await retries[0]!.continue();
    await expect.poll(() => panel().locator(".conversation-im-notice").textContent()).toBe(notDelivered);
    await page.unroute("**/retry-join");

    const second = await api.createConversation(project.id);
    await openPanel(second.id, { theme: "light" });
    await panel().getByRole("button", { name: "Bind IM endpoint" }).click();
    const taken = candidate("Release team");
    await expect.poll(() => taken.locator("button").textContent()).toBe("Already bound");
    expect(await taken.locator("button").isDisabled()).toBe(true);
    expect(await taken.textContent()).toContain("Bound to “Release notes”");
    expect(await candidate("Ada").locator("button").isEnabled()).toBe(true);
    await saveScreenshot(page, "im-panel-picker-bound-light");
  }, 180_000);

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
    // A held answer keeps the reply delivering until the test stops the run: a paced one could end by itself
    // while a busy machine is still auditing the screenshot.
    await page.locator(".composer-input").fill("Status please\n!hold");
    await page.locator(".composer-input").press("Enter");
    const row = panel().locator(".conversation-im-delivery");
    await expect.poll(() => panel().locator(".conversation-im-deliveries h3").textContent()).toBe("Recent delivery results");
    await expect.poll(() => row.textContent()).toContain("Agent reply");
    expect(await row.locator(".conversation-im-delivery-status").textContent()).toBe("Delivering");
    await saveScreenshot(page, "im-panel-delivering-dark");
    await page.locator(".composer-btn.stop").click();
    await expect.poll(() => row.locator(".conversation-im-delivery-status").textContent(), { timeout: 30_000 }).toBe("Delivery failed");
    await saveScreenshot(page, "im-panel-delivery-failed-dark");
  });
});

describe("several and archived conversations' bindings", () => {
  it.each([
    ["dark", "en-US", { count: "2 endpoints", unbindAll: "Unbind all", none: "No IM conversations connected" }],
    ["light", "zh-CN", { count: "2 个端点", unbindAll: "全部解除绑定", none: "尚未连接 IM 会话" }],
  ])("two bindings offer Unbind all, which removes both (%s, %s)", async (theme, locale, texts) => {
    const conversation = await api.createConversation(project.id);
    await bindThroughApi(conversation.id, ["Design team", "Lin"]);
    await openPanel(conversation.id, { theme, locale });
    await expect.poll(() => bindingRows().count()).toBe(2);
    expect(await summary()).toBe(texts.count);
    await saveScreenshot(page, `im-panel-two-bindings-${theme}-${locale}`);
    await panel().getByRole("button", { name: texts.unbindAll }).click();
    await expect.poll(summary).toBe(texts.none);
    expect(await bindingRows().count()).toBe(0);
    expect(await panel().getByRole("button", { name: texts.unbindAll }).count()).toBe(0);
    expect((await api.imEndpoints()).endpoints.filter((entry) => entry.binding?.conversation_id === conversation.id)).toEqual([]);
  });

  it("an archived conversation offers unbind and retry, but neither bind action", async () => {
    const conversation = await api.createConversation(project.id);
    await bindThroughApi(conversation.id, ["Design team"]);
    await openPanel(conversation.id);
    expect(await panel().getByRole("button", { name: "Bind IM endpoint" }).count()).toBe(1);
    // Archived behind the page's back: the open conversation follows.
    await api.archiveConversation(conversation.id);
    await expect.poll(() => page.locator(".archived-conversation-notice").count()).toBe(1);
    const row = bindingRows().filter({ hasText: "Design team" });
    expect(await row.getByRole("button", { name: "Retry join notice" }).isEnabled()).toBe(true);
    expect(await panel().getByRole("button", { name: "Bind IM endpoint" }).count()).toBe(0);
    expect(await panel().getByRole("button", { name: "Send and bind recipient" }).count()).toBe(0);
    await saveScreenshot(page, "im-panel-archived-dark");
    await row.getByRole("button", { name: "Unbind Design team" }).click();
    await expect.poll(summary).toBe("No IM conversations connected");
  });
});
