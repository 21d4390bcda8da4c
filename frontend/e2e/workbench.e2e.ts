import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { lastConversationKey } from "../src/foundation/preferences/preferenceTable";
import type { Conversation, Project } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import { markdownPendingInView, reloadWithStored } from "./harness/conversations";
import { saveScreenshot } from "./harness/screenshots";

// The Workbench of the production build against the stand-in runtime: runs, approvals and stages.
const workspace = setUpAppWorkspace("workbench", { projects: ["Atlas"] });
let api: AppWorkspace["api"];
let project: Project;

beforeAll(() => {
  ({ api, project } = workspace);
});

const composer = (page: Page) => page.locator(".composer textarea");
const assistantText = (page: Page) => page.locator(".message.assistant .message-content").allTextContents();

const openApp = (theme: "light" | "dark" = "dark"): Promise<Page> => openAppPage(workspace.session, { stored: { [productConfig.storage.theme]: theme } });

/** A new conversation of the project, opened as the last conversation; full access unless asked otherwise.
 * `beforeOpen` runs on the page before the conversation opens in it (to route its requests). */
async function openConversation(
  options: { controlled?: boolean; theme?: "light" | "dark"; beforeOpen?: (page: Page, conversation: Conversation) => Promise<unknown> } = {},
): Promise<{ page: Page; conversation: Conversation }> {
  const conversation = await api.createConversation(project.id);
  if (!options.controlled) await api.saveConversationPermissionPreset(conversation.id, "full_access");
  const page = await openApp(options.theme);
  await options.beforeOpen?.(page, conversation);
  await reloadWithStored(page, { [lastConversationKey]: JSON.stringify({ projectId: project.id, conversationId: conversation.id }) });
  await expect.poll(() => page.locator(".conversation-title h1").textContent()).toBe(conversation.title);
  return { page, conversation };
}

async function send(page: Page, text: string) {
  await composer(page).fill(text);
  await composer(page).press("Enter");
}

const shoot = (page: Page, name: string) => saveScreenshot(page, `workbench-${name}`);

describe("streaming", () => {
  it("shows the message at once and streams the answer to its end", async () => {
    const { page } = await openConversation();
    // Held after its first piece: the answer shows in part while its run goes on, however busy the machine.
    await send(page, "!hold\nHello");
    await expect.poll(() => page.locator(".message.user .message-content").allTextContents()).toEqual(["!hold\nHello"]);
    await expect.poll(async () => (await assistantText(page)).join("")).toMatch(/^Scripted answer\./);
    expect((await assistantText(page)).join("")).not.toContain("You wrote");
    expect(await page.locator(".composer-btn.stop").count()).toBe(1);
    await page.locator(".composer-btn.stop").click();
    await expect.poll(() => page.locator(".composer-btn.send").count()).toBe(1);

    await send(page, "Hello");
    await expect.poll(async () => (await assistantText(page)).at(-1)).toContain("This reply comes from the stand-in runtime");
    await expect.poll(() => page.locator(".composer-btn.send").count()).toBe(1);
    // The finished answer shows as plain text until it is formatted.
    await expect.poll(async () => (await assistantText(page)).at(-1)).toMatch(/You wrote:\s*Hello\s*$/);
    expect((await assistantText(page)).length).toBe(2);
    await shoot(page, "streamed-dark");
    await page.close();
  });

  it("streams a reply queued behind a running one by itself", async () => {
    const { page } = await openConversation({ controlled: true, theme: "light" });
    // The first run waits for the approval of its write, so the second message queues behind it however long
    // sending it takes.
    await send(page, "first\n!write queued.md first");
    const card = page.locator(".approval-card");
    await expect.poll(() => card.count()).toBe(1);
    await send(page, "second");
    await expect.poll(() => page.locator(".composer-queue").textContent()).toMatch(/^Queue: 1 /);
    await card.getByRole("button", { name: "Approve" }).click();
    // Both answers come whole: the queued one streams by itself once its run starts.
    const whole = expect.stringContaining("stand-in runtime");
    await expect.poll(() => assistantText(page)).toEqual([whole, whole]);
    await expect.poll(() => page.locator(".composer-btn.send").count()).toBe(1);
    await shoot(page, "streamed-light");
    await page.close();
  });

  it("shows each answer of a run once when the re-read after it holds two", async () => {
    const { page } = await openConversation({
      beforeOpen: async (page, conversation) => {
        // No workspace events: the re-read at the run's end is the only one.
        await page.route((url) => url.pathname === "/events", () => {});
        // The runtime stores this run's answer as two messages, the way a run that answers before and after
        // a tool call does; the streamed text holds both.
        await page.route((url) => url.pathname === `/conversations/${conversation.id}`, async (route) => {
          if (route.request().method() !== "GET") return route.continue();
          const response = await route.fetch();
          const detail = await response.json();
          detail.messages = detail.messages.flatMap((message: { id: string; role: string; content: string }) => {
            if (message.role !== "assistant" || message.content !== "First part. Second part.") return [message];
            return [
              { ...message, content: "First part." },
              { ...message, id: `${message.id}-2`, content: "Second part." },
            ];
          });
          await route.fulfill({ response, json: detail });
        });
      },
    });
    await send(page, "!answer First part. Second part.");
    await expect.poll(() => page.locator(".composer-btn.send").count()).toBe(1);
    await expect.poll(() => assistantText(page)).toEqual(["First part.", "Second part."]);
    await page.close();
  });
});

