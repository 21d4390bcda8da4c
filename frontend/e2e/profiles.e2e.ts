import type { Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { enUS } from "../src/foundation/i18n/messages/en-US";
import { zhCN } from "../src/foundation/i18n/messages/zh-CN";
import { lookOf, openAppPage, screenshotLooks, type ScreenshotLook } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";
import { answerNextDialog } from "./harness/dialogs";
import type { ListeningProcess } from "./harness/processes";
import { holdRequests, recordRequests } from "./harness/requests";
import { saveScreenshot } from "./harness/screenshots";
import { fakeProviderKey, startFakeModelProvider } from "./harness/servers";
import { openSettingsSection } from "./harness/settings";

// The model, speech, video and OCR profiles of the production build against the stand-in runtime, which
// reads model lists from the tests' loopback provider.
const workspace = setUpAppWorkspace("profiles", { runtimeEnvironment: { no_proxy: "127.0.0.1" } });
let session: BrowserSession;
let provider: ListeningProcess;
let api: AppWorkspace["api"];

beforeAll(async () => {
  ({ session, api } = workspace);
  provider = await startFakeModelProvider();
});
afterEach(async () => {
  for (const profile of await api.profiles()) await api.deleteProfile(profile.id);
});
afterAll(() => provider?.stop());

const content = (page: Page) => page.locator("section.settings-content");
const form = (page: Page) => content(page).locator("form.profile-form");
const toast = (page: Page) => page.locator(".settings-action-feedback");
const alertText = (page: Page) => content(page).locator(".profile-form [role=alert]").first().textContent();
const profileItem = (page: Page, name: string) => content(page).locator(".profile-item").filter({ hasText: name });
const field = (page: Page, label: string): Locator => form(page).getByLabel(label, { exact: true });
const button = (page: Page, name: string) => content(page).getByRole("button", { name, exact: true });
const providerUrl = (path = "/v1") => `${provider.url}${path}`;

const withPreferences = (...look: ScreenshotLook) => openAppPage(session, { stored: lookOf(look).stored });

/** A stored OpenAI-compatible profile of the fake provider, saved as after a refresh of its three models. */
function storedProfile(name: string, isDefault = false) {
  return api.saveProfile({
    name,
    provider: "openai_compatible",
    model: "vision-large",
    base_url: providerUrl(),
    api_key: fakeProviderKey,
    temperature: 0.2,
    request_protocol: "chat_completions",
    transport_mode: "system",
    proxy_url: "",
    is_default: isDefault,
    discovered_models: [
      { model_id: "vision-large", context_window: 32768, vision_input: true },
      { model_id: "chat-small", context_window: null, vision_input: null },
      { model_id: "chat-mini", context_window: null, vision_input: null },
    ],
  });
}

describe("model profiles", () => {
  it("refreshes, detects and saves a new connection, then keeps its stored key out of the next save", async () => {
    const page = await openAppPage(session);
    await openSettingsSection(page, "Model configurations");
    expect(await content(page).locator(".profile-empty").textContent()).toBe("Add a model provider.");
    expect(await form(page).locator(".form-heading h2").textContent()).toBe("New connection");
    expect(await field(page, "Provider protocol").inputValue()).toBe("openai_compatible");
    expect(await field(page, "Connection name").inputValue()).toBe("OpenAI-compatible");
    expect(await field(page, "Model list (selected model is the default)").getAttribute("readonly")).not.toBeNull();
    expect(await button(page, "Save configuration").isDisabled()).toBe(true);
    await saveScreenshot(page, "models-new-dark-en");

    await field(page, "API URL").fill(providerUrl());
    await field(page, "API key").fill(fakeProviderKey);
    await button(page, "Refresh").click();
    await content(page).getByText("This configuration has 3 cached models").waitFor();
    expect(await field(page, "Model list (selected model is the default)").inputValue()).toBe("vision-large");
    expect(await toast(page).count()).toBe(0);

    await button(page, "Detect").click();
    await content(page).getByText("This endpoint supports both protocols; Responses was preferred.").waitFor();
    expect(await field(page, "Request protocol").inputValue()).toBe("responses");

    const saves = recordRequests(page, "POST", "/model-profiles");
    await button(page, "Save configuration").click();
    await toast(page).getByText("Saved").waitFor();
    await profileItem(page, "OpenAI-compatible").getByText("OpenAI-compatible / Key saved / Default").waitFor();
    const body = saves[0]!.postDataJSON();
    expect(body).toMatchObject({ is_default: true, api_key: fakeProviderKey, request_protocol: "responses" });
    expect(body.discovered_models).toEqual([
      { model_id: "vision-large", context_window: 32768, vision_input: true },
      { model_id: "chat-small", context_window: null, vision_input: null },
      { model_id: "chat-mini", context_window: null, vision_input: null },
    ]);

    // The stored key of twelve characters shows as twelve stars; an emptied field that is left gets them back.
    const key = field(page, "API key");
    await expect.poll(() => key.inputValue()).toBe("*".repeat(12));
    await key.focus();
    expect(await key.inputValue()).toBe("");
    await field(page, "Connection name").focus();
    expect(await key.inputValue()).toBe("*".repeat(12));
    await button(page, "Save configuration").click();
    await expect.poll(() => saves.length).toBe(2);
    expect(saves[1]!.postDataJSON()).not.toHaveProperty("api_key");
    expect(saves[1]!.postDataJSON()).toHaveProperty("id");
    await page.close();
  });

  it("restores advertised capabilities with Auto and explains what it cannot restore", async () => {
    const profile = await storedProfile("Fake provider", true);
    await api.saveModelCapability(profile.id, { model_id: "vision-large", context_window: 1000, vision_state: "unsupported" });
    const page = await openAppPage(session);
    await openSettingsSection(page, "Model configurations");
    const editor = content(page).locator("section.model-capability-editor");
    await editor.getByText("Manual").first().waitFor();
    expect(await editor.getByRole("spinbutton", { name: "Context window (tokens)" }).inputValue()).toBe("1000");

    await editor.getByRole("button", { name: "Auto", exact: true }).click();
    await editor.getByRole("status").getByText("Restored and saved.").waitFor();
    await toast(page).getByText("Action completed").waitFor();
    expect(await editor.getByRole("spinbutton", { name: "Context window (tokens)" }).inputValue()).toBe("32768");
    expect(await editor.locator(".capability-source-badge.provider").first().textContent()).toBe("Auto-detected");
    expect(await editor.getByRole("radio", { name: "Supported", exact: true }).getAttribute("aria-checked")).toBe("true");
    // The reload after the restore leaves the editor ready for the next action, with the notice still shown.
    await expect.poll(() => editor.locator(".model-capability-auto").textContent()).toBe("Auto");
    expect(await editor.getByRole("status").textContent()).toBe("Restored and saved.");
    await saveScreenshot(page, "models-capability-restored-dark-en");

    // A model taken off the list and added by hand carries nothing the endpoint advertised.
    await field(page, "Model list (selected model is the default)").selectOption("chat-mini");
    await button(page, "Remove this model").click();
    await expect.poll(() => content(page).locator(".catalog-count").textContent()).toBe("This configuration has 2 cached models");
    await expect.poll(() => field(page, "Model list (selected model is the default)").inputValue()).toBe("vision-large");
    await field(page, "Add model manually").fill("chat-mini");
    await field(page, "Add model manually").press("Enter");
    await expect.poll(() => content(page).locator(".catalog-count").textContent()).toBe("This configuration has 3 cached models");
    await editor.getByRole("combobox", { name: "Capability model" }).selectOption("chat-mini");
    await editor.getByRole("button", { name: "Auto", exact: true }).click();
    await expect
      .poll(() => editor.getByRole("alert").textContent())
      .toBe("This endpoint advertises no context window or vision support for chat-mini, so nothing can be restored.");

    const writes = recordRequests(page, "PUT", `/model-profiles/${profile.id}/model-capabilities`);
    await editor.getByRole("spinbutton", { name: "Context window (tokens)" }).fill("0");
    await editor.getByRole("button", { name: "Save model capability" }).click();
    await expect.poll(() => editor.getByRole("alert").textContent()).toBe("The context window must be a positive whole number of tokens.");
    expect(writes).toHaveLength(0);
    await page.close();
  });

  it("shows the runtime's connection error, and explains an unreachable runtime in both languages", async () => {
    const page = await openAppPage(session);
    await openSettingsSection(page, "Model configurations");
    await field(page, "API URL").fill("http://127.0.0.1:1/v1");
    await field(page, "API key").fill(fakeProviderKey);
    await button(page, "Refresh").click();
    await expect.poll(() => alertText(page)).toMatch(/^Could not reach http:\/\/127\.0\.0\.1:1\/v1\/models: /);

    await page.route((url) => url.pathname === "/model-profiles/models/preview", (route) => route.abort());
    await button(page, "Refresh").click();
    await expect
      .poll(() => alertText(page))
      .toBe("Cannot reach the local Quillmere Runtime. Wait for it to finish starting, then try again.");
    await page.close();

    const chinese = await withPreferences("dark", "zh-CN");
    await chinese.route((url) => url.pathname === "/model-profiles/models/preview", (route) => route.abort());
    await openSettingsSection(chinese, zhCN["settings.models"], zhCN["workspace.settings"]);
    await field(chinese, zhCN["settings.apiUrl"]).fill(providerUrl());
    await field(chinese, zhCN["settings.apiKey"]).fill(fakeProviderKey);
    await button(chinese, zhCN["settings.refresh"]).click();
    await expect.poll(() => alertText(chinese)).toBe("无法连接本地 Quillmere 运行时。请等待它启动完成后重试。");
    await saveScreenshot(chinese, "models-runtime-unavailable-dark-zh-CN");
    await chinese.close();
  });

  it("refuses a listed model id, removes a profile to the first remaining one, and keeps unsaved edits while the settings stay open", async () => {
    await storedProfile("Alpha");
    await storedProfile("Beta", true);
    await storedProfile("Gamma");
    const page = await openAppPage(session);
    await openSettingsSection(page, "Model configurations");
    await expect.poll(() => field(page, "Connection name").inputValue()).toBe("Beta");

    await field(page, "Add model manually").fill("chat-small");
    await button(page, "Add").click();
    await expect.poll(() => alertText(page)).toBe("This model ID is already in the list.");
    expect(await field(page, "Model list (selected model is the default)").inputValue()).toBe("chat-small");

    // The chosen model is not saved yet: leaving it asks.
    const leaveEdits = answerNextDialog(page, true);
    await profileItem(page, "Gamma").click();
    await expect.poll(() => field(page, "Connection name").inputValue()).toBe("Gamma");
    expect(leaveEdits).toEqual(["Discard your unsaved changes?"]);
    await button(page, "Remove").click();
    await page.getByRole("alertdialog", { name: "Delete the model configuration “Gamma”?" }).getByRole("button", { name: "Delete", exact: true }).click();
    await expect.poll(() => content(page).locator(".profile-item").count()).toBe(2);
    await expect.poll(() => field(page, "Connection name").inputValue()).toBe("Alpha");
    expect(await content(page).locator(".profile-item.selected .profile-item-name").textContent()).toBe("Alpha");

    await field(page, "Connection name").fill("Alpha renamed");
    await openSettingsSection(page, "Context");
    await openSettingsSection(page, "Model configurations");
    expect(await field(page, "Connection name").inputValue()).toBe("Alpha renamed");
    const closeEdits = answerNextDialog(page, true);
    await page.getByRole("button", { name: "Back to app" }).click();
    expect(closeEdits).toEqual(["Discard your unsaved changes?"]);
    await openSettingsSection(page, "Model configurations");
    await expect.poll(() => field(page, "Connection name").inputValue()).toBe("Beta");
    await page.close();
  });

  // Not a check: the pictures of a stored profile, for a person to judge.
  it.each(screenshotLooks)("leaves screenshots of a stored profile in %s, %s", async (theme, locale) => {
    await storedProfile("Fake provider", true);
    const texts = locale === "zh-CN" ? zhCN : enUS;
    const page = await withPreferences(theme, locale);
    await openSettingsSection(page, texts["settings.models"], texts["workspace.settings"]);
    await content(page).locator("section.model-capability-editor").waitFor();
    await page.setViewportSize({ width: 1280, height: 1500 });
    await saveScreenshot(page, `models-stored-${theme}-${locale}`);
    await page.setViewportSize({ width: 560, height: 900 });
    await saveScreenshot(page, `models-narrow-${theme}-${locale}`);
    await page.close();
  });
});

describe("speech, video and OCR profiles", () => {
  const meta = (page: Page, name: string) => profileItem(page, name).locator(".profile-item-meta").textContent();

  it("saves a key, activates the profile and opens the provider's key page", async () => {
    const page = await openAppPage(session);
    await openSettingsSection(page, "Speech recognition");
    await expect.poll(() => meta(page, "SiliconFlow SenseVoice")).toBe("FunAudioLLM/SenseVoiceSmall / Key needed");
    expect(await meta(page, "QwenCloud file transcription")).toBe("qwen-audio-3.1-asr-flash-filetrans / Key needed");
    expect(await button(page, "Activate").isDisabled()).toBe(true);
    await saveScreenshot(page, "audio-dark-en");

    await field(page, "API key").fill("sk-silicon-1");
    await button(page, "Save configuration").click();
    await expect.poll(() => meta(page, "SiliconFlow SenseVoice")).toBe("FunAudioLLM/SenseVoiceSmall / Key saved");
    await openSettingsSection(page, "Environment");
    await content(page).locator('input[value="SILICONFLOW_API_KEY"]').waitFor();

    await openSettingsSection(page, "Speech recognition");
    await expect.poll(() => meta(page, "SiliconFlow SenseVoice")).toBe("FunAudioLLM/SenseVoiceSmall / Key saved");
    await button(page, "Activate").click();
    await toast(page).getByText("Action completed").waitFor();
    await expect.poll(() => meta(page, "SiliconFlow SenseVoice")).toBe("FunAudioLLM/SenseVoiceSmall / Key saved / Active");
    expect(await meta(page, "QwenCloud file transcription")).not.toContain("Active");

    const opened = session.runtime!.openedTargets().length;
    await button(page, "Apply for API key").click();
    const targets = await session.waitForOpened(opened + 1);
    expect(new URL(targets.at(-1)!).pathname).toBe("/account/ak");
    await page.close();
  });

  it("shows the OCR page's own texts", async () => {
    const page = await openAppPage(session);
    await openSettingsSection(page, "PDF OCR");
    await form(page).getByText("QWEN OCR").waitFor();
    expect(await content(page).locator(".settings-page-header h1").textContent()).toBe("PDF OCR");
    expect(await field(page, "Compatible API base URL").inputValue()).toMatch(/^https:\/\//);
    await saveScreenshot(page, "ocr-dark-en");
    await page.close();
  });

  it("keeps a key read for one profile out of another profile's field and save", async () => {
    await api.saveAudioTranscriptionProfile({
      ...(await api.audioTranscriptionProfiles()).find((profile) => profile.id === "audio-siliconflow")!,
      api_key: "sk-silicon-secret",
    });
    const page = await openAppPage(session);
    const held = await holdRequests(page, "GET", "/audio-transcription-profiles/audio-siliconflow/api-key");
    await openSettingsSection(page, "Speech recognition");
    await expect.poll(() => meta(page, "SiliconFlow SenseVoice")).toContain("Key saved");
    await button(page, "Show API key").click();
    await expect.poll(() => held.length).toBe(1);
    await profileItem(page, "QwenCloud file transcription").click();
    const before = await field(page, "API key").inputValue();
    await held[0]!.continue();
    const saves = recordRequests(page, "POST", "/audio-transcription-profiles");
    await button(page, "Save configuration").click();
    await expect.poll(() => saves.length).toBe(1);
    expect(await field(page, "API key").inputValue()).toBe(before);
    expect(await field(page, "API key").getAttribute("type")).toBe("password");
    expect(saves[0]!.postDataJSON()).toMatchObject({ id: "audio-qianwen" });
    expect(saves[0]!.postDataJSON()).not.toHaveProperty("api_key");
    await page.close();
  });

  it("shows a refused list load as its error, not as the empty text", async () => {
    const page = await openAppPage(session);
    await page.route((url) => url.pathname === "/video-understanding-profiles", (route) => route.abort());
    await openSettingsSection(page, "Video understanding");
    await expect.poll(() => content(page).getByRole("alert").textContent()).toBe("Failed to fetch");
    expect(await content(page).getByText("No built-in model configurations are available.").count()).toBe(0);
    await page.close();
  });

  // Not a check: the pictures of the three pages, for a person to judge.
  it.each([
    ["light", "en-US"],
    ["dark", "zh-CN"],
    ["light", "zh-CN"],
  ] as const)("leaves screenshots in %s, %s", async (theme, locale) => {
    const texts = locale === "zh-CN" ? zhCN : enUS;
    const page = await withPreferences(theme, locale);
    for (const key of ["settings.audioTranscription", "settings.videoUnderstanding", "settings.ocr"] as const) {
      await openSettingsSection(page, texts[key], texts["workspace.settings"]);
      await form(page).waitFor();
      await saveScreenshot(page, `${key.slice("settings.".length)}-${theme}-${locale}`);
    }
    await page.close();
  });
});
