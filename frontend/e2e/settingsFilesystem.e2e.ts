import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { createRuntimeClient } from "../src/foundation/runtime";
import { startBrowserSession, type BrowserSession } from "./harness/browserSession";
import { openSettingsSection } from "./harness/settings";

// The permission presets under the runtime's filesystem backend, whose policies carry the agent members.
let session: BrowserSession;
let folders: string;

beforeAll(async () => {
  session = await startBrowserSession({
    site: "app",
    runtime: "app",
    runtimeEnvironment: { [`${productConfig.technicalPrefix}_RUNTIME_EXECUTION_BACKEND`]: "filesystem" },
  });
  const api = createRuntimeClient({ baseUrl: session.runtime!.url, isInShell: () => false, feedbackTarget: () => null });
  folders = mkdtempSync(join(tmpdir(), "qm-e2e-filesystem-"));
  mkdirSync(join(folders, "Atlas"));
  await api.openProject(join(folders, "Atlas"));
});
afterEach(async () => expect(await session.takePolicyViolations()).toEqual([]));
afterAll(async () => {
  await session?.close();
  if (folders) rmSync(folders, { recursive: true, force: true });
});

it("recognises the filesystem backend's presets", async () => {
  const page = await session.openPage("/", { answers: { preview_webview_close_all: null } });
  await openSettingsSection(page, "Tool permissions");
  const checked = page.locator("section.settings-content").getByRole("radio", { checked: true });
  await expect.poll(() => checked.locator(".permission-preset-title").textContent()).toBe("Controlled access");
  await page.locator("section.settings-content").getByRole("radio", { name: /^Full access/ }).click();
  await expect.poll(() => checked.locator(".permission-preset-title").textContent()).toBe("Full access");
  await page.close();
});
