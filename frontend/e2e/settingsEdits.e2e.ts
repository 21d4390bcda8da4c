import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { enUS } from "../src/foundation/i18n/messages/en-US";
import { zhCN } from "../src/foundation/i18n/messages/zh-CN";
import { lookOf, openAppPage, screenshotLooks } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import { answerDialogs } from "./harness/dialogs";
import { saveScreenshot as saveShot } from "./harness/screenshots";
import { openSettingsSection, settingsShell } from "./harness/settings";

// Unsaved settings edits and destructive deletes of the production build against the stand-in runtime:
// nothing the user typed goes, and nothing is deleted, before the user agreed.
const workspace = setUpAppWorkspace("settings-edits");
let api: AppWorkspace["api"];
beforeAll(() => {
  ({ api } = workspace);
});
afterEach(async () => {
  for (const skill of (await api.skills()).global_skills) await api.deleteSkill("global", skill.name);
  for (const agent of (await api.agents()).global_agents) await api.deleteAgent("global", agent.name);
  for (const server of (await api.mcpServers()).servers) await api.deleteMcpServer(server.scope, server.server_id);
  for (const profile of await api.profiles()) await api.deleteProfile(profile.id);
  for (const variable of (await api.environmentSettings()).variables) await api.deleteEnvironmentVariable(variable.name);
});

const content = (page: Page) => page.locator("section.settings-content");
const button = (page: Page, name: string) => content(page).getByRole("button", { name, exact: true });
const navigation = (page: Page, section: string) => page.locator("nav.settings-navigation-list").getByRole("button", { name: section, exact: true });
const currentSection = (page: Page) => page.locator("nav.settings-navigation-list [aria-current=page]").textContent();

async function saveScreenshot(page: Page, name: string) {
  await page.evaluate(() => document.fonts.ready);
  await saveShot(page, name);
}

/** Installs a global skill or agent from a folder of this test holding its definition file. */
function install(kind: "skill" | "agent", name: string) {
  const file = kind === "skill" ? "SKILL.md" : "AGENT.md";
  const folder = join(workspace.folders, kind, name);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, file), `---\ndescription: The ${name} ${kind}\nversion: 1.0.0\n---\n# ${name}\n`);
  return kind === "skill"
    ? api.installLocalSkill({ scope: "global", source_path: folder })
    : api.installLocalAgent({ scope: "global", source_path: folder });
}

const saveServer = (id: string, env: Record<string, string> = {}) =>
  api.saveMcpServer({
    scope: "global", server_id: id, transport: "stdio", command: "/bin/true", args: [], env, headers: {},
    enabled: true, trusted: true, reuse_scope: "conversation", tool_allowlist: [], tool_denylist: [], replace: false, replace_env: false, replace_headers: false,
  });

const saveProfile = (name: string) =>
  api.saveProfile({
    name, provider: "anthropic", model: "claude-test", base_url: "https://models.test", api_key: "sk-test-key", temperature: 0.2,
    request_protocol: "provider_native", transport_mode: "system", proxy_url: "", is_default: true,
  });

const discard = "Discard your unsaved changes?";
const darkEnglish = lookOf(["dark", "en-US"]).stored;

