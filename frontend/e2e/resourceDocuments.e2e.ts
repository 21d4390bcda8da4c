import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import type { Dialog, Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import type { Project } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";
import { openFreshConversation, reloadInConversation, switchToConversation } from "./harness/conversations";
import { answerNextDialog } from "./harness/dialogs";
import { recordRequests } from "./harness/requests";
import { saveScreenshot } from "./harness/screenshots";
import { png, twoPagePdf } from "./harness/testFiles";

// File tabs of the production build against the stand-in runtime: rendered, edited and saved texts with
// their encodings and revisions, and the image, PDF and HTML views.
const workspace = setUpAppWorkspace("documents");
let session: BrowserSession;
let api: AppWorkspace["api"];
let root: string;
let project: Project;
let page: Page;

const notes = "# Field notes\n\nSee [the site](https://example.org) for more.\n\n| Day | Count |\n| --- | --- |\n| Mon | 3 |\n\n- [x] counted\n- [ ] checked\n";
// "中文笔记" and a heading, in GB18030's two-byte form.
const gbNotes = Buffer.concat([Buffer.from("# "), Buffer.from([0xd6, 0xd0, 0xce, 0xc4, 0xb1, 0xca, 0xbc, 0xc7]), Buffer.from("\n")]);

beforeAll(async () => {
  ({ session, api } = workspace);
  root = join(workspace.folders, "Atlas");
  for (const folder of ["docs", "tools"]) mkdirSync(join(root, folder), { recursive: true });
  writeFileSync(join(root, "docs", "a.md"), "# A\n");
  writeFileSync(join(root, "tools", "setup.exe"), "MZ");
  writeFileSync(join(root, "notes.md"), notes);
  writeFileSync(join(root, "report.docx"), "not really a document");
  writeFileSync(join(root, "Makefile"), "all:\n");
  writeFileSync(join(root, "Photo.JPG"), png(1600, 900, [70, 130, 180]));
  writeFileSync(join(root, "broken.png"), "not an image");
  writeFileSync(join(root, "paper.pdf"), twoPagePdf());
  writeFileSync(join(root, "page.html"), '<!doctype html><title>Page</title><p>Hello</p><p id="site">loading</p><script type="module" src="./page.js"></script>');
  writeFileSync(
    join(root, "page.js"),
    [
      "const data = await (await fetch('./page-data.json')).json();",
      "const env = await fetch('./.env').then((response) => (response.ok ? response.text().then((text) => `read ${text}`) : `refused ${response.status}`), (failure) => `failed ${failure.name}`);",
      "document.querySelector('#site').textContent = `${data.message} | .env ${env}`;",
    ].join("\n"),
  );
  writeFileSync(join(root, "page-data.json"), JSON.stringify({ message: "data loaded" }));
  writeFileSync(join(root, ".env"), "SECRET_TOKEN=never-shown-2468\n");
  writeFileSync(join(root, "gb.md"), gbNotes);
  writeFileSync(join(root, "odd.txt"), Buffer.from([0x80, 0xff, 0x00, 0x01]));
  writeFileSync(join(root, "memo.md"), "# Memo\n");
  writeFileSync(join(root, "plan.md"), "# Plan\n\nDraft one.\n");
  writeFileSync(join(root, "log.txt"), "first entry\n");
  writeFileSync(join(root, "bounded.md"), `# Report\n\nWords ${"*a".repeat(2001)} end.\n\nThe **end**.\n`);
  writeFileSync(join(root, "recipes.md"), `# Recipes\n\n$$PWD is the shell's folder in a makefile recipe[^make].\n\n${Array.from({ length: 700 }, (_, line) => `- step ${line + 1}`).join("\n")}\n\n## After\n\nThe **end**.\n\n[^make]: Dollar signs doubled in a recipe.\n`);
  project = (await api.openProject(root)).project;
  // A loaded machine takes many seconds to load the production build: loads get time enough.
  page = await openAppPage(session, { viewport: { width: 1440, height: 900 }, prepare: async (page) => page.setDefaultTimeout(60_000) });
});

const pane = () => page.locator("aside.preview-rail");
const tabNames = () => pane().getByRole("tab").allInnerTexts();
const notice = () => page.locator(".notice");
const shown = () => pane().locator(".resource-tab-content:not(.resource-content-hidden)");
const invocations = (cmd: string): Promise<Record<string, unknown>[]> =>
  page.evaluate((name) => (window.__QUILLMERE_E2E__.invocations as { cmd: string; args: Record<string, unknown> }[]).filter((call) => call.cmd === name).map((call) => call.args), cmd);

const referenced = ["notes.md", "gb.md", "odd.txt", "Photo.JPG", "broken.png", "paper.pdf", "page.html", "memo.md", "plan.md", "log.txt"];

/** A fresh conversation whose answer references every file of the test (or the given ones), so each opens
 * from the chat; answers its id. */
async function openConversation(options: { theme?: string; locale?: string } = {}, files = referenced): Promise<string> {
  const id = await openFreshConversation(page, api, project, options);
  await page.locator(".composer-input").fill(`!answer Files: ${files.join(", ")}.`);
  await page.locator(".composer-input").press("Enter");
  await expect.poll(() => page.locator("article.message.assistant .message-meta").count()).toBe(1);
  return id;
}

async function openFile(path: string): Promise<void> {
  // A reference is labelled by what opening it does (in either language), which holds the path as the
  // answer wrote it.
  const label = new RegExp(`^(?:Open|打开) ${path.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);
  await page.locator("article.message.assistant").getByRole("button", { name: label }).click();
  await expect.poll(async () => (await pane().getByRole("tab", { selected: true }).innerText()).trim()).toBe(path.split("/").pop());
}

describe("text tabs", () => {
  it("render markdown, edit it, save it with its revision, and keep unsaved text on a conflict", async () => {
    await openConversation();
    const loaded = page.waitForResponse((response) => response.url().includes("/resources/content?path=notes.md"));
    await openFile("notes.md");
    const revision = ((await (await loaded).json()) as { revision: string }).revision;
    const article = shown().locator("article.resource-markdown");
    await expect.poll(() => article.locator("h1").innerText()).toBe("Field notes");
    expect(await article.locator("table td").allInnerTexts()).toEqual(["Mon", "3"]);
    await saveScreenshot(page, "resource-documents-markdown-dark");

    await article.getByRole("link", { name: "the site" }).click();
    await expect.poll(tabNames).toEqual(["notes.md", "example.org"]);
    await pane().getByRole("tab", { name: "notes.md" }).click();

    await pane().getByRole("button", { name: "Edit source" }).click();
    const editor = pane().getByRole("textbox", { name: "Edit notes.md" });
    const edited = `${notes}More.\n`;
    await editor.fill(edited);
    await expect.poll(() => pane().getByRole("button", { name: "Save file" }).count()).toBe(1);
    await saveScreenshot(page, "resource-documents-editor-dark");
    const put = page.waitForRequest((request) => request.method() === "PUT" && request.url().includes("/resources/content"));
    await editor.press("Control+s");
    expect((await put).postDataJSON()).toEqual({ path: "notes.md", content: edited, expected_revision: revision });
    await expect.poll(() => pane().getByRole("button", { name: "Save file" }).count()).toBe(0);
    expect(readFileSync(join(root, "notes.md"), "utf8")).toBe(edited);

    await editor.pressSequentially("Unsaved. ");
    await pane().getByRole("button", { name: "View rendered content" }).click();
    await expect.poll(() => pane().getByRole("button", { name: "Save file" }).count()).toBe(1);
    const prompts = answerNextDialog(page, false);
    await pane().getByTitle("Close notes.md", { exact: true }).click();
    await expect.poll(() => prompts).toEqual(["Discard unsaved changes to notes.md?"]);
    expect(await tabNames()).toEqual(["notes.md", "example.org"]);

    // Another writer changes the file: the save is refused and nothing is lost on either side.
    writeFileSync(join(root, "notes.md"), "agent text");
    await pane().getByRole("button", { name: "Edit source" }).click();
    await editor.press("Control+s");
    await expect.poll(() => notice().innerText()).toContain("notes.md changed since it was opened; reload it before saving");
    expect(await editor.inputValue()).toBe(`${edited}Unsaved. `);
    expect(await pane().getByRole("button", { name: "Save file" }).count()).toBe(1);
    expect(readFileSync(join(root, "notes.md"), "utf8")).toBe("agent text");
    await saveScreenshot(page, "resource-documents-conflict-dark");
  }, 360_000);

  it.each([
    ["dark", "en-US", "Shown as plain text: a paragraph here holds more than 2,000 formatting marks."],
    ["light", "zh-CN", "以纯文本显示：此处的一个段落含有超过 2,000 个格式标记。"],
  ])("show a block past a bound of what is formatted as it is with its note, the rest formatted (%s, %s)", async (theme, locale, note) => {
    await openConversation({ theme, locale }, ["bounded.md"]);
    await openFile("bounded.md");
    const article = shown().locator("article.resource-markdown");
    await expect.poll(() => article.locator(".markdown-plain-note").allInnerTexts()).toEqual([note]);
    expect(await article.locator("h1").innerText()).toBe("Report");
    expect(await article.locator("strong").innerText()).toBe("end");
    expect(await article.locator(".markdown-plain").innerText()).toMatch(/^Words \*a\*a/);
    await saveScreenshot(page, `resource-documents-plain-block-${theme}-${locale}`);
  });

  it("formats the file after a line that begins with two dollar signs, with its footnotes", async () => {
    await openConversation({}, ["recipes.md"]);
    await openFile("recipes.md");
    const article = shown().locator("article.resource-markdown");
    await expect.poll(() => article.locator("li").count()).toBeGreaterThan(0);
    // Its end, where the view is scrolled: only what is in view is built.
    const scrollToEnd = () =>
      article.evaluate((element) => {
        let box: Element | null = element;
        while (box && box.scrollHeight <= box.clientHeight) box = box.parentElement;
        if (box) box.scrollTop = box.scrollHeight;
      });
    await expect.poll(async () => (await scrollToEnd(), await article.locator("h2").allInnerTexts())).toContain("After");
    expect(await article.locator(".markdown-plain-note").count()).toBe(0);
    expect(await article.locator("strong").innerText()).toBe("end");
    await expect.poll(() => article.locator("section.footnotes li").allInnerTexts()).toEqual([expect.stringContaining("Dollar signs doubled in a recipe.")]);
    await saveScreenshot(page, "resource-documents-dollar-signs-dark");
  });

  it.each([
    ["light", "zh-CN", "此文件使用 gb18030 编码。保存时会保留原编码。", "无法加载此文件"],
    ["dark", "en-US", "This file is gb18030-encoded. Saving keeps the original encoding.", "Unable to load this file"],
  ])("note the file's own encoding, keep it on save, and show a file that is no text (%s, %s)", async (theme, locale, note, unable) => {
    await openConversation({ theme, locale });
    await openFile("gb.md");
    await expect.poll(() => shown().locator(".resource-encoding-note").innerText()).toBe(note);
    expect(await shown().locator("article.resource-markdown h1").innerText()).toBe("中文笔记");
    await saveScreenshot(page, `resource-documents-encoding-${theme}-${locale}`);
    if (locale === "en-US") {
      await pane().getByRole("button", { name: "Edit source" }).click();
      expect(await shown().locator(".resource-encoding-note").count()).toBe(0);
      const editor = pane().getByRole("textbox", { name: "Edit gb.md" });
      await editor.fill(`${await editor.inputValue()}新`);
      await editor.press("Control+s");
      await expect.poll(() => pane().getByRole("button", { name: "Save file" }).count()).toBe(0);
      // "新" is D0 C2 in GB18030.
      expect(readFileSync(join(root, "gb.md"))).toEqual(Buffer.concat([gbNotes, Buffer.from([0xd0, 0xc2])]));
    }
    await openFile("odd.txt");
    await expect.poll(() => shown().locator(".resource-empty strong").innerText()).toBe(unable);
    expect(await shown().locator(".resource-empty-detail").innerText()).toBe("The file is not UTF-8 text; it can only be previewed, not edited");
    await saveScreenshot(page, `resource-documents-unreadable-${theme}-${locale}`);
  }, 360_000);
});

describe("a save that meets a file changed on disk", () => {
  const english = {
    edit: "Edit source",
    save: "Save file",
    editor: (name: string) => `Edit ${name}`,
    overwrite: "Overwrite with my edits",
    reload: "Reload from disk",
    overwritePrompt: (name: string) => `Overwrite ${name} with your edits? The changes made to the file since you opened it will be lost.`,
    reloadPrompt: (name: string) => `Discard unsaved changes to ${name}?`,
  };
  const chinese: typeof english = {
    edit: "编辑源码",
    save: "保存文件",
    editor: (name) => `编辑${name}`,
    overwrite: "用我的修改覆盖",
    reload: "从磁盘重新加载",
    overwritePrompt: (name) => `用你的修改覆盖${name}？自你打开该文件以来它在磁盘上的更改将会丢失。`,
    reloadPrompt: (name) => `放弃对${name}未保存的更改？`,
  };

  it.each([
    ["dark", "en-US", english],
    ["light", "zh-CN", chinese],
  ])("offers overwriting it and reloading it, each after a question, and writes nothing on Cancel (%s, %s)", async (theme, locale, texts) => {
    const name = `conflict-${locale}.md`;
    const onDisk = () => readFileSync(join(root, name), "utf8");
    writeFileSync(join(root, name), "# Original\n");
    await openConversation({ theme, locale }, [name]);
    await openFile(name);
    await expect.poll(() => shown().locator("article.resource-markdown h1").innerText()).toBe("Original");
    await pane().getByRole("button", { name: texts.edit }).click();
    const editor = pane().getByRole("textbox", { name: texts.editor(name) });
    const saveButton = pane().getByRole("button", { name: texts.save });
    const overwrite = notice().getByRole("button", { name: texts.overwrite });
    const reload = notice().getByRole("button", { name: texts.reload });
    const writes = recordRequests(page, "PUT", `/projects/${project.id}/resources/content`);
    const conflicted = `${name} changed since it was opened; reload it before saving`;

    await editor.fill("# Mine\n");
    writeFileSync(join(root, name), "# Theirs\n");
    await editor.press("Control+s");
    await expect.poll(() => notice().locator("span").innerText()).toBe(conflicted);
    await saveScreenshot(page, `resource-documents-conflict-notice-${theme}-${locale}`);

    for (const [button, prompt] of [
      [overwrite, texts.overwritePrompt(name)],
      [reload, texts.reloadPrompt(name)],
    ] as const) {
      const prompts = answerNextDialog(page, false);
      await button.click();
      await expect.poll(() => prompts).toEqual([prompt]);
      expect(await notice().locator("span").innerText()).toBe(conflicted);
    }
    expect(onDisk()).toBe("# Theirs\n");
    expect(await editor.inputValue()).toBe("# Mine\n");
    expect(await saveButton.count()).toBe(1);

    answerNextDialog(page, true);
    await overwrite.click();
    await expect.poll(() => saveButton.count()).toBe(0);
    expect(onDisk()).toBe("# Mine\n");
    expect(await notice().count()).toBe(0);
    expect(await editor.inputValue()).toBe("# Mine\n");

    await editor.fill("# Mine again\n");
    writeFileSync(join(root, name), "# Theirs again\n");
    await editor.press("Control+s");
    await expect.poll(() => notice().locator("span").innerText()).toBe(conflicted);
    answerNextDialog(page, true);
    await reload.click();
    await expect.poll(() => editor.inputValue()).toBe("# Theirs again\n");
    expect(await saveButton.count()).toBe(0);
    expect(await notice().count()).toBe(0);
    expect(onDisk()).toBe("# Theirs again\n");
    // The refused save, the overwrite and the second refused save: nothing else was written.
    expect(writes.map((request) => (request.postDataJSON() as { content: string }).content)).toEqual(["# Mine\n", "# Mine\n", "# Mine again\n"]);
  }, 360_000);
});

describe("the pane's stores", () => {
  it("keep a conversation's unsaved text while twelve others open the pane", async () => {
    const name = "limits.md";
    writeFileSync(join(root, name), "# Limits\n");
    const titles = Array.from({ length: 13 }, (_, n) => `Pane ${n + 1}`);
    const conversations = [];
    for (const title of titles) {
      const conversation = await api.createConversation(project.id);
      await api.renameConversation(conversation.id, title);
      conversations.push(conversation);
    }
    await reloadInConversation(page, project, conversations[0]!.id);
    await expect.poll(() => page.locator(".conversation-title h1").textContent()).toBe(titles[0]);
    const toggle = page.locator(".preview-toggle");
    const row = pane().locator(`.resource-tree-row[title="${name}"]`);

    await toggle.click();
    await row.click();
    await expect.poll(() => shown().locator("article.resource-markdown h1").innerText()).toBe("Limits");
    await pane().getByRole("button", { name: "Edit source" }).click();
    const editor = pane().getByRole("textbox", { name: `Edit ${name}` });
    await editor.fill("# Limits\nnot saved yet\n");

    for (const title of titles.slice(1)) {
      await switchToConversation(page, title);
      await toggle.click();
      await expect.poll(() => row.count()).toBe(1);
    }
    await switchToConversation(page, titles[0]!);
    await expect.poll(tabNames).toEqual([name]);
    expect(await editor.inputValue()).toBe("# Limits\nnot saved yet\n");
    expect(await pane().getByRole("button", { name: "Save file" }).count()).toBe(1);
    expect(readFileSync(join(root, name), "utf8")).toBe("# Limits\n");
  }, 720_000);
});

describe("an edit left in another conversation", () => {
  const english = {
    edit: "Edit source",
    save: "Save file",
    rename: "Rename",
    delete: "Delete",
    createAgain: "Create the file again",
    elsewhere: (name: string) => `Another conversation holds unsaved changes to ${name}. They stay in its tab, and saving them there offers to create the file again.`,
    renamePrompt: (name: string) => `Rename file "${name}"?`,
    deletePrompt: (name: string) => `Delete file "${name}"? This cannot be undone.`,
    createPrompt: (name: string) => `${name} no longer exists. Create it again with your unsaved text?`,
  };
  const chinese: typeof english = {
    edit: "编辑源码",
    save: "保存文件",
    rename: "重命名",
    delete: "删除",
    createAgain: "重新创建文件",
    elsewhere: (name) => `另一个对话中有对 ${name} 未保存的更改。这些更改会留在该对话的标签页中，在那里保存时可以重新创建该文件。`,
    renamePrompt: (name) => `重命名文件「${name}」？`,
    deletePrompt: (name) => `删除文件「${name}」？此操作无法撤销。`,
    createPrompt: (name) => `${name} 已不存在。要用你未保存的文本重新创建它吗？`,
  };

  it.each([
    ["dark", "en-US", english],
    ["light", "zh-CN", chinese],
  ])("is named before another conversation deletes or renames its file, and creates the file again on save (%s, %s)", async (theme, locale, texts) => {
    const name = `kept-${locale}.txt`;
    const onDisk = join(root, name);
    writeFileSync(onDisk, "first\n");
    const [keeper, cleaner] = [`Keeper ${locale}`, `Cleaner ${locale}`];
    const conversations = [];
    for (const title of [keeper, cleaner]) {
      const conversation = await api.createConversation(project.id);
      await api.renameConversation(conversation.id, title);
      conversations.push(conversation);
    }
    await reloadInConversation(page, project, conversations[0]!.id, { theme, locale });
    await expect.poll(() => page.locator(".conversation-title h1").textContent()).toBe(keeper);
    const toggle = page.locator(".preview-toggle");
    const row = pane().locator(`.resource-tree-row[title="${name}"]`);
    const menu = page.locator(".resource-context-menu");
    await toggle.click();
    await row.click();
    await pane().getByRole("button", { name: texts.edit }).click();
    await pane().locator("textarea.resource-editor").fill("mine\n");

    await switchToConversation(page, cleaner);
    await toggle.click();
    const refused = answerNextDialog(page, false);
    await row.click({ button: "right" });
    await menu.getByRole("menuitem", { name: texts.rename }).click();
    await expect.poll(() => refused).toEqual([`${texts.renamePrompt(name)}\n\n${texts.elsewhere(name)}`]);
    await expect.poll(() => menu.count()).toBe(0);
    expect(await page.locator(".resource-rename-dialog").count()).toBe(0);
    const accepted = answerNextDialog(page, true);
    await row.click({ button: "right" });
    await menu.getByRole("menuitem", { name: texts.delete }).click();
    await expect.poll(() => accepted).toEqual([`${texts.deletePrompt(name)}\n\n${texts.elsewhere(name)}`]);
    await expect.poll(() => existsSync(onDisk)).toBe(false);

    await switchToConversation(page, keeper);
    await expect.poll(tabNames).toEqual([name]);
    const editor = pane().locator("textarea.resource-editor");
    expect(await editor.inputValue()).toBe("mine\n");
    await pane().getByRole("button", { name: texts.save }).click();
    await expect.poll(() => notice().locator("span").innerText()).toBe(`${name} does not exist`);
    await saveScreenshot(page, `resource-documents-gone-notice-${theme}-${locale}`);
    const createAgain = notice().getByRole("button", { name: texts.createAgain });
    const declined = answerNextDialog(page, false);
    await createAgain.click();
    await expect.poll(() => declined).toEqual([texts.createPrompt(name)]);
    expect(existsSync(onDisk)).toBe(false);

    const sending = page.waitForRequest((request) => request.method() === "PUT" && new URL(request.url()).pathname.endsWith("/resources/content"));
    answerNextDialog(page, true);
    await createAgain.click();
    expect((await sending).postDataJSON()).toEqual({ path: name, content: "mine\n", expected_revision: null });
    await expect.poll(() => pane().getByRole("button", { name: texts.save }).count()).toBe(0);
    expect(readFileSync(onDisk, "utf8")).toBe("mine\n");
    expect(await notice().count()).toBe(0);
    await expect.poll(() => row.count()).toBe(1);
  }, 240_000);
});

/** Renames a root entry through the explorer's context menu, showing the explorer first. */
async function renameInExplorer(path: string, name: string): Promise<void> {
  const explorerToggle = pane().getByRole("button", { name: "Show file explorer" });
  if ((await explorerToggle.count()) === 1) await explorerToggle.click();
  await pane().locator(`.resource-tree-row[title="${path}"]`).click({ button: "right" });
  await page.locator(".resource-context-menu").getByRole("menuitem", { name: "Rename" }).click();
  await page.locator("#resource-rename-name").fill(name);
  await page.keyboard.press("Enter");
  await expect.poll(() => page.locator(".resource-rename-dialog").count()).toBe(0);
}

describe("images and links of rendered markdown", () => {
  it("load images of the project's preview folder alone, from their blob addresses, and never navigate the page", async () => {
    // Another local service: every request it gets is counted.
    const seen: string[] = [];
    const service = createServer((request, response) => {
      seen.push(request.url ?? "");
      response.writeHead(200, { "content-type": "image/png" }).end(png(4, 4, [200, 0, 0]));
    });
    await new Promise<void>((resolve) => service.listen(0, "127.0.0.1", resolve));
    const { port } = service.address() as AddressInfo;
    const localPreviewRequests: string[] = [];
    const record = (request: { url(): string }) => {
      if (new URL(request.url()).pathname.startsWith("/local-preview/")) localPreviewRequests.push(request.url());
    };
    page.on("request", record);
    try {
      mkdirSync(join(root, "pics"), { recursive: true });
      writeFileSync(join(root, "pics", "dot.png"), png(8, 8, [0, 120, 0]));
      writeFileSync(
        join(root, "pictures.md"),
        [
          "# Pictures",
          "",
          "![beside](pics/dot.png)",
          "",
          `![other port](http://127.0.0.1:${port}/x.png) ![other name](http://localhost:${port}/y.png)`,
          "",
          "![local preview](/local-preview/preview/etc/hostname) ![local file](http://localhost:8767/local-preview/preview/etc/hostname)",
          "",
          "[the site](https://example.org/pictures)",
        ].join("\n"),
      );
      await openConversation({}, ["pictures.md"]);
      await openFile("pictures.md");
      const article = shown().locator("article.resource-markdown");
      const beside = article.locator("img");
      await expect.poll(() => beside.evaluate((image: HTMLImageElement) => image.complete && image.naturalWidth)).toBe(8);
      expect(await beside.evaluate((image: HTMLImageElement) => image.src)).toBe(`${session.runtime!.url}/projects/${project.id}/resources/blob?path=pics%2Fdot.png`);
      expect(await article.locator("img").count()).toBe(1);
      expect(await article.locator("a.resource-markdown-image-link").allInnerTexts()).toEqual(["other port", "other name", "local preview", "local file"]);

      // Modified clicks open nothing and leave the application page where it is.
      await page.evaluate(() => ((window as unknown as { stillHere: boolean }).stillHere = true));
      const link = article.getByRole("link", { name: "the site" });
      const pagesBefore = page.context().pages().length;
      const tabsBefore = await tabNames();
      for (const modifiers of [["Control"], ["Shift"], ["Meta"]] as const) await link.click({ modifiers: [...modifiers] });
      await link.click({ button: "middle" });
      expect(await page.evaluate(() => (window as unknown as { stillHere?: boolean }).stillHere)).toBe(true);
      expect(page.context().pages().length).toBe(pagesBefore);
      expect(await tabNames()).toEqual(tabsBefore);
      await saveScreenshot(page, "resource-documents-markdown-images");
      expect(seen).toEqual([]);
      expect(localPreviewRequests).toEqual([]);
    } finally {
      page.off("request", record);
      await new Promise((resolve) => service.close(resolve));
    }
  });
});

