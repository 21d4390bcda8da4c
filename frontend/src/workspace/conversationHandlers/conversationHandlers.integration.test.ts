// The conversation handlers against the real stand-in runtime.
import { File } from "node:buffer";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { writeLastConversation } from "../../foundation/preferences/preferences";
import type { Conversation, Project, WorkspaceEvent } from "../../foundation/runtime";
import { modelProfileWrite } from "../../foundation/workspace/testing/workspaceFixtures";
import { runtimeBinaryPresent } from "../../../e2e/harness/runtimeProcess";
import { recognizeImagePrompt } from "./imageRecognition";
import { paths, startTestRuntime, workspaceOver, type TestRuntime } from "./testing/workspaceIntegration";

// The page's local storage does not exist here; what the selection stores is recorded instead.
vi.mock("../../foundation/preferences/preferences", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../foundation/preferences/preferences")>()),
  writeLastConversation: vi.fn(),
}));

let test: TestRuntime;

beforeAll(async () => {
  if (runtimeBinaryPresent) test = await startTestRuntime();
});
afterAll(async () => test?.stop());
afterEach(() => vi.mocked(writeLastConversation).mockClear());

const png = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000003000000020802000000121" +
    "6f14d0000001149444154789c63f8cfc0004130fa3f03003ed505fba82e2f4d0000000049454e44ae426082",
  "hex",
);

async function projectWithChats(name: string, count = 1): Promise<{ project: Project; chats: Conversation[] }> {
  const project = await test.openFolder(name);
  const chats: Conversation[] = [];
  for (let index = 0; index < count; index += 1) {
    const chat = await test.other.createConversation(project.id);
    chats.push(await test.other.renameConversation(chat.id, `${name} ${index + 1}`));
  }
  return { project, chats };
}

const shownTitle = (page: ReturnType<typeof workspaceOver>) => page.stateRef.current.conversation?.conversation.title ?? null;

describe.runIf(runtimeBinaryPresent)("selection", () => {
  it("stores only the second of two quick selections as the last conversation", async () => {
    const { project, chats } = await projectWithChats("Quick", 2);
    const page = workspaceOver(test.runtime.baseUrl);
    await Promise.all([page.handlers.selectConversation(chats[0]!.id, project), page.handlers.selectConversation(chats[1]!.id, project)]);
    expect(shownTitle(page)).toBe("Quick 2");
    expect(vi.mocked(writeLastConversation).mock.calls).toEqual([[project.id, chats[1]!.id]]);
  });

  it("shows the previous conversation again when a conversation of the open project is gone", async () => {
    const { project, chats } = await projectWithChats("Harbour", 2);
    const page = workspaceOver(test.runtime.baseUrl);
    await page.handlers.selectConversation(chats[0]!.id, project);
    await test.other.deleteConversation(chats[1]!.id);
    await page.handlers.selectConversation(chats[1]!.id, project);
    expect(shownTitle(page)).toBe("Harbour 1");
    expect(page.stateRef.current.selectedConversationId).toBe(chats[0]!.id);
    expect(page.stateRef.current.notice).toBe("Conversation not found");
  });

  it("leaves another project's failed selection with no detail and no selection", async () => {
    const atlas = await projectWithChats("Atlas");
    const borealis = await projectWithChats("Borealis");
    const page = workspaceOver(test.runtime.baseUrl);
    await page.handlers.selectConversation(atlas.chats[0]!.id, atlas.project);
    await test.other.deleteConversation(borealis.chats[0]!.id);
    await page.handlers.selectConversation(borealis.chats[0]!.id, borealis.project);
    expect(page.stateRef.current.project?.id).toBe(borealis.project.id);
    expect(page.stateRef.current.conversation).toBeNull();
    expect(page.stateRef.current.selectedConversationId).toBeNull();
    expect(page.selection.selectedConversationIdRef.current).toBeNull();
    expect(page.stateRef.current.notice).toBe("Conversation not found");
  });
});

