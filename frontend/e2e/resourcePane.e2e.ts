import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { defaultPreviewWidth } from "../src/foundation/preferences/shellLayout";
import type { Project } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";
import { openFreshConversation, type PageOptions } from "./harness/conversations";
import { png } from "./harness/testFiles";
import { invocationsOf, lastPreviewLayout } from "./harness/previews";
import { saveScreenshot } from "./harness/screenshots";

// The resource pane of the production build against the stand-in runtime, with the stand-in shell's
// preview registry answering the preview commands as the shell does.
const workspace = setUpAppWorkspace("pane");
let session: BrowserSession;
let api: AppWorkspace["api"];
let project: Project;
let page: Page;

const defaultWebUrl = "https://example.test/start";

beforeAll(async () => {
  ({ session, api } = workspace);
  const root = join(workspace.folders, "Atlas");
  for (const folder of ["docs", "scripts", "tools"]) mkdirSync(join(root, folder), { recursive: true });
  writeFileSync(join(root, "docs", "guide.md"), "# Guide\n");
  writeFileSync(join(root, "report.docx"), "not really a document");
  writeFileSync(join(root, "scripts", "run.sh"), "#!/bin/sh\necho hi\n");
  writeFileSync(join(root, "tools", "setup.exe"), "MZ");
  project = (await api.openProject(root)).project;
  await api.saveApplicationSettings({ default_web_url: defaultWebUrl });
  page = await openAppPage(session, { viewport: { width: 1440, height: 900 } });
});

/** A fresh conversation, open in a freshly loaded page (so the pane's stores start empty). */
const openConversation = (options: PageOptions = {}) => openFreshConversation(page, api, project, options);

const invocations = (cmd: string) => invocationsOf(page, cmd);
const lastLayout = () => lastPreviewLayout(page);
const previewLabels = () => page.evaluate(() => window.__QUILLMERE_E2E__.previewLabels());
const decodeLabel = (label: unknown) => Buffer.from(String(label).slice("preview-".length), "hex").toString("utf8");
const emit = (event: string, payload: unknown) => page.evaluate(([name, body]) => window.__QUILLMERE_E2E__.emit(name as string, body), [event, payload] as const);

const pane = () => page.locator("aside.preview-rail");
const tabNames = () => pane().getByRole("tab").allInnerTexts();
const notice = () => page.locator(".notice");
const address = () => pane().locator(".resource-web-address");
const shownPreview = () => pane().locator(".resource-tab-content:not(.resource-content-hidden) .resource-native-web");
const shownLabel = () => shownPreview().getAttribute("data-preview-label");

async function openPane(): Promise<void> {
  if ((await pane().getAttribute("class"))?.includes("open")) return;
  await page.locator(".preview-toggle").click();
  await expect.poll(() => pane().getAttribute("class")).toContain("open");
}

/** Opens the pane and a web tab from its add button; answers the new tab's label once created. */
async function addWebTab(): Promise<string> {
  await openPane();
  const before = (await tabNames()).length;
  await pane().locator(".resource-tab-add").click();
  await expect.poll(tabNames).toHaveLength(before + 1);
  return (await shownLabel())!;
}

const rectOf = (label: string) =>
  page.locator(`[data-preview-label="${label}"]`).evaluate((element) => {
    const { x, y, width, height } = element.getBoundingClientRect();
    return { x, y, width, height };
  });