// Each test opens the app and walks several sections; a loaded machine needs more than the default time.
describe("unsaved settings edits", { timeout: 90_000 }, () => {
  it.each([
    ["skill", "Skills"],
    ["agent", "Agents"],
  ] as const)("of the %s editor survive a list click, another section and Back to app until the user agrees to drop them", async (kind, section) => {
    await install(kind, "alpha");
    await install(kind, "beta");
    const page = await openAppPage(workspace.session, { stored: darkEnglish });
    const asked = answerDialogs(page);
    await openSettingsSection(page, section);
    const item = (name: string) => content(page).locator(".skill-list-item").filter({ hasText: name });
    const editor = content(page).locator(".skill-editor-label textarea");

    // Without edits nothing is asked.
    await item("alpha").click();
    await expect.poll(() => editor.inputValue()).toContain("# alpha");
    await item("beta").click();
    await expect.poll(() => editor.inputValue()).toContain("# beta");
    await item("alpha").click();
    await expect.poll(() => editor.inputValue()).toContain("# alpha");
    expect(asked.texts).toEqual([]);

    await editor.fill("# alpha, edited");
    await item("beta").click();
    await navigation(page, "Context").click();
    await page.getByRole("button", { name: "Back to app" }).click();
    expect(asked.texts).toEqual([discard, discard, discard]);
    expect(await currentSection(page)).toBe(section);
    expect(await editor.inputValue()).toBe("# alpha, edited");
    expect(await item("alpha").getAttribute("class")).toContain("selected");

    asked.answer = true;
    await item("beta").click();
    await expect.poll(() => editor.inputValue()).toContain("# beta");
    expect(asked.texts).toHaveLength(4);
    await page.close();
  });

  it("of the MCP server form survive a list click, a tab switch and the add button until the user agrees to drop them", async () => {
    await saveServer("one");
    await saveServer("two");
    const page = await openAppPage(workspace.session, { stored: darkEnglish });
    const asked = answerDialogs(page);
    await openSettingsSection(page, "MCP servers");
    const item = (name: string) => content(page).locator(".mcp-list-item").filter({ hasText: name });
    const heading = content(page).locator(".mcp-detail-heading h2");
    const command = content(page).getByLabel("Command", { exact: true });
    const tab = (name: string) => content(page).getByRole("tab", { name, exact: true });

    await item("one").click();
    await expect.poll(() => command.inputValue()).toBe("/bin/true");
    await tab("JSON configuration").click();
    await tab("Basic configuration").click();
    await item("two").click();
    await expect.poll(() => heading.textContent()).toBe("two");
    // Edited only once its stored values have come (Save waits for them too), or they would replace the edit.
    await expect.poll(() => content(page).getByRole("button", { name: "Save server" }).isEnabled()).toBe(true);
    expect(asked.texts).toEqual([]);

    await command.fill("/bin/false");
    await item("one").click();
    await tab("JSON configuration").click();
    await content(page).getByRole("button", { name: "Add MCP server" }).click();
    await expect.poll(() => asked.texts).toEqual([discard, discard, discard]);
    expect(await heading.textContent()).toBe("two");
    expect(await tab("Basic configuration").getAttribute("aria-selected")).toBe("true");
    expect(await command.inputValue()).toBe("/bin/false");

    asked.answer = true;
    await tab("JSON configuration").click();
    await tab("Basic configuration").click();
    await expect.poll(() => command.inputValue()).toBe("/bin/true");
    expect(asked.texts).toHaveLength(4);
    await page.close();
  });

  it("of the models form outlive a change of section, and Back to app asks before dropping them", async () => {
    await saveProfile("Gateway");
    const page = await openAppPage(workspace.session, { stored: darkEnglish });
    const asked = answerDialogs(page);
    await openSettingsSection(page, "Model configurations");
    const name = content(page).locator("form.profile-form").getByLabel("Connection name", { exact: true });
    await expect.poll(() => name.inputValue()).toBe("Gateway");

    await name.fill("Gateway, renamed");
    await openSettingsSection(page, "Context");
    await openSettingsSection(page, "Model configurations");
    expect(await name.inputValue()).toBe("Gateway, renamed");
    expect(asked.texts).toEqual([]);

    await page.getByRole("button", { name: "Back to app" }).click();
    expect(asked.texts).toEqual([discard]);
    expect(await name.inputValue()).toBe("Gateway, renamed");

    asked.answer = true;
    await page.getByRole("button", { name: "Back to app" }).click();
    await settingsShell(page).waitFor({ state: "detached" });
    await page.close();
  });

  it("of a speech profile's language survive its activation, and a list click asks before dropping them", async () => {
    await api.saveAudioTranscriptionProfile({
      ...(await api.audioTranscriptionProfiles()).find((profile) => profile.id === "audio-siliconflow")!,
      api_key: "sk-silicon-secret",
    });
    const page = await openAppPage(workspace.session, { stored: darkEnglish });
    const asked = answerDialogs(page);
    await openSettingsSection(page, "Speech recognition");
    const language = content(page).getByLabel("Language (optional)", { exact: true });
    const item = (name: string) => content(page).locator(".profile-item").filter({ hasText: name });
    await expect.poll(() => item("SiliconFlow SenseVoice").textContent()).toContain("Key saved");

    await language.fill("en");
    await button(page, "Activate").click();
    await expect.poll(() => item("SiliconFlow SenseVoice").textContent()).toContain("Active");
    expect(await language.inputValue()).toBe("en");

    await item("QwenCloud file transcription").click();
    expect(asked.texts).toEqual([discard]);
    expect(await language.inputValue()).toBe("en");
    expect(await item("SiliconFlow SenseVoice").getAttribute("class")).toContain("selected");
    await page.close();
  });
});

type Texts = typeof enUS;

interface DeleteCase {
  kind: string;
  section: keyof Texts;
  create(): Promise<unknown>;
  /** Shows the item with its delete button. */
  open(page: Page): Promise<void>;
  deleteButton(texts: Texts): string;
  title(texts: Texts): string;
  /** Whether the runtime still holds the item (and, for the MCP server, its stored secret). */
  held(): Promise<boolean>;
}

