import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import type { Project } from "../src/foundation/runtime";
import { translate } from "../src/foundation/i18n/translate";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";
import { openFreshConversation, reloadInConversation, switchToConversation } from "./harness/conversations";
import { answerNextDialog } from "./harness/dialogs";
import { holdRequests } from "./harness/requests";
import { saveScreenshot } from "./harness/screenshots";

// The explorer of the resource pane and its context menu, in the production build against the stand-in
// runtime with its recording opener.
const workspace = setUpAppWorkspace("explorer");
let session: BrowserSession;
let api: AppWorkspace["api"];
let root: string;
let project: Project;
let page: Page;

beforeAll(async () => {
  ({ session, api } = workspace);
  root = join(workspace.folders, "Atlas");
  for (const folder of ["docs/sub", "tools", "many", "dots"]) mkdirSync(join(root, folder), { recursive: true });
  const files: Record<string, string> = {
    "docs/a.md": "# A\n",
    "docs/sub/b.md": "# B\n",
    "docs/taken.md": "taken\n",
    "tools/setup.exe": "MZ",
    "notes.md": "# Notes\n",
    "report.docx": "not really a document",
    Makefile: "all:\n",
    "Photo.JPG": "not really a picture",
    "paper.pdf": "%PDF-1.4\n",
    "page.html": "<p>page</p>",
  };
  for (const [path, content] of Object.entries(files)) writeFileSync(join(root, path), content);
  for (let n = 0; n < 450; n += 1) writeFileSync(join(root, "many", `file-${String(n).padStart(3, "0")}.txt`), "");
  for (let n = 0; n < 201; n += 1) writeFileSync(join(root, "dots", `.dot-${String(n).padStart(3, "0")}`), "");
  project = (await api.openProject(root)).project;
  page = await openAppPage(session, { viewport: { width: 1440, height: 900 } });
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: session.url("/") });
  // A fresh page per test: loading it on a busy machine may take longer than finding an element.
  page.setDefaultNavigationTimeout(45_000);
});

const pane = () => page.locator("aside.preview-rail");
const explorer = () => page.locator("#resource-file-explorer");
const rows = () => explorer().locator(".resource-tree-row");
const rowNames = () => rows().locator(".resource-tree-name").allInnerTexts();
const row = (path: string) => explorer().locator(`.resource-tree-row[title="${path}"]`);
const loadMore = () => explorer().locator(".resource-tree-load-more");
const tabNames = () => pane().getByRole("tab").allInnerTexts();
const notice = () => page.locator(".notice");
const menu = () => page.locator(".resource-context-menu");
const renameDialog = () => page.locator(".resource-rename-dialog");
// Folders first, then by the bytes of the name.
const rootNames = ["docs", "dots", "many", "tools", "Makefile", "Photo.JPG", "notes.md", "page.html", "paper.pdf", "report.docx"];

/** Every tree request the page sends from now on, as "path@offset". */
function recordTreeRequests(): string[] {
  const seen: string[] = [];
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (url.pathname.endsWith("/tree")) seen.push(`${url.searchParams.get("path")}@${url.searchParams.get("offset")}`);
  });
  return seen;
}

/** A fresh conversation in a fresh page (so the pane's stores start empty), with the pane open. */
async function openPane(options: { theme?: string; locale?: string } = {}): Promise<string> {
  const id = await openFreshConversation(page, api, project, options);
  await page.locator(".preview-toggle").click();
  await expect.poll(() => pane().getAttribute("class")).toContain("open");
  return id;
}

async function scrollTreeToEnd(): Promise<void> {
  await explorer().locator("nav").evaluate((nav) => (nav.scrollTop = nav.scrollHeight));
}