describe("web tabs", () => {
  it.each([
    ["dark", "en-US"],
    ["light", "zh-CN"],
  ])("open at the default address and lay the view over the container (%s, %s)", async (theme, locale) => {
    const conversationId = await openConversation({ theme, locale });
    const label = await addWebTab();
    expect(await tabNames()).toEqual(["example.test"]);
    const [create] = await invocations("preview_webview_create");
    expect(create!.url).toBe(defaultWebUrl);
    expect(decodeLabel(create!.label)).toMatch(new RegExp(`^${project.id}:${conversationId}:web:[0-9a-f-]{36}$`));
    expect(create!.label).toBe(label);
    const rect = await rectOf(label);
    await expect.poll(lastLayout).toMatchObject({ label, ...rect, visible: true, zoom: 1 });
    expect(await address().inputValue()).toBe(defaultWebUrl);
    await saveScreenshot(page, `resource-pane-web-${theme}-${locale}`);
  });

  it("refuses an incomplete address, navigates to a complete one and follows the page", async () => {
    await openConversation();
    const label = await addWebTab();
    await address().fill("example.com");
    await address().press("Enter");
    await expect.poll(() => notice().innerText()).toContain("Enter a complete HTTP or HTTPS address");
    expect(await invocations("preview_webview_navigate")).toEqual([]);

    await address().fill("https://EXAMPLE.org");
    await address().press("Enter");
    await expect.poll(() => invocations("preview_webview_navigate")).toEqual([{ label, url: "https://example.org/" }]);
    expect(await tabNames()).toEqual(["example.org"]);
    expect(await address().inputValue()).toBe("https://example.org");

    await emit("preview-webview-navigation", { label, url: "https://example.org/docs" });
    await expect.poll(() => address().inputValue()).toBe("https://example.org/docs");
    await emit("preview-webview-title", { label, title: "  Docs  " });
    await expect.poll(tabNames).toEqual(["Docs"]);
    expect(await invocations("preview_webview_navigate")).toHaveLength(1);

    // The same request twice, sent in one task of the page: on a busy machine two calls into the page may lie
    // further apart than the 300 ms within which a repeat opens nothing.
    await page.evaluate(([name, body]) => {
      for (let times = 0; times < 2; times += 1) window.__QUILLMERE_E2E__.emit(name, body);
    }, ["preview-webview-open-request", { label, url: "https://example.org/new" }] as const);
    await expect.poll(tabNames).toEqual(["Docs", "example.org"]);
    await new Promise((resolve) => setTimeout(resolve, 350));
    await emit("preview-webview-open-request", { label, url: "https://example.org/new" });
    await expect.poll(tabNames).toEqual(["Docs", "example.org", "example.org"]);

    // A previewed project page asks for another page of its site: the new tab holds the address the page builds.
    const built = `http://localhost:8767/projects/${project.id}/resources/preview/about.html`;
    await emit("preview-webview-open-request", { label, url: built.replace("//localhost", `//p-${project.id}.localhost`) });
    await expect.poll(tabNames).toEqual(["Docs", "example.org", "example.org", "localhost"]);
    expect(await address().inputValue()).toBe(built);
    await expect.poll(async () => (await invocations("preview_webview_create")).map((call) => call.url)).toContain(built);
  });

  it("makes an empty tab for an empty default address, and the search page when the settings cannot be read", async () => {
    await api.saveApplicationSettings({ default_web_url: "" });
    try {
      await openConversation();
      await addWebTab();
      expect(await tabNames()).toEqual(["Web"]);
      expect(await address().inputValue()).toBe("");
      expect(await pane().getByRole("button", { name: "Refresh page" }).isDisabled()).toBe(true);
      expect(await invocations("preview_webview_create")).toEqual([]);
    } finally {
      await api.saveApplicationSettings({ default_web_url: defaultWebUrl });
    }
    await page.route("**/application-settings", (route) => route.abort());
    try {
      await pane().locator(".resource-tab-add").click();
      await expect.poll(() => notice().innerText()).toContain("Failed to fetch");
      await expect.poll(async () => (await invocations("preview_webview_create")).map((call) => call.url)).toEqual(["https://duckduckgo.com/"]);
    } finally {
      await page.unroute("**/application-settings");
    }
  });

  it("zooms, closes tabs to their neighbour and closes the pane with the last tab", async () => {
    await openConversation();
    const first = await addWebTab();
    await pane().getByRole("button", { name: "Zoom in" }).click();
    await expect.poll(lastLayout).toMatchObject({ label: first, zoom: 1.1 });
    const second = await addWebTab();
    const third = await addWebTab();
    await addWebTab();
    // Each close button is reached by its name.
    expect(await pane().getByRole("button", { name: "Close example.test", exact: true }).count()).toBe(4);
    await pane().getByRole("tab").nth(1).click();
    await expect.poll(shownLabel).toBe(second);
    await pane().getByRole("button", { name: "Close example.test", exact: true }).nth(1).click();
    await expect.poll(shownLabel).toBe(third);
    await expect.poll(async () => (await invocations("preview_webview_close")).map((call) => call.label)).toEqual([second]);
    await saveScreenshot(page, "resource-pane-web-tabs-dark");

    // Delete closes the focused tab; the focus goes to the tab that took its place, else the one before it,
    // else, with the pane closed, to the toggle that opens it again.
    const focusedTab = () => pane().getByRole("tab").evaluateAll((tabs) => tabs.indexOf(document.activeElement as HTMLElement));
    await pane().getByRole("tab").nth(1).click();
    await page.keyboard.press("Delete");
    await expect.poll(tabNames).toHaveLength(2);
    expect(await focusedTab()).toBe(1);
    await page.keyboard.press("Delete");
    await expect.poll(tabNames).toHaveLength(1);
    expect(await focusedTab()).toBe(0);
    await page.keyboard.press("Delete");
    await expect.poll(() => pane().getAttribute("class")).not.toContain("open");
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains("preview-toggle"))).toBe(true);
  });

  it("hides the view under the settings, in a closed pane and in a narrow window", async () => {
    await openConversation();
    const label = await addWebTab();
    await expect.poll(lastLayout).toMatchObject({ label, visible: true });
    const epoch = Number((await lastLayout())!.epoch);
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await expect.poll(lastLayout).toMatchObject({ label, visible: false });
    await page.getByRole("button", { name: "Back to app" }).click();
    await expect.poll(lastLayout).toMatchObject({ label, visible: true });
    expect(Number((await lastLayout())!.epoch)).toBeGreaterThan(epoch);

    await page.locator(".preview-toggle").click();
    await expect.poll(lastLayout).toMatchObject({ label, visible: false, x: 0, y: 0, width: 1, height: 1 });
    await page.locator(".preview-toggle").click();
    await expect.poll(lastLayout).toMatchObject({ label, visible: true });
    await page.setViewportSize({ width: 860, height: 900 });
    try {
      await expect.poll(lastLayout).toMatchObject({ label, visible: false, width: 1, height: 1 });
    } finally {
      await page.setViewportSize({ width: 1440, height: 900 });
    }
  });

  it("re-creates a dropped view silently and reports three lost layouts in a row", async () => {
    await openConversation();
    const label = await addWebTab();
    await address().fill("https://example.org/moved");
    await address().press("Enter");
    await expect.poll(() => invocations("preview_webview_navigate")).toHaveLength(1);
    await page.evaluate((name) => window.__QUILLMERE_E2E__.dropPreview(name), label);
    await pane().getByRole("button", { name: "Zoom in" }).click();
    await expect.poll(async () => (await invocations("preview_webview_create")).map((call) => call.url)).toEqual([defaultWebUrl, "https://example.org/moved"]);
    expect(await notice().count()).toBe(0);

    // Three layouts in flight together, all finding the view gone: two re-creations, then the report.
    await page.evaluate((name) => {
      const shell = window.__QUILLMERE_E2E__;
      shell.dropPreview(name);
      shell.hold("preview_webview_layout");
    }, label);
    for (const name of ["Zoom in", "Zoom in", "Zoom out"]) await pane().getByRole("button", { name }).click();
    expect((await invocations("preview_webview_layout")).slice(-3).map((call) => call.zoom)).toEqual([1.2, 1.3, 1.2]);
    await page.evaluate(() => window.__QUILLMERE_E2E__.release("preview_webview_layout"));
    await expect.poll(() => notice().innerText()).toContain("Unable to position the native web preview: Preview webview is no longer available");
  });

  it.each([
    ["en-US", "Unable to start the native web preview: Too many preview webviews are open"],
    ["zh-CN", "无法启动原生网页预览：Too many preview webviews are open"],
  ])("shows a refused create in the box and the notice (%s)", async (locale, text) => {
    await openConversation({ locale, theme: locale === "en-US" ? "light" : "dark" });
    await openPane();
    await page.evaluate(() => window.__QUILLMERE_E2E__.failNext("preview_webview_create", "Too many preview webviews are open"));
    await pane().locator(".resource-tab-add").click();
    await expect.poll(() => notice().innerText()).toContain(text);
    expect(await shownPreview().locator(".resource-empty").innerText()).toContain("Too many preview webviews are open");
    if (locale === "en-US") expect(await shownPreview().locator(".resource-empty strong").innerText()).toBe("Native preview unavailable");
    await saveScreenshot(page, `resource-pane-native-unavailable-${locale}`);
  });

  it("keeps at most 8 live previews over 20 tabs in three conversations", async () => {
    const firstId = await openConversation();
    const titles = ["Live one", "Live two", "Live three"];
    const others = [await api.createConversation(project.id), await api.createConversation(project.id)];
    for (const [index, id] of [firstId, ...others.map((conversation) => conversation.id)].entries()) await api.renameConversation(id, titles[index]!);
    await page.reload();
    await expect.poll(() => page.locator(".composer-input").isEnabled()).toBe(true);
    const selectConversation = async (title: string) => {
      await page.locator(".conversation-select", { has: page.getByText(title, { exact: true }) }).click();
      await expect.poll(() => page.locator(".conversation-title h1").textContent()).toBe(title);
    };
    await selectConversation("Live one");
    const firstLabel = await addWebTab();
    await address().fill("https://example.org/last");
    await address().press("Enter");
    await expect.poll(() => invocations("preview_webview_navigate")).toHaveLength(1);
    for (let n = 1; n < 7; n += 1) await addWebTab();
    for (const [index, title] of ["Live two", "Live three"].entries()) {
      await selectConversation(title);
      await openPane();
      for (let n = 0; n < 7 - index; n += 1) await addWebTab();
    }
    await selectConversation("Live one");
    await openPane();
    await pane().getByRole("tab").first().click();
    await expect.poll(async () => (await invocations("preview_webview_create")).filter((call) => call.label === firstLabel).map((call) => call.url)).toEqual([
      defaultWebUrl,
      "https://example.org/last",
    ]);
    expect((await previewLabels()).length).toBeLessThanOrEqual(8);
    expect(await page.evaluate(() => window.__QUILLMERE_E2E__.mostPreviews)).toBeLessThanOrEqual(8);
    expect(await notice().count()).toBe(0);
  }, 270_000);

  it("shows a refused address in the box and never opens it outside", async () => {
    let opens = 0;
    await page.route("**/external/open", (route) => {
      opens += 1;
      return route.continue();
    });
    await page.route("**/application-settings", (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ default_web_url: "ftp://files.example/readme.txt", web_search_max_calls_per_run: 3, persist_im_bindings: false, enable_general_purpose_subagent: false }) }),
    );
    try {
      await openConversation();
      await addWebTab();
      await expect.poll(() => shownPreview().locator(".resource-empty").innerText()).toContain("Preview pages must use an absolute HTTP or HTTPS URL");
      await pane().getByRole("button", { name: "Open externally" }).click();
      await expect.poll(() => notice().innerText()).toContain("Enter a complete HTTP or HTTPS address");
      expect(opens).toBe(0);
    } finally {
      await page.unroute("**/application-settings");
    }
    await addWebTab();
    await pane().getByRole("button", { name: "Open externally" }).click();
    expect(await session.waitForOpened(1)).toContain(defaultWebUrl);
    expect(opens).toBe(1);
    await page.unroute("**/external/open");
  });
});

