import type { Page } from "playwright-core";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { setUpAppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";

const workspace = setUpAppWorkspace("dialogs", { site: "fixture" });
let session: BrowserSession;
let page: Page;
beforeAll(async () => {
  ({ session } = workspace);
  page = await session.openPage("/");
});
beforeEach(async () => {
  await page.goto(session.url("/"));
});

const focused = () =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    return active?.getAttribute("aria-label") ?? active?.textContent ?? active?.tagName;
  });

describe("the dialog frame", () => {
  it("holds Tab and Shift+Tab inside, closes on Escape and gives the focus back", async () => {
    const opener = page.locator('[data-open="frame"]');
    await opener.focus();
    await opener.press("Enter");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("dialog");

    const order: (string | undefined)[] = [];
    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      order.push(await focused());
    }
    expect(order).toEqual(["Name", "Last", "Name", "Last", "Name"]);

    await page.keyboard.press("Escape");
    expect(await page.locator('[role="dialog"]').count()).toBe(0);
    expect(await focused()).toBe("frame");
  });

  it("ignores a click on the dimmed backdrop", async () => {
    await page.locator('[data-open="frame"]').click();
    await page.locator(".modal-backdrop").click({ position: { x: 5, y: 5 } });
    expect(await page.locator('[role="dialog"]').count()).toBe(1);
  });
});

describe("the language", () => {
  it("changes the texts at once when it is switched, and is remembered", async () => {
    const sample = page.getByTestId("sample-text");
    expect(await sample.textContent()).toBe("Starting the Runtime");
    await page.getByRole("button", { name: "简体中文" }).click();
    expect(await sample.textContent()).toBe("正在启动运行时");
    await page.reload();
    expect(await sample.textContent()).toBe("正在启动运行时");
    await page.getByRole("button", { name: "English" }).click();
    expect(await sample.textContent()).toBe("Starting the Runtime");
  });
});

interface ConfirmationTexts {
  eyebrow: string;
  heading: string;
  paragraphs: string[];
  buttons: [string, string];
  busy: string;
}

const confirmations: [string, "en-US" | "zh-CN", ConfirmationTexts][] = [
  [
    "delete-conversation",
    "en-US",
    {
      eyebrow: "CHATS",
      heading: "Delete chat?",
      paragraphs: ["Quarterly plan and its local chat history will be permanently removed."],
      buttons: ["Cancel", "Delete"],
      busy: "Deleting...",
    },
  ],
  [
    "delete-conversation",
    "zh-CN",
    {
      eyebrow: "聊天",
      heading: "删除聊天？",
      paragraphs: ["Quarterly plan及其本地聊天历史将被永久删除。"],
      buttons: ["取消", "删除"],
      busy: "正在删除...",
    },
  ],
  [
    "delete-project",
    "en-US",
    {
      eyebrow: "PROJECTS",
      heading: "Delete project data?",
      paragraphs: [
        "Atlas and all Quillmere chats, runs, approvals, artifacts, and runtime history for this project will be permanently removed.",
        "The local source folder will not be changed.",
      ],
      buttons: ["Cancel", "Delete data"],
      busy: "Deleting...",
    },
  ],
  [
    "delete-project",
    "zh-CN",
    {
      eyebrow: "项目",
      heading: "删除项目数据？",
      paragraphs: ["Atlas以及此项目的全部 Quillmere 聊天、运行、审批、产物和运行时历史将被永久删除。", "本地源文件夹不会被改动。"],
      buttons: ["取消", "删除数据"],
      busy: "正在删除...",
    },
  ],
  [
    "archive-project",
    "en-US",
    {
      eyebrow: "PROJECTS",
      heading: "Archive project?",
      paragraphs: ["Atlas will move out of the active project list. Its chats and files remain available if you restore it."],
      buttons: ["Cancel", "Archive"],
      busy: "Archiving...",
    },
  ],
  [
    "archive-project",
    "zh-CN",
    {
      eyebrow: "项目",
      heading: "归档项目？",
      paragraphs: ["Atlas将移出活跃项目列表。恢复后，其聊天和文件仍可使用。"],
      buttons: ["取消", "归档"],
      busy: "正在归档...",
    },
  ],
  [
    "remove-project",
    "en-US",
    {
      eyebrow: "PROJECTS",
      heading: "Remove project from list?",
      paragraphs: [
        "Atlas will be removed from the active project list. Its chats and local data will be kept.",
        "You can restore it from the Removed list.",
      ],
      buttons: ["Cancel", "Remove"],
      busy: "Removing...",
    },
  ],
  [
    "remove-project",
    "zh-CN",
    {
      eyebrow: "项目",
      heading: "从列表中移除项目？",
      paragraphs: ["Atlas将从活跃项目列表中移除。其聊天和本地数据会保留。", "你可以在“已移除”列表中恢复它。"],
      buttons: ["取消", "移除"],
      busy: "正在移除...",
    },
  ],
];

describe("the confirmations", () => {
  it.each(confirmations)("%s shows its texts in %s, its busy word while busy, and closes on Escape", async (name, locale, texts) => {
    await page.getByRole("button", { name: locale === "en-US" ? "English" : "简体中文" }).click();
    await page.locator(`[data-open="${name}"]`).click();
    const dialog = page.getByRole("alertdialog");
    expect(await dialog.locator(".eyebrow").textContent()).toBe(texts.eyebrow);
    expect(await dialog.locator("h2").textContent()).toBe(texts.heading);
    expect(await dialog.locator("p").allTextContents()).toEqual(texts.paragraphs);
    expect(await dialog.locator("button").allTextContents()).toEqual(texts.buttons);

    await dialog.locator("button").nth(1).click();
    expect(await dialog.locator("button").allTextContents()).toEqual([texts.buttons[0], texts.busy]);
    expect(await dialog.locator("button:disabled").count()).toBe(2);

    await page.keyboard.press("Escape");
    expect(await page.getByRole("alertdialog").count()).toBe(0);
  });
});