describe("the explorer", () => {
  it.each([
    ["dark", "en-US", "Load more files"],
    ["light", "zh-CN", "加载更多文件"],
  ])("lists the root collapsed, opens a folder with one request and pages a large folder (%s, %s)", async (theme, locale, moreText) => {
    await openPane({ theme, locale });
    await expect.poll(rowNames).toEqual(rootNames);
    const requests = recordTreeRequests();
    for (let round = 0; round < 2; round += 1) {
      await row("docs").click();
      await expect.poll(rowNames).toContain("a.md");
      await row("docs").click();
      await expect.poll(rowNames).not.toContain("a.md");
    }
    expect(requests).toEqual(["docs@0"]);
    await row("docs").click();
    await row("docs/sub").click();
    await expect.poll(rowNames).toContain("b.md");
    await row("notes.md").click();
    await expect.poll(tabNames).toEqual(["notes.md"]);
    await saveScreenshot(page, `resource-explorer-${theme}-${locale}`);
    await row("docs").click();

    await row("many").click();
    for (const shown of [200, 400]) {
      await expect
        .poll(async () => {
          await scrollTreeToEnd();
          return (await loadMore().count()) === 1 ? loadMore().innerText() : null;
        })
        .toBe(moreText);
      await loadMore().click();
      const last = row(`many/file-${String(shown + (shown === 400 ? 49 : 199)).padStart(3, "0")}.txt`);
      await expect
        .poll(async () => {
          await scrollTreeToEnd();
          return last.count();
        })
        .toBe(1);
    }
    await scrollTreeToEnd();
    expect(await loadMore().count()).toBe(0);
    expect(requests.filter((request) => request.startsWith("many@"))).toEqual(["many@0", "many@200", "many@400"]);
    // Only the rows near the scrolled-to place are in the document.
    expect(await rows().count()).toBeLessThan(120);
  }, 270_000);

  it("shows the load-more button of a folder of dot-files, and the files on request", async () => {
    await openPane();
    await row("dots").click();
    await expect.poll(() => loadMore().count()).toBe(1);
    expect(await rowNames()).toEqual(rootNames);
    await explorer().getByRole("button", { name: "Show hidden files" }).click();
    await expect.poll(rowNames).toContain(".dot-000");
    await explorer().getByRole("button", { name: "Hide hidden files" }).click();
    await expect.poll(rowNames).not.toContain(".dot-000");
  });

  it("reports a failed root load and loads it from the refresh button", async () => {
    await page.route(/\/tree\?path=&offset=0$/, (route) => route.abort());
    try {
      await openPane();
      await expect.poll(() => notice().innerText()).toContain("Failed to fetch");
      expect(await rows().count()).toBe(0);
    } finally {
      await page.unroute(/\/tree\?path=&offset=0$/);
    }
    await explorer().getByRole("button", { name: "Refresh files" }).click();
    await expect.poll(rowNames).toEqual(rootNames);
  });

  it("widens with Shift+ArrowLeft on the resizer", async () => {
    await openPane();
    await row("notes.md").click();
    const resizer = pane().getByRole("separator", { name: "Resize file explorer" });
    const before = Number(await resizer.getAttribute("aria-valuenow"));
    const shownBefore = (await explorer().boundingBox())!.width;
    await resizer.focus();
    await page.keyboard.press("Shift+ArrowLeft");
    await expect.poll(() => resizer.getAttribute("aria-valuenow")).toBe(String(before + 40));
    expect(Math.round((await explorer().boundingBox())!.width - shownBefore)).toBe(40);
  });

  it("hands office and unknown files to the system, asking first about one that could run", async () => {
    await openPane();
    const opened = session.runtime!.openedTargets().length;
    // Two opens in flight together may be answered in either order. The first is let through only once the
    // second has reached the opener, so the test always meets the order other than the clicks'.
    const held = await holdRequests(page, "POST", `/projects/${project.id}/resources/open`);
    try {
      await row("report.docx").click();
      await row("Makefile").click();
      await expect.poll(() => held.length).toBe(2);
      const heldFor = (path: string) => held.find((route) => route.request().postDataJSON().path === path)!;
      const [report, makefile] = ["report.docx", "Makefile"].map((name) => join(project.canonical_path, name));
      await heldFor("Makefile").continue();
      expect((await session.waitForOpened(opened + 1)).slice(opened)).toEqual([makefile]);
      await heldFor("report.docx").continue();
      // Each handed to the system once, in whichever order.
      expect((await session.waitForOpened(opened + 2)).slice(opened).sort()).toEqual([report, makefile].sort());
    } finally {
      await page.unrouteAll({ behavior: "ignoreErrors" });
    }
    await row("tools").click();
    const refused = answerNextDialog(page, false);
    await row("tools/setup.exe").click();
    await expect.poll(() => refused).toEqual(["“setup.exe” can run as a program or script. Open it with the system anyway?"]);
    const accepted = answerNextDialog(page, true);
    await row("tools/setup.exe").click();
    await expect.poll(() => accepted).toHaveLength(1);
    // The runtime never hands a file that could run to the opener: the page shows its folder instead.
    expect((await session.waitForOpened(opened + 3)).at(-1)).toBe(join(project.canonical_path, "tools"));
    await expect.poll(() => notice().innerText()).toContain("“setup.exe” can run as a program or script, so it is shown in the file manager instead of being opened.");
    expect(session.runtime!.openedTargets()).toHaveLength(opened + 3);
    expect(await tabNames()).toEqual([]);
  });

  it("shows what the agent wrote once the run ends", async () => {
    const conversationId = await openPane();
    await api.saveConversationPermissionPreset(conversationId, "full_access");
    await expect.poll(rowNames).toEqual(rootNames);
    await page.locator(".composer-input").fill("!write fresh.md x");
    await page.locator(".composer-input").press("Enter");
    await expect.poll(rowNames).toContain("fresh.md");
    rmSync(join(root, "fresh.md"));
  });

  it("reads a run's stream no more once the run has ended, though the approval's answer came after its end", async () => {
    await openPane();
    const streams: string[] = [];
    page.on("request", (request) => {
      if (/^\/runs\/[^/]+\/events$/.test(new URL(request.url()).pathname)) streams.push(request.url());
    });
    // The decision's answer, which carries the run as it stood then, reaches the page after the run's end.
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    let answered!: () => void;
    const answeredPage = new Promise<void>((resolve) => (answered = resolve));
    await page.route("**/approvals/*/decision", async (route) => {
      const response = await route.fetch();
      await released;
      await route.fulfill({ response });
      answered();
    });
    try {
      await page.locator(".composer-input").fill("!write approved.md x");
      await page.locator(".composer-input").press("Enter");
      await page.locator(".approval-card").getByRole("button", { name: "Approve" }).click();
      await expect.poll(rowNames).toContain("approved.md");
      const runActive = page.locator(".run-timeline .pulse");
      await expect.poll(() => runActive.count()).toBe(0);
      release();
      await answeredPage;
      const opened = streams.length;
      // The stream client opens a closed stream again after 3 s: twice that shows any reader left behind.
      await page.waitForTimeout(7_000);
      expect(streams.slice(opened)).toEqual([]);
      expect(await runActive.count()).toBe(0);
      expect(await page.locator(".composer-btn.send").count()).toBe(1);
    } finally {
      release();
      await page.unroute("**/approvals/*/decision");
      rmSync(join(root, "approved.md"), { force: true });
    }
  });
});