describe("the tab strip", () => {
  // Long and short names, capitals, spaces and ideographs, at the pane's default width.
  const names = [
    "quarterly-report-final.md",
    "Meeting Notes Q3 Planning.txt",
    "README.md",
    "季度财务报告草稿第二版说明.md",
    "data_export_2024-06-30.csv",
    "Architecture Overview.md",
    "notes.md",
    "photo-of-whiteboard.png",
  ];
  const characters = (text: string) => [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text)].length;

  beforeAll(() => {
    const folder = join(workspace.folders, "Atlas", "tabs");
    mkdirSync(folder, { recursive: true });
    for (const name of names) writeFileSync(join(folder, name), name.endsWith(".png") ? png(4, 4, [40, 90, 160]) : `${name}\n`);
  });

  const list = () => pane().locator(".resource-tab-list");
  /** How many characters of the `index`th label can be read: all of them, or those before the ellipsis. */
  const charactersShown = (index: number) =>
    pane()
      .locator(".resource-tab-name")
      .nth(index)
      .evaluate((label) => {
        const text = label.firstChild as Text;
        const ends = [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text.data)].map(({ index: start, segment }) => start + segment.length);
        if (label.scrollWidth <= label.clientWidth) return ends.length;
        const context = document.createElement("canvas").getContext("2d")!;
        context.font = getComputedStyle(label).font;
        const room = label.clientWidth - context.measureText("…").width;
        const left = label.getBoundingClientRect().left;
        const range = document.createRange();
        range.setStart(text, 0);
        return ends.filter((end) => {
          range.setEnd(text, end);
          return range.getBoundingClientRect().right - left <= room + 0.5;
        }).length;
      });
  /** The centre of the `index`th label, and the list's visible left and right edges. */
  const labelCentre = (index: number) =>
    pane()
      .locator(".resource-tab-name")
      .nth(index)
      .evaluate((label) => {
        const box = label.getBoundingClientRect();
        const shown = label.closest(".resource-tab-list")!.getBoundingClientRect();
        return { x: box.left + box.width / 2, y: box.top + box.height / 2, left: shown.left, right: shown.right };
      });
  const activeTabInView = () =>
    list().evaluate((element) => {
      const shown = element.getBoundingClientRect();
      const active = element.querySelector(".resource-tab.active")!.getBoundingClientRect();
      return active.left >= shown.left - 0.5 && active.right <= shown.right + 0.5;
    });

  it.each([
    ["dark", "en-US"],
    ["light", "zh-CN"],
  ])("shows ten characters of each of eight names at least, and a click on a label's centre selects its tab (%s, %s)", async (theme, locale) => {
    // The columns as a new user finds them (a narrow window before may have narrowed the pane).
    await openConversation({ theme, locale, stored: { [productConfig.storage.layout]: null } });
    await openPane();
    expect(Math.round((await pane().boundingBox())!.width)).toBe(defaultPreviewWidth);
    const explorer = pane().locator("#resource-file-explorer");
    await explorer.locator('.resource-tree-row[title="tabs"]').click();
    for (const [index, name] of names.entries()) {
      await explorer.locator(`.resource-tree-row[title="tabs/${name}"]`).click();
      await expect.poll(tabNames).toHaveLength(index + 1);
      // The tab just opened is the active one, scrolled into view.
      await expect.poll(activeTabInView).toBe(true);
    }
    expect(await tabNames()).toEqual(names);
    // The last tab is in view at the end; a shadow marks the start, beyond which the others lie.
    expect(await pane().locator(".resource-tab-scroller").getAttribute("class")).toBe("resource-tab-scroller more-before");
    const shown = await Promise.all(names.map((_, index) => charactersShown(index)));
    expect(shown.map((count) => Math.min(count, 10))).toEqual(names.map((name) => Math.min(characters(name), 10)));

    const strip = (await list().boundingBox())!;
    for (const [index, name] of names.entries()) {
      // The wheel over the strip scrolls it until the label is in view.
      for (let turns = 0; ; turns += 1) {
        const { x, left, right } = await labelCentre(index);
        if (x > left && x < right) break;
        expect(turns).toBeLessThan(40);
        const before = await list().evaluate((element) => element.scrollLeft);
        await page.mouse.move(strip.x + strip.width / 2, strip.y + strip.height / 2);
        await page.mouse.wheel(0, x <= left ? -100 : 100);
        await expect.poll(() => list().evaluate((element) => element.scrollLeft)).not.toBe(before);
      }
      const { x, y } = await labelCentre(index);
      const tab = pane().getByRole("tab").nth(index);
      const tabId = await tab.getAttribute("id");
      // What lies at that point is the tab: no scroll bar, no close button, no neighbour.
      expect(await page.evaluate(([pointX, pointY]) => document.elementFromPoint(pointX!, pointY!)?.closest("[role=tab]")?.id, [x, y])).toBe(tabId);
      await page.mouse.click(x, y);
      await expect.poll(() => tab.getAttribute("aria-selected"), { timeout: 10_000 }).toBe("true");
      expect(await pane().getByRole("tab", { selected: true }).innerText()).toBe(name);
      if (index === 3) await saveScreenshot(page, `resource-pane-tabs-${theme}-${locale}`);
    }
  });
});

