import type { Page, Request, Route } from "playwright-core";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { modelProfileWrite } from "../src/foundation/workspace/testing/workspaceFixtures";
import type { Locale } from "../src/foundation/i18n/locales";
import type { Conversation, ModelProfile, PermissionPreset, Project } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import { reloadInConversation, switchToConversation } from "./harness/conversations";
import { holdRequests as holdRoutes, recordRequests } from "./harness/requests";
import { saveScreenshot } from "./harness/screenshots";

// The composer of the production build against the stand-in runtime, on one page for the whole file.
const workspace = setUpAppWorkspace("composer", { projects: ["Atlas"] });
let api: AppWorkspace["api"];
let project: Project;
let page: Page;

beforeAll(async () => {
  ({ api, project } = workspace);
  page = await openAppPage(workspace.session, { viewport: { width: 1180, height: 760 } });
});
afterEach(() => page.unrouteAll({ behavior: "wait" }));


/** A fresh conversation with full access (and the given title), open in the page as the last conversation. */
async function openConversation({
  theme = "dark",
  locale = "en-US" as Locale,
  title = "",
  preset = "full_access" as PermissionPreset,
} = {}): Promise<Conversation> {
  const conversation = await api.createConversation(project.id);
  if (title) await api.renameConversation(conversation.id, title);
  await api.saveConversationPermissionPreset(conversation.id, preset);
  await reloadInConversation(page, project, conversation.id, { theme, locale });
  await expect.poll(() => page.locator("main.shell").getAttribute("data-theme")).toBe(theme);
  await expect.poll(() => page.locator(".conversation-title h1").textContent()).toBe(title || conversation.title);
  await expect.poll(() => input().isEnabled()).toBe(true);
  return conversation;
}

const input = () => page.locator(".composer-input");
const sendButton = () => page.locator(".composer-btn.send");
const stopButton = () => page.locator(".composer-btn.stop");
const queueText = () => page.locator(".composer-queue").textContent();
const pendingNames = () => page.locator(".composer-attachment-name").allTextContents();
const errorLine = () => page.locator(".composer-attachment-error").textContent();
const sendButtonWhenIdle = () => expect.poll(() => sendButton().count()).toBe(1);

/** A 1×1 PNG. */
const pixel = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

/** Holds every request to a path until the returned release is called. */
async function holdRequests(pattern: string): Promise<() => void> {
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route(pattern, async (route) => {
    await held;
    await route.continue();
  });
  return release;
}

async function attachPixel(name = "pixel.png") {
  await page.locator(".composer-image-input").setInputFiles({ name, mimeType: "image/png", buffer: pixel });
  await expect.poll(() => pendingNames()).toContain(name);
}

describe("keyboard", () => {
  it("sends with Enter, breaks lines with Shift+Enter and recalls the last message with ArrowUp", async () => {
    await openConversation();
    await saveScreenshot(page, "composer-empty-dark");
    await input().fill("Hello");
    await input().press("Enter");
    await expect.poll(() => input().inputValue()).toBe("");
    await expect.poll(() => page.locator(".message.user .message-content").allTextContents()).toEqual(["Hello"]);
    await sendButtonWhenIdle();

    await input().pressSequentially("one");
    await input().press("Shift+Enter");
    await input().pressSequentially("two");
    expect(await input().inputValue()).toBe("one\ntwo");
    expect(await page.locator(".message.user").count()).toBe(1);

    await input().fill("");
    await input().press("ArrowUp");
    await expect.poll(() => input().inputValue()).toBe("Hello");
    await input().press("ArrowDown");
    await expect.poll(() => input().inputValue()).toBe("");
  });
});

describe("long texts", () => {
  it("takes many lines typed in at once as one insertion, shows their end and keeps taking keys", async () => {
    await openConversation();
    const lines = Array.from({ length: 200 }, (_, index) => `line ${index + 1} of a long log`);
    await input().focus();
    const inputs = await input().evaluateHandle((box) => {
      const count = { value: 0 };
      box.addEventListener("input", () => count.value++);
      return count;
    });
    // Text handed over as typed input (an input method, a dictation tool): the engine would insert it line by
    // line, each line an input of its own that lays out all before it (hours for 20,000 lines). Counted, not
    // timed: it is one insertion.
    await page.keyboard.insertText(lines.join("\n"));
    expect(await inputs.evaluate((count) => count.value)).toBe(1);
    expect(await input().evaluate((box) => box.scrollHeight > box.clientHeight && box.scrollTop + box.clientHeight >= box.scrollHeight - 1)).toBe(true);
    await input().press("x");
    expect(await input().inputValue()).toBe(`${lines.join("\n")}x`);
    await input().fill("");
  });
});