describe("text tabs after the agent's changes", () => {
  it("take the new text of a clean file when the workspace changes, and keep the edits of a dirty one", async () => {
    const conversationId = await openConversation();
    await api.saveConversationPermissionPreset(conversationId, "full_access");
    await openFile("log.txt");
    await pane().getByRole("button", { name: "Edit source" }).click();
    const typed = "first entry\nmy own line\n";
    await pane().getByRole("textbox", { name: "Edit log.txt" }).fill(typed);
    await openFile("plan.md");
    const paragraph = shown().locator("article.resource-markdown p");
    await expect.poll(() => paragraph.innerText()).toBe("Draft one.");

    const reads = recordRequests(page, "GET", `/projects/${project.id}/resources/content`);
    await page.locator(".composer-input").fill("!edit log.txt first => agent's\n!edit plan.md Draft one. => Draft two.");
    await page.locator(".composer-input").press("Enter");
    await expect.poll(() => paragraph.innerText()).toBe("Draft two.");
    // The agent changed log.txt before plan.md.
    expect(readFileSync(join(root, "log.txt"), "utf8")).toBe("agent's entry\n");
    // A refresh asks for every clean text at once: the dirty one was never asked for.
    expect(reads.map((request) => new URL(request.url()).searchParams.get("path"))).not.toContain("log.txt");
    await pane().getByRole("tab", { name: "log.txt" }).click();
    await expect.poll(() => shown().locator("pre.resource-text").innerText()).toBe(typed);
    expect(await pane().getByRole("button", { name: "Save file" }).count()).toBe(1);
  }, 360_000);
});