describe("approvals", () => {
  it("asks before writing, keeps the card in view, and writes after Approve", async () => {
    const { page } = await openConversation({ controlled: true });
    await send(page, "!write notes.md hello");
    const card = page.locator(".approval-card");
    await expect.poll(() => card.locator(".approval-card-summary strong").textContent()).toBe("Tool approval requested");
    const transcript = page.locator(".transcript");
    expect(await transcript.evaluate((element) => element.scrollHeight - element.scrollTop - element.clientHeight)).toBeLessThanOrEqual(48);
    await shoot(page, "approval-dark");
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route("**/approvals/*/decision", async (route) => {
      await held;
      await route.continue();
    });
    await card.getByRole("button", { name: "Approve" }).click();
    await expect.poll(() => card.locator("button:disabled").count()).toBe(2);
    release();
    await expect.poll(() => card.count()).toBe(0);
    await expect.poll(() => page.locator(".composer-btn.send").count()).toBe(1);
    expect(readFileSync(join(workspace.folders, "Atlas", "notes.md"), "utf8").trim()).toBe("hello");
    await page.close();
  });

  it("shows a long command whole, wrapped inside the card, and its summary cut", async () => {
    const { page } = await openConversation({ controlled: true, theme: "light" });
    const command = `echo ${"abcdefghij".repeat(20)}`.slice(0, 200);
    await send(page, `!shell ${command}`);
    const card = page.locator(".approval-card");
    await expect.poll(() => card.locator(".approval-card-tool-command dd").textContent()).toBe(command);
    expect(await card.evaluate((element) => element.scrollWidth <= element.clientWidth)).toBe(true);
    expect(await card.locator(".approval-card-tool-summary").textContent()).toBe(`execute command=${command.slice(0, 117)}...`);
    await shoot(page, "approval-light");
    await card.getByRole("button", { name: "Reject" }).click();
    await expect.poll(() => card.count()).toBe(0);
    await expect.poll(() => page.locator(".composer-btn.send").count()).toBe(1);
    await page.close();
  });
});