describe("runs", () => {
  // Under controlled access a write waits for its approval: the run stays active for as long as the test needs.
  it("queues a reply during a run and counts it until it starts", async () => {
    await openConversation({ theme: "light", preset: "controlled" });
    await input().fill("!write held.md first");
    await input().press("Enter");
    await expect.poll(() => input().getAttribute("placeholder")).toBe("Run active - type to queue a reply");
    expect(await queueText()).toBe("Queue: 0 messages");
    await input().fill("second");
    await input().press("Enter");
    await expect.poll(() => queueText()).toBe("Queue: 1 message");
    await saveScreenshot(page, "composer-running-light");
    await page.locator(".approval-card").getByRole("button", { name: "Approve" }).click();
    await expect.poll(() => queueText()).toBe("Queue: 0 messages");
    await sendButtonWhenIdle();
  });

  it("turns Stop run into Stopping... and back into Send message once the run is cancelled", async () => {
    const conversation = await openConversation({ preset: "controlled" });
    await input().fill("!write held.md long thoughts");
    await input().press("Enter");
    await expect.poll(() => stopButton().isEnabled()).toBe(true);
    expect(await stopButton().getAttribute("aria-label")).toBe("Stop run");
    await saveScreenshot(page, "composer-running-dark");
    const release = await holdRequests("**/runs/*/cancel");
    await stopButton().click();
    await expect.poll(() => page.locator(".composer-btn.cancelling").textContent()).toBe("Stopping...");
    await saveScreenshot(page, "composer-stopping-dark");
    // With the chat's reloads held, only the run's end event tells the page that the run is over.
    const reloads: Route[] = [];
    let holding = true;
    await page.route(
      (url) => url.pathname === `/conversations/${conversation.id}`,
      (route) => (holding && route.request().method() === "GET" ? void reloads.push(route) : route.fallback()),
    );
    try {
      release();
      await expect.poll(() => sendButton().getAttribute("aria-label")).toBe("Send message");
      expect(await stopButton().count()).toBe(0);
      await expect.poll(() => reloads.length).toBeGreaterThan(0);
    } finally {
      holding = false;
      // A reload the page gave up on meanwhile can no longer be let through.
      for (const route of reloads) await route.fallback().catch(() => {});
    }
  });
});