describe("the context menu", () => {
  it.each([
    ["light", "zh-CN"],
    ["dark", "en-US"],
  ])("stays inside the window, closes on Escape and outside, and renames (%s, %s)", async (theme, locale) => {
    await openPane({ theme, locale });
    await expect.poll(rowNames).toEqual(rootNames);
    await row("Photo.JPG").click({ button: "right", position: { x: 10, y: 10 } });
    await expect.poll(() => menu().count()).toBe(1);
    await saveScreenshot(page, `resource-context-menu-${theme}-${locale}`);
    await page.keyboard.press("Escape");
    await expect.poll(() => menu().count()).toBe(0);

    await page.mouse.move(1435, 895);
    await page.evaluate(() => {
      const target = document.querySelector('.resource-tree-row[title="notes.md"]')!;
      target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 1435, clientY: 895 }));
    });
    const box = (await menu().boundingBox())!;
    expect([box.x, box.y]).toEqual([1250, 762]);
    expect(box.x + box.width).toBeLessThanOrEqual(1440);
    expect(box.y + box.height).toBeLessThanOrEqual(900);
    await page.mouse.click(300, 300);
    await expect.poll(() => menu().count()).toBe(0);

    if (locale !== "en-US") {
      await row("docs").click({ button: "right" });
      await menu().getByRole("menuitem", { name: "重命名" }).click();
      expect(await renameDialog().locator("#resource-rename-title").textContent()).toBe("重命名docs");
      await page.locator("#resource-rename-name").fill("papers");
      await saveScreenshot(page, `resource-rename-${theme}-${locale}`);
      await page.keyboard.press("Escape");
      await expect.poll(() => renameDialog().count()).toBe(0);
      return;
    }
    await row("docs").click();
    await row("docs/a.md").click();
    await expect.poll(tabNames).toEqual(["a.md"]);
    await row("docs").click({ button: "right" });
    await menu().getByRole("menuitem", { name: "Rename" }).click();
    await expect.poll(() => page.locator("#resource-rename-name").evaluate((input: HTMLInputElement) => [input.selectionStart, input.selectionEnd])).toEqual([0, 4]);
    await page.locator("#resource-rename-name").fill("papers");
    await saveScreenshot(page, `resource-rename-${theme}-${locale}`);
    await page.keyboard.press("Enter");
    await expect.poll(() => renameDialog().count()).toBe(0);
    await expect.poll(() => pane().locator(".resource-breadcrumb").textContent()).toBe("Atlas/papers/a.md");
    await expect.poll(rowNames).toContain("papers");
    expect(await rowNames()).not.toContain("docs");
    expect(await rowNames()).not.toContain("a.md");
  });

  it("refuses a bad name in the page and shows the runtime's refusal, keeping the dialog on the typed name", async () => {
    await openPane();
    await row("papers").click();
    const renames: string[] = [];
    page.on("request", (request) => {
      if (request.url().endsWith("/resources/rename")) renames.push(request.postData() ?? "");
    });
    const input = page.locator("#resource-rename-name");
    await row("papers/a.md").click({ button: "right" });
    await menu().getByRole("menuitem", { name: "Rename" }).click();
    await input.fill("a/b");
    await page.keyboard.press("Enter");
    await expect.poll(() => notice().innerText()).toContain("A name cannot contain “/” or “\\” and cannot be “.” or “..”.");
    expect(await input.inputValue()).toBe("a/b");
    // The notice sits above the dialog's backdrop: its own button is what a click there reaches, and
    // dismissing it leaves the dialog open.
    const dismiss = notice().getByRole("button", { name: "Dismiss" });
    expect(
      await dismiss.evaluate((button) => {
        const box = button.getBoundingClientRect();
        return document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2) === button;
      }),
    ).toBe(true);
    await saveScreenshot(page, "resource-rename-notice");
    await dismiss.click();
    await expect.poll(() => notice().count()).toBe(0);
    expect(await renameDialog().count()).toBe(1);
    await input.fill("taken.md");
    await page.keyboard.press("Enter");
    await expect.poll(() => notice().innerText()).toContain("papers/taken.md already exists");
    expect(await input.inputValue()).toBe("taken.md");
    await input.fill(" a.md ");
    await page.keyboard.press("Enter");
    await expect.poll(() => renameDialog().count()).toBe(0);
    expect(renames).toHaveLength(1);
  });

  it("copies the full path, reveals a folder and offers recognition only to a model that sees", async () => {
    await openPane();
    await row("notes.md").click({ button: "right" });
    await menu().getByRole("menuitem", { name: "Copy path" }).click();
    await expect.poll(() => menu().count()).toBe(0);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(join(project.canonical_path, "notes.md"));

    const opened = session.runtime!.openedTargets().length;
    await row("papers").click({ button: "right" });
    await menu().getByRole("menuitem", { name: "Open in file explorer" }).click();
    // The file manager shows a revealed entry in the folder that holds it.
    expect((await session.waitForOpened(opened + 1)).at(-1)).toBe(project.canonical_path);

    await row("Photo.JPG").click({ button: "right" });
    const recognize = menu().getByRole("menuitem", { name: "Recognize image" });
    expect(await recognize.isDisabled()).toBe(true);
    expect(await recognize.getAttribute("title")).toBe("This model cannot take images directly. Set Vision input to Supported");
    await page.keyboard.press("Escape");
  });

  it.each([
    ["zh-CN", "删除文件夹「papers」？此操作无法撤销。"],
    ["en-US", 'Delete folder "papers"? This cannot be undone.'],
  ])("deletes a folder only after the question, closing its tabs (%s)", async (locale, prompt) => {
    await openPane({ locale });
    await row("notes.md").click();
    await row("papers").click();
    await row("papers/a.md").click();
    await expect.poll(tabNames).toEqual(["notes.md", "a.md"]);
    const refused = answerNextDialog(page, false);
    await row("papers").click({ button: "right" });
    const openInExplorer = (await menu().getByRole("menuitem").last().boundingBox())!;
    await menu().getByRole("menuitem").nth(2).click();
    await expect.poll(() => refused).toEqual([prompt]);
    // The menu goes with the question: a click where its last item was reaches what lies under it.
    await expect.poll(() => menu().count()).toBe(0);
    const opened = session.runtime!.openedTargets().length;
    await page.mouse.click(openInExplorer.x + openInExplorer.width / 2, openInExplorer.y + openInExplorer.height / 2);
    if (locale !== "en-US") return;
    const accepted = answerNextDialog(page, true);
    await row("papers").click({ button: "right" });
    await menu().getByRole("menuitem", { name: "Delete" }).click();
    await expect.poll(() => accepted).toEqual([prompt]);
    await expect.poll(tabNames).toEqual(["notes.md"]);
    expect(await pane().getByRole("tab", { name: "notes.md" }).getAttribute("aria-selected")).toBe("true");
    await expect.poll(rowNames).not.toContain("papers");
    expect(session.runtime!.openedTargets()).toHaveLength(opened);
  });
});

