import type { Page, Response } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shellCommands } from "./harness/app";
import { startBrowserSession, type BrowserSession } from "./harness/browserSession";

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowserSession({ site: "app" });
});
afterAll(() => session?.close());

function styleNonceOfHeader(response: Response | null): string | undefined {
  const policy = response?.headers()["content-security-policy"] ?? "";
  const styleSources = policy.split(";").find((directive) => directive.trim().startsWith("style-src")) ?? "";
  return /'nonce-([^']+)'/.exec(styleSources)?.[1];
}

// Browsers hide the nonce attribute once the document is parsed; the property keeps it.
const styleNonceOfDocument = (page: Page) => page.evaluate(() => document.querySelector<HTMLStyleElement>("style[nonce]")?.nonce);

describe("the production build under the shell's policy", () => {
  it("loads without a single policy violation and runs the boot script by its hash", async () => {
    const page = await session.openPage("/");
    await page.waitForLoadState("networkidle");
    expect(await session.takePolicyViolations()).toEqual([]);
    // The boot script paints the placeholder colours; it runs only because its hash is in script-src.
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue("--boot-bg"))).toBe("#111311");
  });

  // Three loads of the whole production page: on a busy machine each can take several seconds.
  it("carries the header's style nonce in the document, a fresh one on every load", async () => {
    const page = await session.openPage("/settings");
    const first = styleNonceOfHeader(await page.reload());
    expect(first).toBeTruthy();
    expect(await styleNonceOfDocument(page)).toBe(first);

    const second = styleNonceOfHeader(await page.reload());
    expect(second).toBeTruthy();
    expect(second).not.toBe(first);
    expect(await styleNonceOfDocument(page)).toBe(second);
    expect(await session.takePolicyViolations()).toEqual([]);
  }, 270_000);
});

describe("modules fetched on first use", () => {
  // The workspace, and with it the folder chooser, needs the runtime.
  let workspace: BrowserSession;
  beforeAll(async () => {
    workspace = await startBrowserSession({ site: "app", runtime: "app" });
  });
  afterAll(() => workspace?.close());

  it("fetches the dialog module at the first folder chooser and not before", async () => {
    const requested: string[] = [];
    const page = await workspace.openPage("/", { answers: { "plugin:dialog|open": null, preview_webview_close_all: null } }, async (page) =>
      page.on("request", (request) => requested.push(new URL(request.url()).pathname)),
    );
    const dialogModule = () => requested.filter((path) => /^\/assets\/dist-js-[\w-]{8}\.js$/.test(path));
    const chooser = page.locator(".rail-tool-open");
    await chooser.waitFor();
    await page.waitForLoadState("networkidle");
    expect(dialogModule()).toEqual([]);

    await chooser.click();
    await expect.poll(async () => (await shellCommands(page)).filter((call) => call.cmd === "plugin:dialog|open").length).toBe(1);
    expect(dialogModule()).toHaveLength(1);
    // The second chooser uses the module already there.
    await chooser.click();
    await expect.poll(async () => (await shellCommands(page)).filter((call) => call.cmd === "plugin:dialog|open").length).toBe(2);
    expect(dialogModule()).toHaveLength(1);
    expect(await workspace.takePolicyViolations()).toEqual([]);
  });
});