describe("attachments", () => {
  it("uploads a chosen PNG, shows its thumbnail and sends it with the message", async () => {
    const conversation = await openConversation();
    const release = await holdRequests("**/attachments/images");
    await page.locator(".composer-image-input").setInputFiles({ name: "pixel.png", mimeType: "image/png", buffer: pixel });
    await expect.poll(() => page.locator(".composer-attachment-status").textContent()).toBe("Adding attachment...");
    expect(await sendButton().isDisabled()).toBe(true);
    release();
    const thumbnail = page.locator("img.composer-attachment-thumb");
    await expect.poll(() => thumbnail.getAttribute("alt")).toBe("pixel.png");
    await expect.poll(() => thumbnail.evaluate((image: HTMLImageElement) => image.complete && image.naturalWidth)).toBe(1);
    await input().fill("What is in this picture?");
    await saveScreenshot(page, "composer-attachments-dark");
    await input().press("Enter");
    await expect.poll(() => pendingNames()).toEqual([]);
    await sendButtonWhenIdle();
    // The composer is idle again before the runtime need have stored the message: it is waited for.
    const sentNames = async () => (await api.conversation(conversation.id)).messages.find((message) => message.role === "user")?.attachments.map((attachment) => attachment.original_name);
    await expect.poll(sentNames).toEqual(["pixel.png"]);
  });

  it("refuses a GIF without uploading it", async () => {
    await openConversation({ theme: "light" });
    const uploads: Request[] = [];
    const onRequest = (request: Request) => request.url().includes("/attachments") && uploads.push(request);
    page.on("request", onRequest);
    await page.locator(".composer-image-input").setInputFiles({ name: "a.gif", mimeType: "image/gif", buffer: Buffer.from("GIF89a") });
    await expect.poll(() => errorLine()).toBe("Unsupported image format: a.gif. Use PNG, JPEG, or WebP.");
    await saveScreenshot(page, "composer-attachment-error-light");
    page.off("request", onRequest);
    expect(uploads).toEqual([]);
  });

  it("uploads a pasted file, and removes a pending attachment with a DELETE", async () => {
    await openConversation({ theme: "light" });
    await input().evaluate((box) => {
      const data = new DataTransfer();
      data.items.add(new File(["# Notes\n"], "notes.md", { type: "text/markdown" }));
      box.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await expect.poll(() => pendingNames()).toEqual(["notes.md"]);
    await attachPixel();
    await input().fill("Compare these");
    await saveScreenshot(page, "composer-attachments-light");
    const deletion = page.waitForRequest((request) => request.method() === "DELETE" && request.url().includes("/attachments/"));
    await page.getByRole("button", { name: "Remove notes.md" }).click();
    await deletion;
    await expect.poll(() => pendingNames()).toEqual(["pixel.png"]);
  });
});

describe("uploads in flight", () => {
  const uploading = "Uploads in flight";
  const elsewhere = "Meanwhile elsewhere";
  const statusLine = () => page.locator(".composer-attachment-status");
  const attachButton = () => page.getByRole("button", { name: "Add attachment" });
  const pixels = (...names: string[]) => names.map((name) => ({ name, mimeType: "image/png", buffer: pixel }));

  const switchTo = (title: string) => switchToConversation(page, title);

  it("keep their count, their failure and the limits across a switch and back, and an error line seen goes with the next switch", async () => {
    const other = await api.createConversation(project.id);
    await api.renameConversation(other.id, elsewhere);
    const conversation = await openConversation({ title: uploading });
    const held = await holdRoutes(page, "POST", `/conversations/${conversation.id}/attachments/images`);
    const answered: Request[] = [];
    page.on("requestfinished", (request) => void (request.url().endsWith(`/conversations/${conversation.id}/attachments/images`) && answered.push(request)));

    await input().fill("Look at these");
    const shots = ["1", "2", "3", "4", "5", "6"].map((n) => `shot-${n}.png`);
    await page.locator(".composer-image-input").setInputFiles([...pixels(...shots), { name: "broken.png", mimeType: "image/png", buffer: Buffer.from("not a png") }]);
    await expect.poll(() => held.length).toBe(7);
    await expect.poll(() => statusLine().allTextContents()).toEqual(["Adding attachment..."]);
    expect(await sendButton().isDisabled()).toBe(true);

    await switchTo(elsewhere);
    expect(await statusLine().count()).toBe(0);
    await switchTo(uploading);
    await expect.poll(() => statusLine().allTextContents()).toEqual(["Adding attachment..."]);
    expect(await sendButton().isDisabled()).toBe(true);
    expect(await attachButton().isDisabled()).toBe(true);
    await input().press("Enter");
    // A second intake while the first is on its way is not taken.
    await page.locator(".composer-image-input").setInputFiles(pixels("extra-1.png", "extra-2.png"));
    await saveScreenshot(page, "composer-uploads-after-switch-dark");

    // The uploads end while another conversation is shown; the failure waits for its own.
    await switchTo(elsewhere);
    for (const route of held.splice(0)) await route.continue();
    await expect.poll(() => answered.length).toBe(7);
    expect(await page.locator(".composer-attachments").count()).toBe(0);
    await switchTo(uploading);
    await expect.poll(() => pendingNames()).toEqual(shots);
    expect(await errorLine()).toBe("The content of broken.png is not a PNG image.");
    expect(await statusLine().count()).toBe(0);
    expect(await input().inputValue()).toBe("Look at these");
    expect(await page.locator(".message.user").count()).toBe(0);
    await saveScreenshot(page, "composer-upload-failure-after-switch-dark");

    // Six are pending: of three more, two fit.
    await page.locator(".composer-image-input").setInputFiles(pixels("late-1.png", "late-2.png", "late-3.png"));
    await expect.poll(() => held.length).toBe(2);
    for (const route of held.splice(0)) await route.continue();
    await expect.poll(() => pendingNames()).toEqual([...shots, "late-1.png", "late-2.png"]);
    expect(await errorLine()).toBe("Add up to 8 attachments per message.");
    expect(answered.length).toBe(9);

    // A line the user has seen goes with the next switch, and so does a refusal of the other conversation.
    await switchTo(elsewhere);
    await page.locator(".composer-image-input").setInputFiles({ name: "a.gif", mimeType: "image/gif", buffer: Buffer.from("GIF89a") });
    await expect.poll(() => errorLine()).toBe("Unsupported image format: a.gif. Use PNG, JPEG, or WebP.");
    await switchTo(uploading);
    expect(await page.locator(".composer-attachment-error").count()).toBe(0);
    await switchTo(elsewhere);
    expect(await page.locator(".composer-attachment-error").count()).toBe(0);
  }, 180_000);
});

describe("failed sends", () => {
  it("tells why the runtime refused, and gives back the draft and the attachment", async () => {
    const conversation = await openConversation();
    await attachPixel();
    // The page must not learn of the archiving before it sends.
    const release = await holdRequests(`**/conversations/${conversation.id}`);
    await api.archiveConversation(conversation.id);
    await input().fill("Anyone there?");
    await input().press("Enter");
    await expect.poll(() => page.locator(".notice span").textContent()).toBe("Restore the conversation before sending messages to it");
    await expect.poll(() => input().inputValue()).toBe("Anyone there?");
    expect(await pendingNames()).toEqual(["pixel.png"]);
    release();
    await page.getByRole("button", { name: "Dismiss" }).click();
  });

  it("gives back the draft when the runtime cannot be reached", async () => {
    await openConversation();
    await page.route("**/conversations/*/messages", (route) => (route.request().method() === "POST" ? route.abort() : route.continue()));
    await input().fill("Is anyone listening?");
    await input().press("Enter");
    await expect.poll(() => page.locator(".notice span").textContent()).toBe("Failed to fetch");
    await expect.poll(() => input().inputValue()).toBe("Is anyone listening?");
    await page.getByRole("button", { name: "Dismiss" }).click();
  });
});

describe("model picker", () => {
  /** A profile whose provider advertised `models` when it was saved. */
  const saveProfile = (name: string, models: string[], isDefault: boolean) =>
    api.saveProfile(
      modelProfileWrite(name, {
        model: models[0]!,
        is_default: isDefault,
        discovered_models: models.map((model_id) => ({ model_id, context_window: null, vision_input: null })),
      }),
    );
  const trigger = () => page.locator(".model-picker-trigger");
  const focusedText = () => page.evaluate(() => document.activeElement?.textContent ?? "");
  const marker = () => page.locator(".model-picker-vision-marker");

  let beta: ModelProfile;
  beforeAll(async () => {
    await saveProfile("Alpha", ["alpha-1", "alpha-2"], true);
    beta = await saveProfile("Beta", ["beta-1", "beta-2"], false);
  });

  it("moves through the profiles with the keys, changes the model and saves its vision input", async () => {
    const conversation = await openConversation();
    await expect.poll(() => trigger().textContent()).toBe("alpha-1");

    await trigger().click();
    await expect.poll(focusedText).toBe("Alpha");
    for (const [key, expected] of [["ArrowDown", "Beta"], ["ArrowDown", "Alpha"], ["ArrowUp", "Beta"], ["Home", "Alpha"], ["End", "Beta"]]) {
      await page.keyboard.press(key!);
      await expect.poll(focusedText).toBe(expected);
    }
    await saveScreenshot(page, "composer-model-profiles-dark");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".model-picker-menu").count()).toBe(0);
    await expect.poll(() => trigger().evaluate((button) => button === document.activeElement)).toBe(true);

    const changes = recordRequests(page, "PATCH", `/conversations/${conversation.id}/model-profile`);
    await trigger().click();
    await page.getByRole("menuitem", { name: "Beta" }).click();
    await expect.poll(focusedText).toBe("beta-1");
    await saveScreenshot(page, "composer-model-list-dark");
    await page.getByRole("menuitem", { name: "beta-2" }).click();
    await expect.poll(() => trigger().textContent()).toBe("beta-2");
    expect(changes.map((request) => request.postDataJSON())).toEqual([{ model_profile_id: beta.id, model_id: "beta-2" }]);
    expect((await api.conversation(conversation.id)).conversation).toMatchObject({ model_profile_id: beta.id, model_id: "beta-2" });

    const saves = recordRequests(page, "PUT", `/model-profiles/${beta.id}/model-capabilities`);
    expect(await marker().getAttribute("title")).toBe("Vision input: Unknown. Select to change.");
    await marker().click();
    await expect.poll(focusedText).toBe("Supported");
    await saveScreenshot(page, "composer-vision-menu-dark");
    await page.getByRole("menuitemradio", { name: "Supported", exact: true }).click();
    await expect.poll(() => marker().getAttribute("title")).toBe("Vision input: Supported. Select to change.");
    expect(saves.map((request) => request.postDataJSON())).toMatchObject([{ model_id: "beta-2", vision_state: "supported" }]);
  });

  it("shows the open picker and the vision menu in the light theme, and closes the menu with Escape", async () => {
    await openConversation({ theme: "light" });
    await trigger().click();
    await page.getByRole("menuitem", { name: "Alpha" }).click();
    await expect.poll(focusedText).toBe("alpha-1");
    await saveScreenshot(page, "composer-model-list-light");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".model-picker-menu").count()).toBe(0);
    await marker().click();
    await expect.poll(focusedText).toBe("Supported");
    await saveScreenshot(page, "composer-vision-menu-light");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".model-picker-vision-menu").count()).toBe(0);
    await expect.poll(() => marker().evaluate((button) => button === document.activeElement)).toBe(true);
  });
});