describe("text tabs after Refresh files", () => {
  it("take the new text of a clean file changed by another program, and keep the edits of a dirty one until its save meets the change", async () => {
    const [clean, dirty] = ["outside.md", "outside.txt"];
    writeFileSync(join(root, clean), "# Before\n");
    writeFileSync(join(root, dirty), "before\n");
    await openConversation({}, [clean, dirty]);
    await openFile(dirty);
    await pane().getByRole("button", { name: "Edit source" }).click();
    await pane().getByRole("textbox", { name: `Edit ${dirty}` }).fill("mine\n");
    await openFile(clean);
    await expect.poll(() => shown().locator("article.resource-markdown h1").innerText()).toBe("Before");

    writeFileSync(join(root, clean), "# After\n");
    writeFileSync(join(root, dirty), "theirs\n");
    await pane().getByRole("button", { name: "Show file explorer" }).click();
    await pane().getByRole("button", { name: "Refresh files" }).click();
    await expect.poll(() => shown().locator("article.resource-markdown h1").innerText()).toBe("After");

    await pane().getByRole("tab", { name: dirty }).click();
    expect(await shown().locator("pre.resource-text").innerText()).toBe("mine\n");
    await pane().getByRole("button", { name: "Save file" }).click();
    await expect.poll(() => notice().locator("span").innerText()).toBe(`${dirty} changed since it was opened; reload it before saving`);
    expect(readFileSync(join(root, dirty), "utf8")).toBe("theirs\n");
  });
});