describe("references from the chat", () => {
  const assistantAnswer = (marker: string) => page.locator("article.message.assistant").filter({ hasText: marker });
  const reference = (name: string) => assistantAnswer("guide").getByRole("button").and(assistantAnswer("guide").getByTitle(`Open ${name}`, { exact: true }));

  it("opens web pages, project files, the system's application and the file manager", async () => {
    await openConversation();
    await page.locator(".composer-input").fill(
      "!answer See https://example.org/a and docs/guide.md, docs/missing.md, report.docx, scripts/run.sh and [the installer](tools/setup.exe).",
    );
    await page.locator(".composer-input").press("Enter");
    await expect.poll(() => assistantAnswer("guide").locator(".message-meta").count()).toBe(1);

    await reference("https://example.org/a").click();
    await expect.poll(tabNames).toEqual(["example.org"]);
    await reference("docs/guide.md").click();
    await expect.poll(tabNames).toEqual(["example.org", "guide.md"]);
    expect(await pane().locator(".resource-breadcrumb").textContent()).toBe("Atlas/docs/guide.md");
    expect(await pane().getAttribute("class")).toContain("explorer-hidden");
    await saveScreenshot(page, "resource-pane-project-file-dark");

    await reference("docs/missing.md").click();
    await expect.poll(() => notice().innerText()).toContain("does not exist");

    const openedBefore = session.runtime!.openedTargets().length;
    await reference("report.docx").click();
    expect((await session.waitForOpened(openedBefore + 1)).at(-1)).toMatch(/report\.docx$/);

    await reference("scripts/run.sh").click();
    await expect.poll(tabNames).toEqual(["example.org", "guide.md", "run.sh"]);
    const prompts: string[] = [];
    page.once("dialog", (dialog) => {
      prompts.push(dialog.message());
      void dialog.dismiss();
    });
    let opens = 0;
    await page.route("**/resources/open", (route) => {
      opens += 1;
      return route.continue();
    });
    await pane().getByRole("button", { name: "Open externally" }).click();
    await expect.poll(() => prompts).toEqual(["“run.sh” can run as a program or script. Open it with the system anyway?"]);

    await reference("tools/setup.exe").click();
    await expect.poll(() => notice().innerText()).toContain("“setup.exe” can run as a program or script, so it is shown in the file manager instead of being opened.");
    expect((await session.waitForOpened(openedBefore + 2)).at(-1)).toMatch(/tools$/);
    expect(opens).toBe(0);
    await page.unroute("**/resources/open");
  });
});

describe("attachments from the chat", () => {
  it.each([
    ["dark", "en-US", "Chat attachment"],
    ["light", "zh-CN", "聊天附件"],
  ])("an image clicked in its message opens in a tab of the pane (%s, %s)", async (theme, locale, origin) => {
    const conversationId = await openConversation({ theme, locale });
    const photo = await api.uploadImageAttachment(conversationId, new File([new Uint8Array(png(320, 200, [200, 120, 40]))], "photo.png", { type: "image/png" }));
    await api.send(conversationId, "The photo", [], [photo.id]);
    const preview = page.locator(".message.user .message-image-attachment");
    await expect.poll(() => preview.locator("img").evaluate((image: HTMLImageElement) => image.naturalWidth)).toBe(320);
    await preview.click();
    await expect.poll(() => pane().getAttribute("class")).toContain("open");
    expect(await tabNames()).toEqual(["photo.png"]);
    expect(await pane().locator(".resource-breadcrumb").textContent()).toBe(`${origin}/photo.png`);
    expect(await pane().getByRole("tab").getAttribute("aria-selected")).toBe("true");
    await saveScreenshot(page, `resource-pane-attachment-${theme}-${locale}`);
  });
});
