import { expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace } from "./harness/appWorkspace";
import { openSettingsSection } from "./harness/settings";

// The permission presets under the runtime's filesystem backend, whose policies carry the agent members.
const workspace = setUpAppWorkspace("filesystem", {
  runtimeEnvironment: { [`${productConfig.technicalPrefix}_RUNTIME_EXECUTION_BACKEND`]: "filesystem" },
  projects: ["Atlas"],
});

it("recognises the filesystem backend's presets", async () => {
  const page = await openAppPage(workspace.session);
  await openSettingsSection(page, "Tool permissions");
  const checked = page.locator("section.settings-content").getByRole("radio", { checked: true });
  await expect.poll(() => checked.locator(".permission-preset-title").textContent()).toBe("Controlled access");
  await page.locator("section.settings-content").getByRole("radio", { name: /^Full access/ }).click();
  await expect.poll(() => checked.locator(".permission-preset-title").textContent()).toBe("Full access");
  await page.close();
});