describe("languages", () => {
  it("speaks Chinese", async () => {
    await openConversation({ locale: "zh-CN", theme: "light" });
    expect(await input().getAttribute("placeholder")).toBe("询问关于此项目的问题...");
    expect(await queueText()).toBe("队列：0 条消息");
    expect(await sendButton().getAttribute("aria-label")).toBe("发送消息");
    await input().fill("你好");
    await saveScreenshot(page, "composer-draft-zh-light");
    await input().fill("");
    await page.locator(".model-picker-trigger").click();
    await expect.poll(() => page.locator(".model-picker-menu").getAttribute("aria-label")).toBe("选择聊天模型");
    await saveScreenshot(page, "composer-model-profiles-zh-light");
    await page.keyboard.press("Escape");
  });
});

describe("the window's minimum size", () => {
  /** Whether every box is inside the composer, none overlaps another, and each is what a click at its centre hits. */
  const controlsInReach = () =>
    page.evaluate(() => {
      const composer = document.querySelector(".composer")!.getBoundingClientRect();
      const controls = [...document.querySelectorAll<HTMLElement>(".composer-controls button")].filter((control) => control.getClientRects().length > 0);
      const boxes = controls.map((control) => ({ name: control.getAttribute("aria-label") ?? control.textContent ?? "", box: control.getBoundingClientRect() }));
      const faults: string[] = [];
      for (const [index, { name, box }] of boxes.entries()) {
        if (box.left < composer.left || box.right > composer.right || box.top < composer.top || box.bottom > composer.bottom) faults.push(`${name} leaves the composer`);
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        if (!hit || !controls[index]!.contains(hit)) faults.push(`${name} is covered`);
        for (const other of boxes.slice(index + 1)) {
          if (box.left < other.box.right && other.box.left < box.right && box.top < other.box.bottom && other.box.top < box.bottom) faults.push(`${name} overlaps ${other.name}`);
        }
      }
      return faults;
    });
  /** The elements of the run card whose text is cut off or runs past the card, and whether the transcript scrolls sideways. */
  const clippedText = () =>
    page.evaluate(() => {
      const card = document.querySelector(".run-timeline")!;
      const edge = card.getBoundingClientRect().right;
      const faults = [...card.querySelectorAll<HTMLElement>("*")]
        .filter((element) => element.scrollWidth > element.clientWidth + 1 || element.getBoundingClientRect().right > edge + 1)
        .map((element) => `${element.className}: ${element.textContent?.slice(0, 40)}`);
      const transcript = document.querySelector(".transcript")!;
      if (transcript.scrollWidth > transcript.clientWidth) faults.push(`the transcript scrolls sideways by ${transcript.scrollWidth - transcript.clientWidth} px`);
      return faults;
    });
  /** Whether the open menu shows whole: each of its corners is the menu's own. */
  const menuShowsWhole = (selector: string) =>
    page.locator(selector).evaluate((menu) => {
      const box = menu.getBoundingClientRect();
      const corners = [
        [box.left + 4, box.top + 4],
        [box.right - 4, box.top + 4],
        [box.left + 4, box.bottom - 4],
        [box.right - 4, box.bottom - 4],
      ];
      return corners.every(([x, y]) => menu.contains(document.elementFromPoint(x!, y!)));
    });

  let longModel: ModelProfile;
  beforeAll(async () => {
    longModel = await api.saveProfile(
      modelProfileWrite("Gamma", {
        model: "qwen2.5-coder-32b-instruct-long-context-preview",
        is_default: false,
        discovered_models: [{ model_id: "qwen2.5-coder-32b-instruct-long-context-preview", context_window: null, vision_input: null }],
      }),
    );
  });

  it("keeps every control in reach and the run's text whole, with the resource pane open, in both languages and themes", async () => {
    await page.setViewportSize({ width: 1080, height: 680 });
    try {
      // Each language in one theme: what fits is the language's (a theme changes colours only, and each
      // screenshot's audit checks the colours of both themes).
      for (const [locale, theme] of [
        ["en-US", "dark"],
        ["zh-CN", "light"],
      ] as const) {
        const conversation = await api.createConversation(project.id);
        await api.saveConversationPermissionPreset(conversation.id, "full_access");
        await api.setConversationModel(conversation.id, { model_profile_id: longModel.id, model_id: "qwen2.5-coder-32b-instruct-long-context-preview" });
        await api.send(
          conversation.id,
          [
            "Look around",
            `!read docs/architecture/decisions/${"a-rather-long-folder-name/".repeat(3)}record.md`,
            `!shell ${"npm run build --workspace=packages/renderer-with-a-long-name ".repeat(2)}`,
            `!search ${"an-unbroken-search-pattern-".repeat(4)}`,
          ].join("\n"),
        );
        await expect.poll(async () => (await api.conversation(conversation.id)).runs.every((run) => run.status === "succeeded")).toBe(true);
        await reloadInConversation(page, project, conversation.id, { theme, locale });
        await expect.poll(() => page.locator("main.shell").getAttribute("data-theme")).toBe(theme);
        await expect.poll(() => input().isEnabled()).toBe(true);
        if (!(await page.locator(".preview-rail").isVisible())) await page.locator(".preview-toggle").click();
        await expect.poll(() => page.locator(".preview-rail").evaluate((pane) => pane.getBoundingClientRect().width)).toBe(420);
        const timeline = page.locator(".run-timeline");
        if ((await timeline.locator(".run-timeline-toggle").getAttribute("aria-expanded")) === "false") await timeline.locator(".run-timeline-toggle").click();
        await expect.poll(() => timeline.locator(".run-tool-row").count()).toBe(3);
        await input().fill("A question about the build");

        expect(await controlsInReach()).toEqual([]);
        expect(await clippedText()).toEqual([]);
        await timeline
          .locator(".run-tool-row")
          .last()
          .evaluate((row) => {
            row.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
            row.scrollIntoView({ block: "nearest" });
          });
        await saveScreenshot(page, `composer-minimum-window-${locale}-${theme}`);

        for (const [trigger, menu] of [
          [".composer-skill-trigger", ".composer-tool-menu-panel"],
          [".composer-web-trigger", ".composer-tool-menu-panel"],
          [".model-picker-trigger", ".model-picker-menu"],
        ] as const) {
          await page.locator(trigger).click();
          await expect.poll(() => page.locator(menu).count()).toBe(1);
          expect(await menuShowsWhole(menu)).toBe(true);
          if (trigger === ".composer-web-trigger" && locale === "en-US" && theme === "dark") await saveScreenshot(page, "composer-minimum-window-web-menu");
          await page.keyboard.press("Escape");
          await expect.poll(() => page.locator(menu).count()).toBe(0);
        }
        await input().fill("");
      }
    } finally {
      if (await page.locator(".preview-rail").isVisible()) await page.locator(".preview-toggle").click();
      await page.setViewportSize({ width: 1180, height: 760 });
    }
  });
});
