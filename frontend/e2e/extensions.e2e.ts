import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page, Route } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { zhCN } from "../src/foundation/i18n/messages/zh-CN";
import { lastConversationKey } from "../src/foundation/preferences/preferenceTable";
import type { Project } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import { recordRequests } from "./harness/requests";
import { saveScreenshot as saveShot } from "./harness/screenshots";
import { openSettingsSection } from "./harness/settings";

// The skills and agents pages of the production build against the stand-in runtime, which installs local
// folders for real and refuses git. The shell's folder chooser answers with a folder of this test.
const workspace = setUpAppWorkspace("extensions", { projects: ["Atlas"] });
let api: AppWorkspace["api"];
let atlas: Project;
let atlasChat: string;

/** A folder named `name` holding a definition file with that text. */
function definitionFolder(name: string, file: "SKILL.md" | "AGENT.md", text: string): string {
  const folder = join(workspace.folders, "sources", name);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, file), text);
  return folder;
}

beforeAll(async () => {
  ({ api, project: atlas } = workspace);
  atlasChat = (await api.createConversation(atlas.id)).id;
});

interface AppOptions {
  locale?: "en-US" | "zh-CN";
  theme?: "dark" | "light";
  /** The folder the shell's chooser answers with. */
  chosenFolder?: string | null;
  withProject?: boolean;
  width?: number;
}

async function openApp(
  { locale = "en-US", theme = "dark", chosenFolder = null, withProject = false, width = 1280 }: AppOptions,
  prepare?: (page: Page) => Promise<unknown>,
): Promise<Page> {
  const stored: Record<string, string> = { [productConfig.storage.locale]: locale, [productConfig.storage.theme]: theme };
  if (withProject) stored[lastConversationKey] = JSON.stringify({ projectId: atlas.id, conversationId: atlasChat });
  return openAppPage(workspace.session, { viewport: { width, height: 900 }, answers: { "plugin:dialog|open": chosenFolder }, stored, prepare });
}

async function openSection(page: Page, section: "skills" | "agents", locale: "en-US" | "zh-CN" = "en-US") {
  const label = locale === "zh-CN" ? zhCN[`settings.${section}`] : section === "skills" ? "Skills" : "Agents";
  await openSettingsSection(page, label, locale === "zh-CN" ? zhCN["workspace.settings"] : "Settings");
}

/// Waits for the page's fonts first, so that Chinese texts are not caught before their fallback font.
async function saveScreenshot(page: Page, name: string) {
  await page.evaluate(() => document.fonts.ready);
  await saveShot(page, name);
}

const skillsPage = (page: Page) => page.locator("section.skill-settings-page");
const agentsPage = (page: Page) => page.locator("section.agent-settings-page");
const errorLine = (page: Page) => page.locator("section.settings-content .settings-page > .form-error");
const toast = (page: Page) => page.locator(".settings-action-feedback");
const listItem = (page: Page, name: string) => page.locator(".skill-list-item").filter({ has: page.locator(".skill-list-name", { hasText: name }) });
const editor = (page: Page) => page.locator(".skill-editor-label textarea");
const invocations = (page: Page, cmd: string) =>
  page.evaluate((name) => window.__QUILLMERE_E2E__.invocations.filter((entry) => entry.cmd === name).map((entry) => entry.args), cmd);
const gitRefusal = (url: string) =>
  `This runtime does not clone git repositories, so it cannot install from ${url}. Clone it yourself and install the folder.`;

