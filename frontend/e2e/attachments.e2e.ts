import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { Attachment, Project } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";
import { reloadInConversation } from "./harness/conversations";
import { lastPreviewLayout } from "./harness/previews";
import { saveScreenshot } from "./harness/screenshots";
import { png, twoPagePdf } from "./harness/testFiles";

// Attachments of the production build against the stand-in runtime: under their message, in the
// conversation's attachments dialog, and the PDF page preview with its own module and worker.
const workspace = setUpAppWorkspace("attachments", { projects: ["Atlas"] });
let session: BrowserSession;
let api: AppWorkspace["api"];
let project: Project;
let page: Page;
let conversationId: string;
let carrierId: string;
const uploaded = new Map<string, Attachment>();
const requested: string[] = [];


async function openConversation({ theme = "dark", locale = "en-US" } = {}): Promise<void> {
  await reloadInConversation(page, project, conversationId, { theme, locale });
  await expect.poll(() => page.locator("main.shell").getAttribute("data-theme")).toBe(theme);
  await expect.poll(() => page.locator(`article[data-message-id="${carrierId}"]`).count()).toBe(1);
}

const dialog = () => page.locator(".conversation-attachments-dialog");
const openDialog = async () => {
  await page.locator(".conversation-attachments-button").click();
  await expect.poll(() => dialog().isVisible()).toBe(true);
};
// A row's name is what a press does, then the rest of the words it shows.
const previewFromList = (name: string) => dialog().getByRole("button", { name: `Preview ${name} ` }).click();

beforeAll(async () => {
  ({ session, api, project } = workspace);
  conversationId = (await api.createConversation(project.id)).id;

  // A long answer before and after the carrying message, so that going to it has to scroll.
  await api.send(conversationId, "!long");
  const files: [string, string, Buffer][] = [
    ["report.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", Buffer.from("PK\u0003\u0004 report")],
    ["voice.mp3", "audio/mpeg", Buffer.from("ID3 audio")],
    ["clip.mp4", "video/mp4", Buffer.from("video")],
    ["pages.pdf", "application/pdf", twoPagePdf()],
    ["x.txt", "text/plain", Buffer.from("gone\n")],
    ["notes.txt", "text/plain", Buffer.from("First line\nSecond line\nThird line\n")],
  ];
  const photo = await api.uploadImageAttachment(conversationId, new File([new Uint8Array(png(400, 300, [40, 140, 90]))], "photo.png", { type: "image/png" }));
  uploaded.set("photo.png", photo);
  for (const [name, type, bytes] of files) {
    // Distinct creation times, so that the list's order is the upload order reversed.
    await new Promise((resolve) => setTimeout(resolve, 5));
    uploaded.set(name, await api.uploadFileAttachment(conversationId, new File([new Uint8Array(bytes)], name, { type })));
  }
  const sent = await api.send(conversationId, "Here are the files", [], [...uploaded.values()].map((attachment) => attachment.id));
  carrierId = sent.message.id;
  await api.send(conversationId, "!long");
  await vi.waitFor(
    async () => {
      const { runs } = await api.conversation(conversationId);
      if (runs.length !== 3 || runs.some((run) => run.status !== "succeeded")) throw new Error("the runs are still going");
    },
    { timeout: 30_000, interval: 100 },
  );

  page = await openAppPage(session, {
    viewport: { width: 1280, height: 860 },
    prepare: async (page) => page.on("request", (request) => requested.push(request.url())),
  });
  // The runtime no longer holds the data of x.txt.
  await page.context().route(`**/attachments/${uploaded.get("x.txt")!.id}/blob`, (route) => route.fulfill({ status: 404, body: "" }));
});