describe("files the pane cannot show", () => {
  it("open with the system from their view, asking first about one that could run", async () => {
    await openConversation({ theme: "light" });
    await openFile("memo.md");
    await renameInExplorer("memo.md", "memo.docx");
    await expect.poll(tabNames).toEqual(["memo.docx"]);
    const view = shown().locator(".resource-empty");
    await expect.poll(() => view.locator("strong").innerText()).toBe("Open this Office document externally");
    await saveScreenshot(page, "resource-documents-office-light");
    const openButton = view.getByRole("button", { name: "Open externally" });
    const opened = session.runtime!.openedTargets().length;
    const asked: string[] = [];
    const answer = (dialog: Dialog) => {
      asked.push(dialog.message());
      void dialog.accept();
    };
    page.on("dialog", answer);
    await openButton.click();
    expect((await session.waitForOpened(opened + 1)).at(-1)).toBe(join(project.canonical_path, "memo.docx"));
    page.off("dialog", answer);
    expect(asked).toEqual([]);

    await renameInExplorer("memo.docx", "memo.bat");
    await expect.poll(() => view.locator("strong").innerText()).toBe("Preview unavailable for this file type");
    await saveScreenshot(page, "resource-documents-unknown-light");
    const opens = recordRequests(page, "POST", `/projects/${project.id}/resources/open`);
    const refused = answerNextDialog(page, false);
    await openButton.click();
    await expect.poll(() => refused).toEqual(["“memo.bat” can run as a program or script. Open it with the system anyway?"]);
    expect(opens).toEqual([]);
    const accepted = answerNextDialog(page, true);
    await openButton.click();
    await expect.poll(() => accepted).toHaveLength(1);
    // The runtime never hands a file that could run to the opener: the page shows its folder instead.
    expect((await session.waitForOpened(opened + 2)).at(-1)).toBe(project.canonical_path);
    await expect.poll(() => notice().innerText()).toContain("“memo.bat” can run as a program or script, so it is shown in the file manager instead of being opened.");
    // The runtime's refusal (403) is asked once more by the client, which takes it for a stale token.
    expect(new Set(opens.map((request) => request.postData()))).toEqual(new Set(['{"path":"memo.bat"}']));
    expect(session.runtime!.openedTargets()).toHaveLength(opened + 2);
  }, 360_000);
});

