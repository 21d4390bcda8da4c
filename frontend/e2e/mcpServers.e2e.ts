import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { zhCN } from "../src/foundation/i18n/messages/zh-CN";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";
import { buildBinary } from "./harness/processes";
import { openProjectFolder } from "./harness/projects";
import { recordRequests } from "./harness/requests";
import { saveScreenshot as saveShot } from "./harness/screenshots";
import { openSettingsSection } from "./harness/settings";

// The production build against the stand-in runtime, which tests trusted stdio servers by starting
// them. The tests run in order on one runtime; each removes the servers it added.
const workspace = setUpAppWorkspace("mcp");
let session: BrowserSession;
let api: AppWorkspace["api"];
let folder: string;
const fakeServer = buildBinary("fake_mcp_server");

beforeAll(() => {
  ({ session, api, folders: folder } = workspace);
});
afterEach(async () => {
  for (const server of (await api.mcpServers()).servers) await api.deleteMcpServer(server.scope, server.server_id);
});

interface AppOptions {
  locale?: "en-US" | "zh-CN";
  theme?: "dark" | "light";
  chosenFile?: string | null;
}

async function openMcp({ locale = "en-US", theme = "dark", chosenFile = null }: AppOptions = {}) {
  const page = await openAppPage(session, {
    viewport: { width: 1280, height: 900 },
    answers: { "plugin:dialog|open": chosenFile },
    stored: { [productConfig.storage.locale]: locale, [productConfig.storage.theme]: theme },
  });
  const texts = locale === "zh-CN" ? zhCN : null;
  await openSettingsSection(page, texts?.["settings.mcp"] ?? "MCP servers", texts?.["workspace.settings"] ?? "Settings");
  await mcp(page).waitFor();
  return page;
}

const mcp = (page: Page) => page.locator("section.mcp-settings-page");
const detail = (page: Page) => mcp(page).locator(".mcp-detail");
const listItem = (page: Page, name: string) => mcp(page).locator(".mcp-list-item").filter({ has: page.locator(".mcp-list-name", { hasText: name }) });
const toast = (page: Page) => page.locator(".settings-action-feedback");
const alert = (page: Page) => mcp(page).getByRole("alert");
const field = (page: Page, label: string) => detail(page).getByLabel(label, { exact: true });
const button = (scope: Page | Locator, name: string) => scope.getByRole("button", { name, exact: true });

async function saveScreenshot(page: Page, name: string) {
  await page.evaluate(() => document.fonts.ready);
  await saveShot(page, name);
}

/** Saves a trusted, enabled global stdio server of the test's MCP server behind the page's back. */
const saveFakeServer = (id: string, reuseScope: "conversation" | "project" = "conversation", env: Record<string, string> = {}) =>
  api.saveMcpServer({
    scope: "global", server_id: id, transport: "stdio", command: fakeServer, args: [], env, headers: {},
    enabled: true, trusted: true, reuse_scope: reuseScope, tool_allowlist: [], tool_denylist: [], replace: false, replace_env: false, replace_headers: false,
  });

/** Fills the add view's form with a custom stdio command and saves it. */
async function addStdio(page: Page, id: string, { trusted = true, env = [] as [string, string][] } = {}) {
  await field(page, "Server ID").fill(id);
  await field(page, "Command source").selectOption("custom");
  await field(page, "Command").fill(fakeServer);
  for (const [key, value] of env) {
    await button(detail(page), "Add environment variable").click();
    await detail(page).locator(".mcp-mapping-row").last().getByLabel("Name", { exact: true }).fill(key);
    await detail(page).locator(".mcp-mapping-row").last().getByLabel("Value", { exact: true }).fill(value);
  }
  if (!trusted) await field(page, "Trusted to connect").uncheck();
  await button(detail(page), "Save server").click();
  await detail(page).locator(".mcp-detail-heading h2", { hasText: id }).waitFor();
}