describe("errors and stop", () => {
  it("shows a failed run's message as the notice", async () => {
    const { page } = await openConversation();
    await send(page, "!fail Disk is full");
    await expect.poll(() => page.locator(".notice span").textContent()).toBe("Disk is full");
    await page.close();
  });

  it("removes the message and tells why when the conversation was archived behind the page's back", async () => {
    const { page, conversation } = await openConversation();
    // The runtime announces the archive; the page's re-read still finds the conversation active, so
    // only the send itself can learn of it.
    await page.route(`**/conversations/${conversation.id}`, async (route) => {
      if (route.request().method() !== "GET") return route.continue();
      const response = await route.fetch();
      const detail = await response.json();
      detail.conversation.lifecycle_state = "active";
      await route.fulfill({ response, json: detail });
    });
    await api.archiveConversation(conversation.id);
    await send(page, "Anyone there?");
    await expect.poll(() => page.locator(".notice span").textContent()).toBe("Restore the conversation before sending messages to it");
    expect(await page.locator(".message.user").count()).toBe(0);
    await page.close();
  });

  it("stops a run that is still answering", async () => {
    const { page } = await openConversation();
    // A held answer: the run streams until Stop ends it, however busy the machine.
    await send(page, "!hold");
    const stop = page.locator(".composer-btn.stop");
    await expect.poll(() => stop.count()).toBe(1);
    await stop.click();
    await expect.poll(() => page.locator(".composer-btn.send").count()).toBe(1);
    expect(await page.locator(".notice").count()).toBe(0);
    await page.close();
  });
});