describe.runIf(runtimeBinaryPresent)("conversation actions", () => {
  it("creates a conversation without a model profile from an empty body, first in the active list and open", async () => {
    const { project, chats } = await projectWithChats("Create", 2);
    const page = workspaceOver(test.runtime.baseUrl);
    page.dispatch({ type: "SET", key: "projects", value: [project] });
    await page.actions.activateProject(project);
    page.takeSent();
    await page.handlers.createConversation(project.id);
    const create = page.sent.find((request) => request.method === "POST" && request.path === `/projects/${project.id}/conversations`);
    expect(create?.body).toEqual({});
    const created = page.stateRef.current.conversation!.conversation;
    expect(page.stateRef.current.selectedConversationId).toBe(created.id);
    const listed = page.stateRef.current.conversationLists.get(project.id)?.get("active") ?? [];
    expect(listed.map((entry) => entry.id)).toEqual([created.id, ...listed.slice(1).map((entry) => entry.id)]);
    expect(listed.slice(1).map((entry) => entry.id).sort()).toEqual(chats.map((chat) => chat.id).sort());
    await expect.poll(async () => (await test.other.conversations(project.id, "active"))[0]?.id).toBe(created.id);
  });

  it("refuses archiving and deleting while a run is active, and sends a restore", async () => {
    const { chats } = await projectWithChats("Busy");
    const page = workspaceOver(test.runtime.baseUrl);
    const busy = { ...chats[0]!, active_run_status: "running" };
    await page.handlers.archiveConversation(busy);
    expect(page.stateRef.current.notice).toBe("Cancel the active Run before archiving this chat.");
    page.handlers.requestConversationDeletion(busy);
    expect(page.stateRef.current.notice).toBe("Cancel the active Run before deleting this chat.");
    expect(page.stateRef.current.pendingDeletion).toBeNull();
    expect(page.sent).toEqual([]);
    await test.other.archiveConversation(chats[0]!.id);
    await page.handlers.restoreConversation({ ...busy, lifecycle_state: "archived" });
    expect(paths(page.sent)).toContain(`POST /conversations/${chats[0]!.id}/restore`);
    expect(page.stateRef.current.conversationListState).toBe("active");
  });

  it("replaces the run and its status in the detail when a write is approved under the controlled preset", async () => {
    const { project, chats } = await projectWithChats("Approve");
    const chat = chats[0]!;
    const { run } = await test.other.send(chat.id, "!write notes.md hi");
    await expect.poll(async () => (await test.other.conversation(chat.id)).runs[0]?.status, { timeout: 30_000 }).toBe("waiting_approval");
    const page = workspaceOver(test.runtime.baseUrl);
    await page.handlers.selectConversation(chat.id, project);
    const approval = page.stateRef.current.conversation!.approvals.find((entry) => entry.run_id === run.id && entry.status === "pending")!;
    await page.handlers.decideApproval(approval.id, "approve");
    expect(page.runController.applyApprovalUpdate).toHaveBeenCalledWith(chat.id, expect.objectContaining({ id: approval.id, status: "approved" }));
    const detail = page.stateRef.current.conversation!;
    const decided = detail.runs.find((entry) => entry.id === run.id)!;
    expect(decided.status).not.toBe("waiting_approval");
    expect(detail.conversation.active_run_status).toBe(decided.status);
    expect(page.requests.deciding).toEqual([approval.id, null]);
  });
});

describe.runIf(runtimeBinaryPresent)("image recognition", () => {
  it("refuses in order, and a failing send deletes the attachment it made", async () => {
    const { project, chats } = await projectWithChats("Images", 2);
    writeFileSync(join(project.canonical_path, "chart.png"), png);
    const page = workspaceOver(test.runtime.baseUrl);
    await page.handlers.recognizeImage("chart.png");
    expect(page.stateRef.current.notice).toBe("Open a chat before recognizing a project image.");

    await test.other.archiveConversation(chats[1]!.id);
    await page.handlers.selectConversation(chats[1]!.id, project);
    await page.handlers.recognizeImage("chart.png");
    expect(page.stateRef.current.notice).toBe("Restore this chat before recognizing an image.");

    await page.handlers.selectConversation(chats[0]!.id, project);
    await page.handlers.recognizeImage("chart.png");
    expect(page.stateRef.current.notice).toContain("The selected model cannot take images directly");

    const profile = await page.client.saveProfile(modelProfileWrite("Vision", { model: "seeing", is_default: true }));
    page.dispatch({ type: "SET", key: "profiles", value: [profile] });
    await page.handlers.saveVisionState(profile.id, "seeing", "supported");
    page.takeSent();
    page.runController.send.mockRejectedValueOnce(new Error("Sending failed"));
    await page.handlers.recognizeImage("chart.png");
    const [snapshot, removal] = page.takeSent();
    expect(paths([snapshot!])).toEqual([`POST /conversations/${chats[0]!.id}/attachments/from-project-image`]);
    const [content, references, attachments] = page.runController.send.mock.calls[0]!;
    expect([content, references]).toEqual([recognizeImagePrompt, []]);
    const attachmentId = (attachments as { id: string }[])[0]!.id;
    expect(paths([removal!])).toEqual([`DELETE /conversations/${chats[0]!.id}/attachments/${attachmentId}`]);
    expect((await fetch(page.client.attachmentBlobUrl(attachmentId))).status).toBe(404);
    expect(page.stateRef.current.notice).toBe("Sending failed");
  });
});