describe("attachments under a message", () => {
  it.each([
    ["dark", "en-US"],
    ["light", "en-US"],
  ])("show an image button, a file button, and players (%s)", async (theme, locale) => {
    await openConversation({ theme, locale });
    const carrier = page.locator(`article[data-message-id="${carrierId}"]`);
    await carrier.scrollIntoViewIfNeeded();
    await expect.poll(() => carrier.getByRole("button", { name: "Preview photo.png" }).isVisible()).toBe(true);
    await expect.poll(() => carrier.locator(".message-image-attachment img").evaluate((image: HTMLImageElement) => image.naturalWidth)).toBe(400);
    const file = carrier.getByTitle("Open report.docx with a system app", { exact: true });
    expect(await file.textContent()).toContain("report.docx");
    expect(await carrier.getByRole("button", { name: /^report\.docx Received; AI can read this file · / }).count()).toBe(1);
    expect(await carrier.locator("audio[controls]").getAttribute("aria-label")).toBe("voice.mp3");
    expect(await carrier.locator("audio").getAttribute("preload")).toBe("none");
    expect(await carrier.locator("video").getAttribute("preload")).toBe("metadata");
    await saveScreenshot(page, `attachments-message-${theme}`);
  });

  it("opens a document with the system's app through the runtime", async () => {
    await openConversation();
    await page.locator(`article[data-message-id="${carrierId}"]`).getByTitle("Open report.docx with a system app", { exact: true }).click();
    const [target] = await session.waitForOpened(1);
    expect(target).toBe(join(session.runtime!.dataDirectory, "opened-attachments", uploaded.get("report.docx")!.id, "report.docx"));
  });
});