describe("the skills page", () => {
  it("installs a chosen folder, replaces it after asking, saves, opens and deletes it", async () => {
    const folder = definitionFolder("writing-style", "SKILL.md", "---\ndescription: Keeps a house style\n---\n# Writing style\n");
    // The first catalog load waits, so that the loading state can be seen.
    const held: Route[] = [];
    const page = await openApp({ chosenFolder: folder }, (page) =>
      page.route(
        (url) => url.pathname === "/skills",
        (route) => (held.length === 0 ? void held.push(route) : route.continue()),
      ),
    );
    await openSection(page, "skills");
    const count = skillsPage(page).locator(".skill-catalog-count");
    await expect.poll(() => held.length).toBe(1);
    expect(await count.textContent()).toBe("Loading...");
    expect(await skillsPage(page).locator(".skill-empty").count()).toBe(0);
    await saveScreenshot(page, "skills-loading-dark-en");
    await held[0]!.continue();
    await expect.poll(() => skillsPage(page).locator(".skill-empty").textContent()).toBe("No Skills found in this directory.");
    expect(await count.textContent()).toBe("0 installed");
    expect(await skillsPage(page).getByRole("tab", { name: "Local folder" }).getAttribute("aria-selected")).toBe("true");

    const directory = skillsPage(page).getByLabel("Skill directory");
    await directory.click();
    await expect.poll(() => directory.inputValue()).toBe(folder);
    expect(await invocations(page, "plugin:dialog|open")).toEqual([
      { options: { directory: true, multiple: false, title: "Select Skill directory" } },
    ]);
    const installs = recordRequests(page, "POST", "/skills/install/local");
    await skillsPage(page).getByRole("button", { name: "Install Skill" }).click();
    await expect.poll(() => editor(page).inputValue()).toBe("---\ndescription: Keeps a house style\n---\n# Writing style\n");
    expect(await listItem(page, "writing-style").getAttribute("class")).toContain("selected");
    expect(await toast(page).textContent()).toBe("Action completed");
    expect(await directory.count()).toBe(0);
    await saveScreenshot(page, "skills-detail-dark-en");

    await skillsPage(page).getByRole("button", { name: "Add Skill" }).click();
    await directory.click();
    await expect.poll(() => directory.inputValue()).toBe(folder);
    await skillsPage(page).getByRole("button", { name: "Install Skill" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Replace the installed Skill?" });
    await dialog.waitFor();
    expect(await dialog.locator(".eyebrow").textContent()).toBe("Skills");
    await saveScreenshot(page, "skills-replace-dark-en");
    await dialog.getByRole("button", { name: "Replace and install" }).click();
    await expect.poll(() => installs.length).toBe(3);
    expect(installs.map((request) => request.postDataJSON())).toEqual([
      { scope: "global", source_path: folder },
      { scope: "global", source_path: folder },
      { scope: "global", source_path: folder, replace: true },
    ]);
    await expect.poll(() => editor(page).isVisible()).toBe(true);

    const saves = recordRequests(page, "PUT", "/skills/global/writing-style");
    await expect.poll(() => skillsPage(page).getByRole("button", { name: "Save Skill" }).isEnabled()).toBe(true);
    await editor(page).fill("# Writing style\n\nShort sentences.\n");
    await skillsPage(page).getByRole("button", { name: "Save Skill" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Saved");
    expect(saves.map((request) => request.postDataJSON())).toEqual([{ content: "# Writing style\n\nShort sentences.\n" }]);

    await skillsPage(page).getByRole("button", { name: "Open Skill folder" }).click();
    const opened = await workspace.session.waitForOpened(1);
    expect(opened.at(-1)).toMatch(/\/skills\/global\/writing-style$/);

    await skillsPage(page).getByRole("button", { name: "Delete Skill" }).click();
    await page.getByRole("alertdialog", { name: "Delete the Skill “writing-style”?" }).getByRole("button", { name: "Delete", exact: true }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Deleted");
    await skillsPage(page).getByRole("heading", { name: "Add a Skill to Global Skills" }).waitFor();
    // The dialog closes when the whole removal has ended, which a busy machine shows after its toast and the emptied page.
    await expect.poll(() => page.getByRole("alertdialog").count()).toBe(0);
    await page.close();
  });

  it("refuses git addresses that are not https and tree links it cannot read, and shows the runtime's refusal", async () => {
    const page = await openApp({ theme: "light" });
    await openSection(page, "skills");
    const gitInstalls = recordRequests(page, "POST", "/skills/install/git");
    const install = skillsPage(page).getByRole("button", { name: "Install Skill" });

    await skillsPage(page).getByRole("tab", { name: "Git repository" }).click();
    const repository = skillsPage(page).getByLabel("Repository URL");
    await repository.fill("git@github.com:org/skill-repo.git");
    await install.click();
    await expect.poll(() => errorLine(page).textContent()).toBe("Enter an https:// Git repository address.");
    await saveScreenshot(page, "skills-git-refused-light-en");
    await repository.fill("https://github.com/org/skill-repo.git");
    await install.click();
    await expect.poll(() => errorLine(page).textContent()).toBe(gitRefusal("https://github.com/org/skill-repo.git"));

    await skillsPage(page).getByRole("tab", { name: "Tree link" }).click();
    const link = skillsPage(page).getByLabel("Tree link");
    await link.fill("https://github.com/org/repo/blob/main/x");
    await install.click();
    await expect.poll(() => errorLine(page).textContent()).toBe("Enter a GitHub or Gitee Skill tree link.");
    await link.fill("https://github.com/org/repo/tree/release/skills/a");
    await install.click();
    await expect.poll(() => errorLine(page).textContent()).toBe(gitRefusal("https://github.com/org/repo.git"));
    expect(gitInstalls.map((request) => request.postDataJSON())).toEqual([
      { scope: "global", url: "https://github.com/org/skill-repo.git" },
      { scope: "global", url: "https://github.com/org/repo.git", ref: "release", subdirectory: "skills/a" },
    ]);
    await saveScreenshot(page, "skills-link-light-en");
    await page.close();
  });

  it("reads in Chinese with the local folder tab, in both themes", async () => {
    await api.installLocalSkill({ scope: "global", source_path: definitionFolder("review", "SKILL.md", "# Review\n") });
    for (const theme of ["dark", "light"] as const) {
      const page = await openApp({ locale: "zh-CN", theme, withProject: true });
      await openSection(page, "skills", "zh-CN");
      expect(await skillsPage(page).getByRole("tab", { name: "本地文件夹" }).getAttribute("aria-selected")).toBe("true");
      await expect.poll(() => skillsPage(page).getByRole("tab", { name: "项目: Atlas" }).isEnabled()).toBe(true);
      await listItem(page, "review").click();
      await expect.poll(() => editor(page).inputValue()).toBe("# Review\n");
      await saveScreenshot(page, `skills-detail-${theme}-zh`);
      await page.close();
    }
  });

  it("stacks the panes on a narrow window", async () => {
    const page = await openApp({ width: 700 });
    await openSection(page, "skills");
    await listItem(page, "review").waitFor();
    const catalog = await skillsPage(page).locator(".skill-catalog").boundingBox();
    const detail = await skillsPage(page).locator(".skill-detail").boundingBox();
    expect(detail!.y).toBeGreaterThanOrEqual(catalog!.y + catalog!.height);
    expect(catalog!.height).toBeLessThanOrEqual(220);
    await saveScreenshot(page, "skills-narrow-dark-en");
    await page.close();
  });
});

describe("the agents page", () => {
  // Installed in the global scope and, with the same name, in the project's.
  const writerFolder = () => definitionFolder("writer", "AGENT.md", "---\ndescription: Drafts text\nversion: 1.2.0\n---\n# Writer\n");
  beforeAll(async () => {
    await api.installLocalAgent({ scope: "global", source_path: writerFolder() });
    await api.installLocalAgent({ scope: "project", source_path: writerFolder(), project_id: atlas.id });
  });

  it("shows the built-in agent read-only, without a folder and without an add button", async () => {
    const page = await openApp({});
    await openSection(page, "agents");
    await agentsPage(page).getByRole("tab", { name: "Built-in" }).click();
    await expect.poll(() => agentsPage(page).locator(".skill-detail").textContent()).toBe("Select an Agent to inspect its manifest.");
    expect(await agentsPage(page).locator(".skill-catalog-add").count()).toBe(0);
    await listItem(page, "general-purpose").click();
    await expect.poll(() => editor(page).inputValue()).toContain("# General-purpose agent");
    expect(await editor(page).getAttribute("readonly")).not.toBeNull();
    expect(await agentsPage(page).getByRole("button", { name: "Save Agent" }).count()).toBe(0);
    expect(await agentsPage(page).getByRole("button", { name: "Delete Agent" }).count()).toBe(0);
    await agentsPage(page).getByRole("button", { name: "Open Agent folder" }).click();
    await expect.poll(() => errorLine(page).textContent()).toBe("Built-in agents live inside the runtime and have no folder");
    await saveScreenshot(page, "agents-builtin-dark-en");
    await page.close();
  });


  it.each([
    ["light", "en-US", "overridden by Project: Atlas"],
    ["dark", "zh-CN", "被项目: Atlas覆盖"],
  ] as const)("shows which agent overrides which (%s, %s)", async (theme, locale, overridden) => {
    const page = await openApp({ theme, locale, withProject: true });
    await openSection(page, "agents", locale);
    await expect.poll(() => listItem(page, "writer").locator(".skill-list-meta").textContent()).toContain(overridden);
    await saveScreenshot(page, `agents-catalog-${theme}-${locale === "en-US" ? "en" : "zh"}`);
    await page.close();
  });

  it("asks before installing over a listed agent", async () => {
    const folder = writerFolder();
    const page = await openApp({ theme: "light", chosenFolder: folder, withProject: true });
    await openSection(page, "agents");
    await listItem(page, "writer").waitFor();
    const installs = recordRequests(page, "POST", "/agents/install/local");
    const directory = agentsPage(page).getByLabel("Agent directory");
    await directory.click();
    await expect.poll(() => directory.inputValue()).toBe(folder);
    await agentsPage(page).locator(".skill-install-form").getByRole("button", { name: "Install Agent" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Replace the installed Agent?" });
    await dialog.waitFor();
    expect(await dialog.locator(".eyebrow").textContent()).toBe("Agents");
    expect(installs).toHaveLength(0);
    await dialog.getByRole("button", { name: "Replace and install" }).click();
    await expect.poll(() => editor(page).inputValue()).toContain("# Writer");
    expect(installs.map((request) => request.postDataJSON())).toEqual([{ scope: "global", source_path: folder, replace: true }]);
    expect(await agentsPage(page).locator(".skill-metadata").textContent()).toContain("Version: 1.2.0");
    await saveScreenshot(page, "agents-detail-light-en");
    await page.close();
  });

  it("saves the general-purpose switch, and puts it back when the request fails", async () => {
    const page = await openApp({});
    await openSection(page, "agents");
    const toggle = agentsPage(page).getByRole("switch", { name: "Enable the default general-purpose subagent" });
    await expect.poll(() => toggle.getAttribute("aria-checked")).toBe("true");
    const saves = recordRequests(page, "PUT", "/application-settings");
    await toggle.click();
    await expect.poll(() => toast(page).textContent()).toBe("Saved");
    expect(await toggle.getAttribute("aria-checked")).toBe("false");
    expect(saves.map((request) => request.postDataJSON())).toEqual([{ enable_general_purpose_subagent: false }]);

    await page.route(
      (url) => url.pathname === "/application-settings",
      (route) => (route.request().method() === "PUT" ? route.abort() : route.fallback()),
    );
    await toggle.click();
    await expect.poll(() => errorLine(page).textContent()).toBe("Failed to fetch");
    expect(await toggle.getAttribute("aria-checked")).toBe("false");
    await page.close();
  });
});