describe("media tabs", () => {
  it.each([
    ["dark", "en-US"],
    ["light", "zh-CN"],
  ])("zoom an image, show a broken one, a PDF in its frame and an HTML page natively (%s, %s)", async (theme, locale) => {
    const english = locale === "en-US";
    await openConversation({ theme, locale });
    await openFile("Photo.JPG");
    const badge = shown().locator(".resource-image-zoom-badge");
    const drawn = () => shown().locator(".resource-image-stage img").evaluate((image: HTMLImageElement) => image.width);
    await expect.poll(drawn).toBeGreaterThan(100);
    const fitted = await drawn();
    // The 1600 × 900 photo is drawn smaller than its own size to fit the view, and that is 100%.
    expect(fitted).toBeLessThan(800);
    await expect.poll(() => badge.innerText()).toBe("100%");
    await saveScreenshot(page, `resource-documents-image-${theme}-${locale}`);
    if (english) {
      await pane().getByRole("button", { name: "Zoom in" }).click();
      await expect.poll(() => badge.innerText()).toBe("105%");
      expect(await pane().getByRole("button", { name: "Zoom in" }).getAttribute("title")).toBe("Zoom in (105%)");
      await shown().locator(".resource-image-scroll").hover();
      await page.mouse.wheel(0, -100);
      await expect.poll(() => badge.innerText()).toBe("110%");
      expect(await drawn()).toBeGreaterThan(fitted);
      await saveScreenshot(page, `resource-documents-image-zoomed-${theme}`);
      await pane().getByRole("button", { name: "Fit image to view" }).click();
      await expect.poll(() => badge.innerText()).toBe("100%");
      expect(await pane().getByRole("button", { name: "Fit image to view" }).isDisabled()).toBe(true);

      await openFile("broken.png");
      await expect.poll(() => shown().getByRole("status").innerText()).toContain("Image preview unavailable");
      expect(await shown().getByRole("status").innerText()).toContain("The image file could not be loaded.");
      await saveScreenshot(page, `resource-documents-broken-image-${theme}`);
    }

    await openFile("paper.pdf");
    const frame = shown().locator("iframe.resource-pdf");
    expect(await frame.getAttribute("src")).toBe(`${session.runtime!.url}/projects/${project.id}/resources/blob?path=paper.pdf`);
    expect(await frame.getAttribute("title")).toBe("paper.pdf");
    await saveScreenshot(page, `resource-documents-pdf-${theme}-${locale}`);

    await openFile("page.html");
    const previewUrl = `${session.runtime!.url.replace("127.0.0.1", "localhost")}/projects/${project.id}/resources/preview/page.html`;
    await expect.poll(async () => (await invocations("preview_webview_create")).map((call) => call.url)).toContain(previewUrl);
    if (english) {
      // The address the pane built, loaded as the native preview loads it: the page runs on its project's own
      // site, where its module script and its data load and its .env does not.
      const site = await page.context().newPage();
      try {
        await site.goto(previewUrl);
        expect(new URL(site.url()).hostname).toBe(`p-${project.id}.localhost`);
        await expect.poll(() => site.locator("#site").innerText()).toBe("data loaded | .env refused 404");
      } finally {
        await site.close();
      }

      await pane().getByRole("button", { name: "Edit source" }).click();
      await expect.poll(() => pane().getByRole("textbox", { name: "Edit page.html" }).inputValue()).toContain("<p>Hello</p>");
      await expect.poll(async () => (await invocations("preview_webview_layout")).at(-1)).toMatchObject({ visible: false });
      await saveScreenshot(page, `resource-documents-html-source-${theme}`);
    }
  }, 360_000);
});