describe("the conversation's attachments dialog", () => {
  it("lists the attachments newest first and goes to the message, focused and centred", async () => {
    await openConversation();
    await page.locator(".transcript").evaluate((transcript) => transcript.scrollTo({ top: transcript.scrollHeight }));
    await openDialog();
    expect(await dialog().getByRole("heading").first().textContent()).toBe("Conversation attachments");
    const names = await dialog().locator(".conversation-attachment-name").allTextContents();
    expect(names).toEqual(["notes.txt", "x.txt", "pages.pdf", "clip.mp4", "voice.mp3", "report.docx", "photo.png"]);
    expect(await dialog().locator("time").first().getAttribute("datetime")).toBe(uploaded.get("notes.txt")!.created_at);
    await saveScreenshot(page, "attachments-dialog-list-dark");

    // A row's name is what a press does, then the rest of the words it shows.
    const notes = dialog().getByRole("button", { name: /^Preview notes\.txt text\/plain/ });
    expect(await notes.getAttribute("aria-label")).toBe(`Preview notes.txt ${await notes.locator(".conversation-attachment-meta").textContent()}`);
    expect(await notes.getAttribute("title")).toBe("Preview notes.txt");
    // "Go to message" is not among the words of "Go to the message for …": named by its words, titled by its action.
    const locate = dialog().getByTitle("Go to the message for notes.txt", { exact: true });
    expect(await locate.evaluate((button) => button.getAttribute("aria-label") ?? button.textContent)).toBe("Go to message");
    await locate.click();
    await expect.poll(() => dialog().count()).toBe(0);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-message-id"))).toBe(carrierId);
    const offset = await page.locator(`article[data-message-id="${carrierId}"]`).evaluate((message) => {
      const box = message.getBoundingClientRect();
      const frame = message.closest(".transcript")!.getBoundingClientRect();
      return Math.abs(box.top + box.height / 2 - (frame.top + frame.height / 2));
    });
    expect(offset).toBeLessThan(2);
  });

  it("previews a text file, whose size grows with Larger text", async () => {
    await openConversation({ theme: "light" });
    await openDialog();
    await previewFromList("notes.txt");
    const text = dialog().locator("pre.attachment-text-content");
    await expect.poll(() => text.textContent()).toBe("First line\nSecond line\nThird line\n");
    await dialog().getByRole("button", { name: "Larger text" }).click();
    expect(await dialog().locator(".attachment-preview-zoom-value").textContent()).toBe("125%");
    expect(await dialog().getByRole("status", { name: "Attachment 1 of 7" }).textContent()).toBe("1 / 7");
    expect(await dialog().getByRole("button", { name: "Previous attachment" }).isDisabled()).toBe(true);
    await saveScreenshot(page, "attachments-dialog-text-light");

    await dialog().getByRole("button", { name: "Next attachment" }).click();
    expect(await dialog().getByRole("alert").textContent()).toBe("Attachment data is no longer available: x.txt");
  });

  it("zooms an image with Ctrl and the wheel", async () => {
    await openConversation();
    await openDialog();
    await previewFromList("photo.png");
    const zoom = dialog().locator(".attachment-preview-zoom-value");
    await expect.poll(() => dialog().getByRole("button", { name: "Zoom in" }).isEnabled()).toBe(true);
    const before = await zoom.textContent();
    const box = (await dialog().locator(".attachment-image-viewport img").boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -240);
    await page.keyboard.up("Control");
    await expect.poll(() => zoom.textContent()).not.toBe(before);
    await saveScreenshot(page, "attachments-dialog-image-dark");
  });

  it("draws a PDF page by page with a module and worker loaded only for it", async () => {
    await openConversation({ theme: "light" });
    const pdfLoads = () => requested.filter((url) => /\/assets\/(MobilePdfPreview-[\w-]{8}\.js|pdf\.worker-[\w-]{8}\.mjs)$/.test(url));
    expect(pdfLoads()).toEqual([]);
    await openDialog();
    // The document's data waits until the loading state has been seen.
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    await page.context().route(`**/attachments/${uploaded.get("pages.pdf")!.id}/blob`, async (route) => {
      await released;
      await route.continue();
    });
    await previewFromList("pages.pdf");
    await expect.poll(() => dialog().getByRole("status").filter({ hasText: "Loading files" }).count()).toBe(1);
    release();
    const position = dialog().locator(".mobile-pdf-page-position");
    await expect.poll(() => position.textContent()).toBe("1 / 2");
    expect(pdfLoads().some((url) => url.includes("/MobilePdfPreview-"))).toBe(true);
    expect(pdfLoads().some((url) => url.includes("/pdf.worker-"))).toBe(true);
    await dialog().getByRole("button", { name: "Next page" }).click();
    await expect.poll(() => position.textContent()).toBe("2 / 2");
    const painted = async () =>
      dialog()
        .locator("canvas")
        .evaluate((canvas: HTMLCanvasElement) => {
          const { data } = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height);
          let coloured = 0;
          for (let index = 0; index < data.length; index += 4) if (data[index + 3]! > 0 && data[index]! > 150 && data[index + 2]! < 120) coloured += 1;
          return coloured;
        });
    await expect.poll(painted).toBeGreaterThan(1000);
    await saveScreenshot(page, "attachments-dialog-pdf-light");
    await page.context().unroute(`**/attachments/${uploaded.get("pages.pdf")!.id}/blob`);
  });

  it("speaks Chinese", async () => {
    await openConversation({ theme: "light", locale: "zh-CN" });
    await openDialog();
    expect(await dialog().getByRole("heading").first().textContent()).toBe("对话附件");
    expect(await dialog().locator(".conversation-attachment-locate").first().textContent()).toBe("转到消息");
    await saveScreenshot(page, "attachments-dialog-list-light-zh");
  });
});

describe("the dialog over the resource pane", () => {
  it("hides the pane's native web view while it is open and shows it again once closed", async () => {
    await api.saveApplicationSettings({ default_web_url: "https://example.test/start" });
    await openConversation();
    const pane = page.locator("aside.preview-rail");
    await page.locator(".preview-toggle").click();
    await pane.locator(".resource-tab-add").click();
    await expect.poll(() => pane.locator(".resource-native-web").count()).toBe(1);
    const label = await pane.locator(".resource-native-web").getAttribute("data-preview-label");
    await expect.poll(() => lastPreviewLayout(page)).toMatchObject({ label, visible: true });
    const epoch = Number((await lastPreviewLayout(page))!.epoch);

    await openDialog();
    await expect.poll(() => lastPreviewLayout(page)).toMatchObject({ label, visible: false, epoch: epoch + 1 });
    await saveScreenshot(page, "attachments-dialog-over-pane-dark");
    await dialog().getByRole("button", { name: "Close preview" }).click();
    await expect.poll(() => dialog().count()).toBe(0);
    await expect.poll(() => lastPreviewLayout(page)).toMatchObject({ label, visible: true, epoch: epoch + 2 });
    await page.locator(".preview-toggle").click();
  });
});