const named = (text: string, name: string) => text.replace("{name}", name);

const deleteCases: DeleteCase[] = [
  {
    kind: "model profile",
    section: "settings.models",
    create: () => saveProfile("Gateway"),
    open: (page) => expect.poll(() => content(page).locator(".profile-item.selected").textContent()).toContain("Gateway"),
    deleteButton: (texts) => texts["common.remove"],
    title: (texts) => named(texts["settings.deleteProfileTitle"], "Gateway"),
    held: async () => (await api.profiles()).some((profile) => profile.name === "Gateway"),
  },
  {
    kind: "MCP server",
    section: "settings.mcp",
    create: () => saveServer("files", { FILES_TOKEN: "secret-value" }),
    open: (page) => content(page).locator(".mcp-list-item").filter({ hasText: "files" }).click(),
    deleteButton: (texts) => texts["mcp.deleteServer"],
    title: (texts) => named(texts["mcp.deleteTitle"], "files"),
    held: async () => {
      if (!(await api.mcpServers()).servers.some((server) => server.server_id === "files")) return false;
      return (await api.mcpServerSettings("global", "files", undefined, true)).env.FILES_TOKEN === "secret-value";
    },
  },
  {
    kind: "skill",
    section: "settings.skills",
    create: () => install("skill", "review"),
    open: (page) => content(page).locator(".skill-list-item").filter({ hasText: "review" }).click(),
    deleteButton: (texts) => texts["skills.delete"],
    title: (texts) => named(texts["skills.deleteTitle"], "review"),
    held: async () => (await api.skills()).global_skills.some((skill) => skill.name === "review"),
  },
  {
    kind: "agent",
    section: "settings.agents",
    create: () => install("agent", "writer"),
    open: (page) => content(page).locator(".skill-list-item").filter({ hasText: "writer" }).click(),
    deleteButton: (texts) => texts["agents.delete"],
    title: (texts) => named(texts["agents.deleteTitle"], "writer"),
    held: async () => (await api.agents()).global_agents.some((agent) => agent.name === "writer"),
  },
  {
    kind: "environment variable",
    section: "settings.environment",
    create: () => api.saveEnvironmentVariable("SERVICE_TOKEN", "secret-value"),
    open: (page) => content(page).locator(".environment-variable-row").filter({ has: page.locator('input[value="SERVICE_TOKEN"]') }).waitFor(),
    deleteButton: (texts) => named(texts["settings.deleteEnvironmentVariable"], "SERVICE_TOKEN"),
    title: (texts) => named(texts["settings.deleteEnvironmentVariableTitle"], "SERVICE_TOKEN"),
    held: async () => (await api.environmentSettings()).variables.some((variable) => variable.name === "SERVICE_TOKEN"),
  },
];

describe("deletes", { timeout: 90_000 }, () => {
  it.each(deleteCases.map((entry) => [entry.kind, entry] as const))("of the %s ask first: Cancel keeps it, Delete removes it", async (_kind, entry) => {
    await entry.create();
    const page = await openAppPage(workspace.session, { stored: darkEnglish });
    const asked = answerDialogs(page);
    await openSettingsSection(page, enUS[entry.section]);
    await entry.open(page);

    await button(page, entry.deleteButton(enUS)).click();
    const dialog = page.getByRole("alertdialog", { name: entry.title(enUS) });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await entry.held()).toBe(true);

    await button(page, entry.deleteButton(enUS)).click();
    await dialog.getByRole("button", { name: "Delete", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => entry.held()).toBe(false);
    expect(asked.texts).toEqual([]);
    await page.close();
  });

  // Not a check: the pictures of every question in both themes and both languages, for a person to judge.
  it.each(screenshotLooks)("leave screenshots of their questions in %s, %s", async (theme, locale) => {
    for (const entry of deleteCases) await entry.create();
    const texts = locale === "zh-CN" ? zhCN : enUS;
    const page = await openAppPage(workspace.session, { stored: lookOf([theme, locale]).stored });
    for (const entry of deleteCases) {
      await openSettingsSection(page, texts[entry.section], texts["workspace.settings"]);
      await entry.open(page);
      await button(page, entry.deleteButton(texts)).click();
      const dialog = page.getByRole("alertdialog", { name: entry.title(texts) });
      await dialog.waitFor();
      await saveScreenshot(page, `settings-delete-${entry.kind.replaceAll(" ", "-").toLowerCase()}-${theme}-${locale === "zh-CN" ? "zh" : "en"}`);
      await dialog.getByRole("button", { name: texts["common.cancel"] }).click();
      await dialog.waitFor({ state: "detached" });
    }
    await page.close();
  });
});