describe("a long conversation", () => {
  // Windowed: far more items than the transcript mounts. Under the project's controlled access.
  let conversation: Conversation;
  beforeAll(async () => {
    conversation = await api.createConversation(project.id);
    // One message after the other: each waits in the queue behind the run before it.
    for (let n = 1; n <= 40; n += 1) await api.send(conversation.id, `Question ${n}\n!answer Answer ${n}\\n\\n\`\`\`ts\\nconst step = ${n};\\n\`\`\``);
    const finished = async () => {
      const detail = await api.conversation(conversation.id);
      return detail.messages.length === 80 && detail.runs.every((run) => run.status === "succeeded");
    };
    for (const deadline = Date.now() + 120_000; !(await finished()); ) {
      if (Date.now() > deadline) throw new Error("the conversation's runs did not finish");
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }, 360_000);

  async function openLong(): Promise<Page> {
    const page = await openApp();
    await reloadWithStored(page, { [lastConversationKey]: JSON.stringify({ projectId: project.id, conversationId: conversation.id }) });
    await expect.poll(() => page.locator(".conversation-title h1").textContent()).toBe(conversation.title);
    await expect.poll(() => fromBottom(page)).toBeLessThanOrEqual(48);
    // Shown whole once: the answers in view have come from the markdown worker.
    await expect.poll(() => markdownPendingInView(page)).toBe(0);
    return page;
  }
  const fromBottom = (page: Page) => page.locator(".transcript").evaluate((element) => element.scrollHeight - element.scrollTop - element.clientHeight);

  /** Scrolls up until the transcript's first item is mounted at its top. */
  async function scrollToTop(page: Page) {
    const transcript = page.locator(".transcript");
    await expect
      .poll(async () => {
        await transcript.evaluate((element) => {
          element.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
          element.scrollBy(0, -1500);
        });
        return (await page.locator('.transcript-item[data-index="0"]').count()) === 1 && (await transcript.evaluate((element) => element.scrollTop)) === 0;
      })
      .toBe(true);
  }

  it("mounts what is near the view, reaches the first message by scrolling and comes back with Go to the latest", async () => {
    const [first] = (await api.conversation(conversation.id)).messages;
    const page = await openLong();
    await expect.poll(async () => (await assistantText(page)).at(-1)).toContain("const step = 40;");
    const transcript = page.locator(".transcript");
    expect(await page.locator(".transcript-item").count()).toBeLessThan(40);
    // Each mounted item tells its place among all of them, so the list reads as long as it is.
    const items = page.getByRole("list").filter({ has: page.locator(".transcript-item") }).getByRole("listitem").filter({ has: page.locator(".message") });
    expect(await items.first().getAttribute("aria-setsize")).toBe(String((await api.conversation(conversation.id)).messages.length));
    expect(await items.last().getAttribute("aria-posinset")).toBe(await items.last().getAttribute("aria-setsize"));

    const firstMessage = page.locator(`article[data-message-id="${first!.id}"]`);
    await expect
      .poll(async () => {
        await transcript.evaluate((element) => {
          element.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
          element.scrollBy(0, -1500);
        });
        return (await firstMessage.count()) === 1 && (await transcript.evaluate((element) => element.scrollTop)) === 0;
      })
      .toBe(true);
    expect(await firstMessage.locator(".message-content").textContent()).toContain("Question 1\n");
    await shoot(page, "long-top-dark");

    await page.getByRole("button", { name: "Go to the latest" }).click();
    await expect.poll(() => fromBottom(page)).toBeLessThanOrEqual(48);
    await expect.poll(() => page.getByRole("button", { name: "Go to the latest" }).count()).toBe(0);
    // The view is at its end by the list's estimated heights before the items there are mounted.
    await expect.poll(async () => (await assistantText(page)).at(-1)).toContain("const step = 40;");
    await page.close();
  });

  it("brings a new approval card into view with its run while it follows the end", async () => {
    const page = await openLong();
    // Under controlled access the first search already waits for its approval.
    await send(page, `Look it up\n${"!search step\n".repeat(8)}`);
    const card = page.locator(".approval-card");
    await expect.poll(() => card.count()).toBe(1);
    // The card and its run's timeline are in view at the end, and the view still follows.
    const inView = (selector: string) =>
      page.locator(selector).last().evaluate((element) => {
        const view = element.closest(".transcript")!.getBoundingClientRect();
        const box = element.getBoundingClientRect();
        return box.top < view.bottom && box.bottom > view.top;
      });
    await expect.poll(() => fromBottom(page)).toBeLessThanOrEqual(48);
    expect(await inView(".approval-card")).toBe(true);
    expect(await inView(".run-timeline")).toBe(true);
    expect(await page.getByRole("button", { name: "Go to the latest" }).count()).toBe(0);
    await shoot(page, "long-approval-dark");
    await page.locator(".composer-btn.stop").click();
    await expect.poll(() => page.locator(".composer-btn.send").count()).toBe(1);
    await page.close();
  });
  it("goes to the latest at once, also while an answer streams", async () => {
    const page = await openLong();
    // A held answer: it streams until Stop ends it, however long the steps below take.
    await send(page, "Go on\n!long\n!hold");
    await expect.poll(() => page.locator(".composer-btn.stop").count()).toBe(1);
    await scrollToTop(page);
    // At once: the click itself puts the view at its end, rather than starting a scroll that gets there later.
    const fromBottomAfterClick = await page.evaluate(() => {
      const transcript = document.querySelector<HTMLElement>(".transcript")!;
      document.querySelector<HTMLButtonElement>(".transcript-scroll-bottom")!.click();
      return transcript.scrollHeight - transcript.scrollTop - transcript.clientHeight;
    });
    expect(fromBottomAfterClick).toBeLessThanOrEqual(48);
    // The newest items then come whole from the markdown worker, and the view stays at the end meanwhile.
    await expect.poll(async () => (await fromBottom(page)) <= 48 && (await markdownPendingInView(page)) === 0).toBe(true);
    expect(await page.locator(".message.assistant").last().locator(".message-markdown").count()).toBe(1);
    await expect.poll(() => page.getByRole("button", { name: "Go to the latest" }).count()).toBe(0);
    await page.locator(".composer-btn.stop").click();
    await expect.poll(() => page.locator(".composer-btn.send").count()).toBe(1);
    await page.close();
  });

  it("keeps following when content that shrank under the view pulled it up and more was laid out below before that scroll event", async () => {
    const page = await openLong();
    const last = page.locator(".message-content").last();
    await last.evaluate((element: HTMLElement) => (element.style.paddingBottom = "3000px"));
    await expect.poll(() => fromBottom(page)).toBeLessThanOrEqual(48);
    // In one task, between two frames: the end shrinks by 3000 px, which the browser makes up for by pulling the
    // view up as it lays the page out; then as much is laid out below before the pull's scroll event comes, so
    // that the content is as tall as it was and nothing reports a resize.
    const pulledUp = await last.evaluate((element: HTMLElement) => {
      const transcript = element.closest<HTMLElement>(".transcript")!;
      element.style.paddingBottom = "0px";
      const before = transcript.scrollTop;
      element.style.paddingBottom = "3000px";
      return transcript.scrollHeight - before - transcript.clientHeight;
    });
    expect(pulledUp).toBe(3000);
    await expect.poll(() => fromBottom(page)).toBeLessThanOrEqual(48);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    expect(await page.getByRole("button", { name: "Go to the latest" }).count()).toBe(0);
    expect(await fromBottom(page)).toBeLessThanOrEqual(48);
    await page.close();
  });

  it("keeps a message's audio playing while its item is scrolled out of the window", async () => {
    // Thirty seconds of silence as 8 kHz, 8-bit mono PCM.
    const samples = 8000 * 30;
    const wave = Buffer.alloc(44 + samples, 0x80);
    wave.write("RIFF", 0);
    wave.writeUInt32LE(36 + samples, 4);
    wave.write("WAVEfmt ", 8);
    wave.writeUInt32LE(16, 16);
    wave.writeUInt16LE(1, 20);
    wave.writeUInt16LE(1, 22);
    wave.writeUInt32LE(8000, 24);
    wave.writeUInt32LE(8000, 28);
    wave.writeUInt16LE(1, 32);
    wave.writeUInt16LE(8, 34);
    wave.write("data", 36);
    wave.writeUInt32LE(samples, 40);
    const attachment = await api.uploadFileAttachment(conversation.id, new File([new Uint8Array(wave)], "silence.wav", { type: "audio/wav" }));
    await api.send(conversation.id, "Listen to this", [], [attachment.id]);
    const page = await openLong();
    await expect.poll(() => page.locator(".composer-btn.send").count()).toBe(1);
    const audio = page.locator('audio[aria-label="silence.wav"]');
    // A click is the user's gesture that lets the page start playing; one outside the transcript, so that no
    // item holds the focus (which would keep it mounted too).
    await page.locator(".conversation-title h1").click();
    await audio.evaluate((element: HTMLAudioElement) => element.play());
    await expect.poll(() => audio.evaluate((element: HTMLAudioElement) => !element.paused && element.currentTime > 0)).toBe(true);
    const item = page.locator(".transcript-item").filter({ has: audio });
    const position = Number(await item.getAttribute("aria-posinset"));

    await scrollToTop(page);
    expect(await page.locator(`.transcript-item[aria-posinset="${position - 2}"]`).count()).toBe(0);
    expect(await audio.count()).toBe(1);
    expect(await audio.evaluate((element: HTMLAudioElement) => !element.paused)).toBe(true);
    const playedAt = await audio.evaluate((element: HTMLAudioElement) => element.currentTime);
    await expect.poll(() => audio.evaluate((element: HTMLAudioElement) => element.currentTime)).toBeGreaterThan(playedAt);

    // Paused, it is let go like any other item out of view.
    await audio.evaluate((element: HTMLAudioElement) => element.pause());
    await expect.poll(() => item.count()).toBe(0);
    await page.close();
  });
});

describe("stages", () => {
  it("invites to open a project, then to create a chat in it", async () => {
    const page = await openApp();
    // Removed where the app does not run: an app still opening the last conversation would store it again.
    await reloadWithStored(page, { [lastConversationKey]: null });
    const stage = page.locator(".empty-stage");
    await expect.poll(() => stage.locator("h2").textContent()).toBe("Start in a project.");
    // The page may still be selecting a project on its own; either way the stage offers one of the two.
    const invitation = stage.locator("button");
    await expect.poll(() => invitation.textContent()).toMatch(/^(Create or open project|New Chat)$/);
    if ((await invitation.textContent()) === "Create or open project") {
      await page.locator(".project-select", { hasText: "Atlas" }).first().click();
    }
    await expect.poll(() => stage.locator("button").textContent()).toBe("New Chat");
    await shoot(page, "empty-dark");
    await page.close();
  });
});