describe("a name holding bidirectional controls", () => {
  // Laid out as stored, the first reads "reportexe.md" and the second "renamedexe.txt".
  const name = "report\u202Edm\u2067.exe";
  const renamed = "renamed\u202Etxt.exe";
  const shownName = "\u2068report\\u202Edm\\u2067.exe\u2069";
  const shownRenamed = "\u2068renamed\\u202Etxt.exe\u2069";
  const questions = {
    "en-US": {
      open: `“${shownName}” can run as a program or script. Open it with the system anyway?`,
      revealed: `“${shownName}” can run as a program or script, so it is shown in the file manager instead of being opened.`,
      rename: `Rename ${shownName}`,
      delete: `Delete file "${shownRenamed}"? This cannot be undone.`,
    },
    "zh-CN": {
      open: `“${shownName}”可能会作为程序或脚本运行。仍要用系统打开吗？`,
      revealed: `“${shownName}”可能会作为程序或脚本运行，因此已在文件管理器中显示，而不是直接打开。`,
      rename: `重命名${shownName}`,
      delete: `删除文件「${shownRenamed}」？此操作无法撤销。`,
    },
  } as const;

  const shownRow = (shown: string) => rows().filter({ has: page.locator(".resource-tree-name", { hasText: shown }) });

  it.each([
    ["dark", "en-US"],
    ["light", "zh-CN"],
  ] as const)("is asked about with its controls visible when opened with the system, renamed and deleted (%s, %s)", async (theme, locale) => {
    const text = questions[locale];
    const item = (key: "preview.rename" | "preview.delete") => menu().getByRole("menuitem", { name: translate(locale, key) });
    writeFileSync(join(root, name), "MZ");
    try {
      await openPane({ theme, locale });
      // Listed with its controls visible, as the questions name it.
      await expect.poll(rowNames).toContain(shownName);
      const opened = session.runtime!.openedTargets().length;
      const refused = answerNextDialog(page, false);
      await shownRow(shownName).click();
      await expect.poll(() => refused).toEqual([text.open]);
      const accepted = answerNextDialog(page, true);
      await shownRow(shownName).click();
      await expect.poll(() => accepted).toEqual([text.open]);
      await session.waitForOpened(opened + 1);
      await expect.poll(() => notice().innerText()).toContain(text.revealed);
      await saveScreenshot(page, `resource-bidi-name-notice-${theme}-${locale}`);
      await notice().getByRole("button", { name: translate(locale, "chat.dismiss") }).click();

      await shownRow(shownName).click({ button: "right" });
      await item("preview.rename").click();
      expect(await renameDialog().locator("#resource-rename-title").textContent()).toBe(text.rename);
      expect(await page.locator("#resource-rename-name").inputValue()).toBe(name);
      await saveScreenshot(page, `resource-bidi-name-rename-${theme}-${locale}`);
      await page.locator("#resource-rename-name").fill(renamed);
      await page.keyboard.press("Enter");
      await expect.poll(rowNames).toContain(shownRenamed);

      const deleted = answerNextDialog(page, true);
      await shownRow(shownRenamed).click({ button: "right" });
      await item("preview.delete").click();
      await expect.poll(() => deleted).toEqual([text.delete]);
      await expect.poll(rowNames).not.toContain(shownRenamed);
    } finally {
      rmSync(join(root, name), { force: true });
      rmSync(join(root, renamed), { force: true });
    }
  });
});