describe.runIf(runtimeBinaryPresent)("opening attachments and references", () => {
  it("hands a file to the system, shows an image in the pane, and opens the project folder itself with the system", async () => {
    const { project, chats } = await projectWithChats("Files");
    const page = workspaceOver(test.runtime.baseUrl);
    await page.handlers.selectConversation(chats[0]!.id, project);
    const file = await page.client.uploadFileAttachment(chats[0]!.id, new File(["minutes"], "minutes.txt", { type: "text/plain" }) as unknown as Blob);
    const image = await page.client.uploadImageAttachment(chats[0]!.id, new File([png], "chart.png", { type: "image/png" }) as unknown as Blob);
    const opened = test.runtime.openedTargets().length;

    await page.handlers.previewAttachment(file);
    expect((await test.runtime.waitForOpened(opened + 1)).at(-1)).toContain("minutes");
    expect(page.requests.image).toEqual([]);

    await page.handlers.previewAttachment(image);
    expect(page.requests.image).toEqual([
      { id: image.id, name: "chart.png", url: page.client.attachmentBlobUrl(image.id), requestId: "request-1", conversationId: chats[0]!.id },
    ]);
    const key = `${project.id}:${chats[0]!.id}`;
    expect(page.stateRef.current.previewOpenByWorkspace.get(key)).toBe(true);

    page.dispatch({ type: "SET_PREVIEW_OPEN", workspaceKey: key, value: false });
    await page.handlers.openReference({ kind: "path", value: project.canonical_path.toUpperCase() + "/" });
    expect((await test.runtime.waitForOpened(opened + 2)).at(-1)).toBe(project.canonical_path);
    expect(page.requests.open).toEqual([]);
    expect(page.stateRef.current.previewOpenByWorkspace.get(key)).toBe(false);

    await page.handlers.openReference({ kind: "path", value: "docs/readme.md" });
    await page.handlers.openReference({ kind: "url", value: "https://example.org/" });
    expect(page.requests.open.map(({ requestId: _, ...request }) => request)).toEqual([
      { kind: "path", path: "docs/readme.md", conversationId: chats[0]!.id },
      { kind: "web", url: "https://example.org/", conversationId: chats[0]!.id },
    ]);
  });
});

describe.runIf(runtimeBinaryPresent)("creation events", () => {
  /** The page listening to the runtime's real workspace stream. */
  async function listeningPage() {
    const page = workspaceOver(test.runtime.baseUrl);
    const steps: Promise<void>[] = [];
    let connected!: () => void;
    const open = new Promise<void>((resolve) => (connected = resolve));
    const stream = page.client.runtimeEvents((event: WorkspaceEvent) => {
      if (event.kind === "workspace.sync") connected();
      const step = page.handlers.onWorkspaceEvent(event);
      if (step) steps.push(step);
    });
    await open;
    return { page, steps, close: () => stream.close() };
  }

  it("opens a conversation that another client created in an active project", async () => {
    const atlas = await projectWithChats("EventAtlas");
    const borealis = await test.openFolder("EventBorealis");
    const { page, steps, close } = await listeningPage();
    try {
      await page.handlers.selectConversation(atlas.chats[0]!.id, atlas.project);
      await page.actions.changeConversationListState("archived");
      page.dispatch({ type: "SET", key: "projectListState", value: "removed" });
      const created = await test.other.createConversation(borealis.id);
      await expect.poll(() => page.stateRef.current.selectedConversationId, { timeout: 30_000 }).toBe(created.id);
      await Promise.all(steps);
      expect(page.stateRef.current).toMatchObject({ projectListState: "active", conversationListState: "active" });
      expect(page.stateRef.current.project?.id).toBe(borealis.id);
      expect(page.stateRef.current.expandedProjectIds.has(borealis.id)).toBe(true);
      expect(page.stateRef.current.conversation?.conversation.id).toBe(created.id);
    } finally {
      close();
    }
  });

  it("changes nothing for a conversation created in an archived project", async () => {
    const atlas = await projectWithChats("QuietAtlas");
    const archived = await test.openFolder("QuietArchive");
    await test.other.archiveProject(archived.id);
    const { page, steps, close } = await listeningPage();
    try {
      await page.handlers.selectConversation(atlas.chats[0]!.id, atlas.project);
      const before = page.stateRef.current;
      await test.other.createConversation(archived.id);
      await expect.poll(() => steps.length, { timeout: 30_000 }).toBe(1);
      await Promise.all(steps);
      expect(page.stateRef.current).toBe(before);
    } finally {
      close();
    }
  });
});