describe("the MCP servers page", () => {
  it("adds a trusted stdio server, tests it, refreshes its catalog and marks it stale after a change", async () => {
    const page = await openMcp();
    await expect.poll(() => mcp(page).locator(".mcp-empty").textContent()).toBe("No MCP servers found in this scope.");
    await saveScreenshot(page, "mcp-add-dark-en");
    await addStdio(page, "fake");
    await expect.poll(() => toast(page).textContent()).toBe("Saved");
    expect(await listItem(page, "fake").locator(".mcp-list-meta > span").allTextContents()).toEqual(["stdio", "manual", "Enabled", "trusted"]);

    await button(detail(page), "Test connection").click();
    const catalogTab = detail(page).getByRole("tab", { name: "MCP capability catalog (3)" });
    await catalogTab.waitFor();
    await expect.poll(() => toast(page).textContent()).toBe("Action completed");
    await catalogTab.click();
    const discovery = detail(page).locator("section.mcp-discovery");
    expect(await discovery.locator(".mcp-discovery-heading strong").textContent()).toBe("Connection test result");
    expect(await discovery.locator(".mcp-discovery-date").textContent()).toBe("Not persisted");
    const columns = discovery.locator(".mcp-discovery-column");
    expect(await columns.locator("h3").allTextContents()).toEqual(["Tools (2)", "Prompts (1)", "Resources (0)"]);
    expect(await columns.nth(0).locator("li strong").allTextContents()).toEqual(["greeting", "folder"]);
    expect(await columns.nth(1).locator("li strong").allTextContents()).toEqual(["summarise"]);
    expect(await columns.nth(2).textContent()).toContain("None discovered.");
    await saveScreenshot(page, "mcp-catalog-test-dark-en");

    await button(discovery, "Refresh capability catalog").click();
    await expect.poll(() => discovery.locator(".mcp-discovery-heading strong").textContent()).toBe("Catalog available");
    const today = new Intl.DateTimeFormat("en-US").format(new Date());
    expect(await discovery.locator(".mcp-discovery-date").textContent()).toBe(`Discovered ${today}`);

    await detail(page).getByRole("tab", { name: "Basic configuration" }).click();
    await field(page, "Allowed tools (allowlist)").fill("greeting");
    await button(detail(page), "Save server").click();
    await expect.poll(() => button(detail(page), "Save server").isEnabled()).toBe(true);
    await detail(page).getByRole("tab", { name: /MCP capability catalog/ }).click();
    await expect.poll(() => discovery.locator(".mcp-discovery-heading strong").textContent()).toBe("Catalog is stale");
    expect(await discovery.getAttribute("class")).toBe("mcp-discovery stale");
    await saveScreenshot(page, "mcp-catalog-stale-dark-en");
    await page.close();

    const light = await openMcp({ theme: "light" });
    await listItem(light, "fake").click();
    await expect.poll(() => button(detail(light), "Save server").isEnabled()).toBe(true);
    await saveScreenshot(light, "mcp-edit-light-en");
    await light.setViewportSize({ width: 680, height: 900 });
    const catalog = (await mcp(light).locator(".mcp-catalog").boundingBox())!;
    expect(catalog.height).toBeLessThanOrEqual(260);
    expect((await detail(light).boundingBox())!.y).toBeGreaterThanOrEqual(catalog.y + catalog.height);
    await saveScreenshot(light, "mcp-narrow-light-en");
    await light.close();
  });

  it("shows the runtime's refusals: an untrusted test, an npm install, a remote test and the open-file guard", async () => {
    const page = await openMcp();
    await addStdio(page, "untrusted", { trusted: false });
    await button(detail(page), "Test connection").click();
    await expect.poll(() => alert(page).textContent()).toBe("Mark the server as trusted before testing it: a test starts its command.");

    await button(mcp(page), "Add MCP server").click();
    const installs = recordRequests(page, "POST", "/mcp/servers/install-npm-global");
    // The browser applies the id's pattern (it ignores one that does not compile).
    const patternMismatch = () => field(page, "Server ID").evaluate((input: HTMLInputElement) => input.validity.patternMismatch);
    await field(page, "Server ID").fill("bad id");
    expect(await patternMismatch()).toBe(true);
    await field(page, "Server ID").fill("fs");
    expect(await patternMismatch()).toBe(false);
    await field(page, "Command source").selectOption("npm_global");
    await field(page, "npm package").fill("@modelcontextprotocol/server-filesystem");
    await button(detail(page), "Save server").click();
    await expect.poll(() => alert(page).textContent()).toBe(
      "This runtime does not install npm packages. Install @modelcontextprotocol/server-filesystem yourself, then add its command as a local server.",
    );
    expect(JSON.parse(installs[0]!.postData()!)).toMatchObject({ package_name: "@modelcontextprotocol/server-filesystem", server: { command: "npm-global-pending" } });
    expect(JSON.parse(installs[0]!.postData()!)).not.toHaveProperty("command");

    await field(page, "Command source").selectOption("npx");
    const connectionReads: string[] = [];
    page.on("request", (request) => request.url().includes("/connections") && connectionReads.push(request.url()));
    await field(page, "Server ID").fill("remote");
    await field(page, "Transport").selectOption("sse");
    await field(page, "Server URL").fill("https://mcp.example.com/sse");
    await button(detail(page), "Save server").click();
    await detail(page).locator(".mcp-detail-heading h2", { hasText: "remote" }).waitFor();
    expect(await detail(page).locator("section.mcp-connections").count()).toBe(0);
    await button(detail(page), "Test connection").click();
    await expect.poll(() => alert(page).textContent()).toBe("This runtime does not connect to remote MCP servers, so it cannot reach https://mcp.example.com/sse.");
    expect(connectionReads).toEqual([]);

    await listItem(page, "untrusted").click();
    const open = button(detail(page), "Open configuration file externally");
    await expect.poll(() => open.isEnabled()).toBe(true);
    await open.click();
    expect((await session.waitForOpened(1)).at(-1)).toMatch(/mcp-configs\/global-[0-9a-f]+\.json$/);
    await field(page, "Arguments (one per line; no separator needed)").fill("--changed");
    expect(await open.isDisabled()).toBe(true);
    expect(await open.getAttribute("title")).toBe("Save or discard the current form or JSON changes first");
    await saveScreenshot(page, "mcp-refusal-dark-en");
    await page.close();
  });

  it("keeps Save disabled while the stored values cannot be read, and saves anew after the server went away", async () => {
    await saveFakeServer("fake", "conversation", { TOKEN: "kept" });
    const page = await openMcp();
    const saves = recordRequests(page, "POST", "/mcp/servers");
    await page.route(`${session.runtime!.url}/mcp/servers/global/fake/settings*`, (route) => route.abort());
    await listItem(page, "fake").click();
    await expect.poll(() => alert(page).textContent()).toBe("Failed to fetch");
    expect(await button(detail(page), "Save server").isDisabled()).toBe(true);
    await field(page, "Command").press("Enter");
    await page.unroute(`${session.runtime!.url}/mcp/servers/global/fake/settings*`);
    expect(saves).toEqual([]);
    await listItem(page, "fake").click();
    await expect.poll(() => button(detail(page), "Save server").isEnabled()).toBe(true);
    expect(await detail(page).locator(".mcp-mapping-row input").nth(1).inputValue()).toBe("***");

    await api.deleteMcpServer("global", "fake");
    await button(mcp(page), "Refresh MCP servers").click();
    await expect.poll(() => detail(page).locator(".mcp-detail-heading h2").textContent()).toBe("Add an MCP server to Global");
    expect(await field(page, "Server ID").inputValue()).toBe("");
    await addStdio(page, "fake");
    expect(JSON.parse(saves[0]!.postData()!)).toMatchObject({ replace: false, replace_env: false });
    await page.close();
  });

  it("keeps an environment value's blank, masks it, reveals it and keeps it over a masked save", async () => {
    const page = await openMcp();
    const saves = recordRequests(page, "POST", "/mcp/servers");
    await addStdio(page, "fake", { env: [["TOKEN", " s3cret"]] });
    expect(JSON.parse(saves[0]!.postData()!).env).toEqual({ TOKEN: " s3cret" });
    const value = detail(page).locator(".mcp-mapping-row").getByLabel("Value", { exact: true });
    await expect.poll(() => value.inputValue()).toBe("***");
    const reveals = recordRequests(page, "GET", "/mcp/servers/global/fake/settings");
    await detail(page).locator(".mcp-mapping-field").getByRole("button", { name: "Show", exact: true }).click();
    await expect.poll(() => value.inputValue()).toBe(" s3cret");
    expect(new URL(reveals[0]!.url()).searchParams.get("reveal_sensitive")).toBe("true");
    expect(await reveals[0]!.headerValue(productConfig.runtime.writeTokenHeader)).not.toBeNull();
    await saveScreenshot(page, "mcp-values-revealed-dark-en");

    await detail(page).locator(".mcp-mapping-field").getByRole("button", { name: "Hide", exact: true }).click();
    await expect.poll(() => value.inputValue()).toBe("***");
    await field(page, "Enabled for future explicit Run selection").uncheck();
    await button(detail(page), "Save server").click();
    await expect.poll(() => saves.length).toBe(2);
    expect(JSON.parse(saves[1]!.postData()!).env).toEqual({ TOKEN: "***" });
    await expect.poll(async () => (await api.mcpServerSettings("global", "fake", null, true)).env).toEqual({ TOKEN: " s3cret" });
    await page.close();
  });

  it("imports only objects, from a template or a chosen file, in both languages", async () => {
    const file = join(folder, "servers.json");
    writeFileSync(file, '{\n  "mcpServers": {\n    "from-file": {"type": "stdio", "command": "x"}\n  }\n}\n');
    const page = await openMcp({ chosenFile: file });
    const imports = recordRequests(page, "POST", "/mcp/servers/import-document");
    await detail(page).getByRole("tab", { name: "Import JSON" }).click();
    const text = detail(page).locator("textarea.mcp-import-textarea");
    await text.fill("[1]");
    await button(detail(page), "Save servers").click();
    await expect.poll(() => alert(page).textContent()).toBe("MCP JSON must be an object containing mcpServers.");
    expect(imports).toEqual([]);

    await button(detail(page), "stdio").click();
    expect(JSON.parse(await text.inputValue()).mcpServers).toHaveProperty("local-server");
    await saveScreenshot(page, "mcp-import-dark-en");
    await button(detail(page), "Save servers").click();
    await listItem(page, "local-server").waitFor();
    expect(await text.inputValue()).toBe("");
    expect(await detail(page).locator("input.mcp-import-path").inputValue()).toBe("");

    await button(detail(page), "Choose JSON file").click();
    await expect.poll(() => text.inputValue()).toContain('"from-file"');
    expect(await detail(page).locator("input.mcp-import-path").inputValue()).toBe(file);
    await page.close();

    const chinese = await openMcp({ locale: "zh-CN", theme: "light" });
    await detail(chinese).getByRole("tab", { name: zhCN["mcp.importJson"] }).click();
    await detail(chinese).locator("textarea.mcp-import-textarea").fill("[]");
    await button(detail(chinese), zhCN["mcp.saveServers"]).click();
    await expect.poll(() => alert(chinese).textContent()).toBe("MCP JSON 必须是包含 mcpServers 的对象。");
    await saveScreenshot(chinese, "mcp-import-light-zh");
    await listItem(chinese, "local-server").click();
    await expect.poll(() => button(detail(chinese), zhCN["mcp.saveServer"]).isEnabled()).toBe(true);
    await saveScreenshot(chinese, "mcp-edit-light-zh");
    await chinese.close();
  });

  it("shows the connections that runs keep, closes an active one after its run and an idle one at once, and closes all", async () => {
    await saveFakeServer("fake");
    await saveFakeServer("shared", "project");
    const project = await openProjectFolder(api, folder, "Atlas");
    // One chat's run holds "fake" while it waits for the approval of its write; another chat's runs have
    // ended, leaving its own process of "fake" and the project's process of "shared" idle. The runtime
    // titles a chat "New chat" until it is renamed.
    const waiting = await api.createConversation(project.id);
    const held = await api.send(waiting.id, "!mcp fake greeting\n!write notes.md held");
    const finished = await api.renameConversation((await api.createConversation(project.id)).id, "Release notes");
    await api.send(finished.id, "!mcp fake greeting\n!mcp shared greeting");
    const states = async (id: string) => (await api.mcpServerConnections("global", id)).map((connection) => connection.state).sort();
    await expect.poll(() => states("fake")).toEqual(["active", "idle"]);
    await expect.poll(() => states("shared")).toEqual(["idle"]);

    const connectionTexts = (page: Page) =>
      detail(page)
        .locator(".mcp-connection-info")
        .evaluateAll((items) => items.map((item) => [...item.children].map((part) => part.textContent)).sort());
    let page!: Page;
    for (const [theme, locale] of [["light", "zh-CN"], ["dark", "en-US"]] as const) {
      await page?.close();
      page = await openMcp({ theme, locale });
      await listItem(page, "fake").click();
      await expect.poll(() => connectionTexts(page)).toEqual(
        locale === "zh-CN"
          ? [["New chat · Atlas", "活跃 · 正常", "活跃运行：1 · 调用：0"], ["Release notes · Atlas", "空闲 · 正常", "活跃运行：0 · 调用：0"]]
          : [["New chat · Atlas", "Active · Healthy", "Active Runs: 1 · Calls: 0"], ["Release notes · Atlas", "Idle · Healthy", "Active Runs: 0 · Calls: 0"]],
      );
      await saveScreenshot(page, `mcp-connections-${theme}-${locale === "zh-CN" ? "zh" : "en"}`);
    }

    const panel = detail(page).locator("section.mcp-connections");
    const connection = (owner: string) => panel.locator(".mcp-connection-list li").filter({ has: page.locator("strong", { hasText: owner }) });
    const heading = () => panel.locator(".mcp-connections-heading strong").textContent();
    await expect.poll(heading).toBe("2 connections");
    expect(await panel.locator(".mcp-connections-help").textContent()).toBe(
      "Shows MCP processes owned by chats or shared by a project. Closing stops new Runs from using a process; it exits after in-flight work finishes.",
    );
    // The panel shows over every tab of a stdio server.
    await detail(page).getByRole("tab", { name: /MCP capability catalog/ }).click();
    expect(await panel.count()).toBe(1);

    await button(connection("New chat"), "Close this connection").click();
    await expect.poll(() => connection("New chat").locator("span").textContent()).toBe("Closing after active Runs finish · Healthy");
    expect(await button(connection("New chat"), "Close this connection").isDisabled()).toBe(true);
    await saveScreenshot(page, "mcp-connections-draining-dark-en");
    await button(connection("Release notes"), "Close this connection").click();
    await expect.poll(() => connection("Release notes").count()).toBe(0);
    expect(await heading()).toBe("1 connections");

    // The draining process ends with the last run that held it.
    await api.cancel(held.run.id);
    await expect
      .poll(async () => {
        await button(panel, "Refresh connection status").click();
        return panel.locator(".mcp-connections-empty").count();
      })
      .toBe(1);
    expect(await button(panel, "Close all").isDisabled()).toBe(true);

    await listItem(page, "shared").click();
    await expect.poll(() => connectionTexts(page)).toEqual([["Shared by project: Atlas", "Idle · Healthy", "Active Runs: 0 · Calls: 0"]]);
    await detail(page).getByRole("tab", { name: "Basic configuration" }).click();
    expect(await field(page, "stdio process reuse scope").inputValue()).toBe("project");
    await saveScreenshot(page, "mcp-connections-shared-dark-en");
    await button(panel, "Close all").click();
    await expect.poll(() => panel.locator(".mcp-connections-empty").textContent()).toBe("There are no persistent connections right now.");
    expect(await heading()).toBe("0 connections");
    expect(await api.mcpServerConnections("global", "shared")).toEqual([]);
    await saveScreenshot(page, "mcp-connections-closed-dark-en");
    await page.close();
  }, 270_000);
});