describe("a change made through another conversation's pane", () => {
  it("is listed in this conversation's explorer when it is shown again", async () => {
    const titles = ["Pane here", "Pane there"];
    const [here, there] = await Promise.all(titles.map(() => api.createConversation(project.id)));
    await Promise.all([api.renameConversation(here!.id, titles[0]!), api.renameConversation(there!.id, titles[1]!)]);
    writeFileSync(join(root, "notes.txt"), "notes\n");
    try {
      await reloadInConversation(page, project, here!.id);
      await expect.poll(() => page.locator(".composer-input").isEnabled()).toBe(true);
      await page.locator(".preview-toggle").click();
      await expect.poll(rowNames).toContain("notes.txt");

      await switchToConversation(page, titles[1]!);
      await page.locator(".preview-toggle").click();
      await expect.poll(rowNames).toContain("notes.txt");
      const accepted = answerNextDialog(page, true);
      await row("notes.txt").click({ button: "right" });
      await menu().getByRole("menuitem", { name: "Delete" }).click();
      await expect.poll(() => accepted).toHaveLength(1);
      await expect.poll(rowNames).not.toContain("notes.txt");

      await switchToConversation(page, titles[0]!);
      await expect.poll(() => pane().getAttribute("class")).toContain("open");
      await expect.poll(rowNames).not.toContain("notes.txt");
      expect(await rowNames()).toContain("Makefile");
    } finally {
      rmSync(join(root, "notes.txt"), { force: true });
    }
  });
});
