import { act, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConversationDetail, Message, RunEvent, SendMessageResponse, WorkspaceEvent } from "../foundation/runtime";
import { openRunEventStream } from "../foundation/runtime/streams/runEventStream";
import { FakeEventSource } from "../foundation/runtime/testing/fakeEventSource";
import { deferred, type Deferred } from "../foundation/testing/deferred";
import { conversation, detail, project, run } from "../foundation/workspace/testing/workspaceFixtures";
import type { ProjectListProps } from "../workspace/projectTree/ProjectList";
import { activeRunStatuses } from "../workspace/runs/runStatuses";
import type { WorkbenchProps } from "../workspace/workbench/Workbench";
import { WorkspaceShell } from "./WorkspaceShell";

// The shell with its real store, run controller and composer over a stubbed runtime client whose answers
// and run streams the test releases in the orders the runtime may give them.

const seen = vi.hoisted(() => ({ tree: null as ProjectListProps | null, workbench: null as WorkbenchProps | null }));

vi.mock("../workspace/projectTree/ProjectList", async (importOriginal) =>
  (await import("../foundation/testing/recordingProps")).recordingProps(importOriginal, "ProjectList", (props: ProjectListProps) => {
    seen.tree = props;
  }),
);
vi.mock("../workspace/workbench/Workbench", async (importOriginal) =>
  (await import("../foundation/testing/recordingProps")).recordingProps(importOriginal, "Workbench", (props: WorkbenchProps) => {
    seen.workbench = props;
  }),
);

const runtime = vi.hoisted(() => ({
  sources: [] as { runId: string; source: unknown }[],
  workspaceListeners: new Set<(event: unknown) => void>(),
}));

const client = await vi.hoisted(async () => (await import("./testing/shellRuntime")).shellClientStub());
vi.mock("../foundation/runtime", async (importOriginal) =>
  (await import("./testing/shellRuntime")).runtimeModuleWith(importOriginal, client, (listener) => {
    runtime.workspaceListeners.add(listener);
    return () => runtime.workspaceListeners.delete(listener);
  }),
);

const atlas = project("atlas", { display_name: "Atlas" });
const chat = conversation("c1", { project_id: "atlas", title: "Tide tables" });
const userMessage = (id: string, runId: string): Message => ({
  id,
  role: "user",
  content: "Status please",
  state: "complete",
  created_at: "2025-01-01T00:00:00Z",
  completed_at: null,
  run_id: runId,
  attachments: [],
  source: null,
});
const runOf = (id: string, status: string, sequence = 1) => ({ ...run(id, status), sequence, trigger_message_id: `m-${id}` });

/** What the runtime holds for the conversation: with no run, or with `runId` in `status`. */
function stored(runId: string | null, status = "running", fields: Partial<ConversationDetail> = {}): ConversationDetail {
  if (runId === null) return detail(chat);
  return detail(
    { ...chat, active_run_status: activeRunStatuses.has(status) ? status : null },
    { messages: [userMessage(`m-${runId}`, runId)], runs: [runOf(runId, status)], ...fields },
  );
}

let conversationReads: Deferred<ConversationDetail>[];
let sends: Deferred<SendMessageResponse>[];

beforeEach(() => {
  runtime.sources.length = 0;
  conversationReads = [];
  sends = [];
  client.projects.mockImplementation(async (filter: string) => (filter === "active" ? [atlas] : []));
  client.profiles.mockResolvedValue([]);
  client.conversations.mockResolvedValue([chat]);
  client.cancel.mockResolvedValue(runOf("r1", "cancelled"));
  client.conversation.mockImplementation(() => {
    const read = deferred<ConversationDetail>();
    conversationReads.push(read);
    return read.promise;
  });
  client.send.mockImplementation(() => {
    const reply = deferred<SendMessageResponse>();
    sends.push(reply);
    return reply.promise;
  });
  client.events.mockImplementation((runId: string, listener: (event: RunEvent) => void) => {
    const source = new FakeEventSource(runId);
    runtime.sources.push({ runId, source });
    return openRunEventStream(source, listener);
  });
});
afterEach(() => {
  Object.assign(seen, { tree: null, workbench: null });
  runtime.workspaceListeners.clear();
  vi.clearAllMocks();
  localStorage.clear();
});

async function flush() {
  await act(async () => {
    for (let turn = 0; turn < 5; turn += 1) await Promise.resolve();
  });
}

/** Answers the oldest unanswered conversation read. */
async function answerRead(value: ConversationDetail) {
  const read = conversationReads.shift();
  if (!read) throw new Error("no conversation read is waiting");
  await act(async () => read.resolve(structuredClone(value)));
  await flush();
}

async function answerSend(runId: string, status = "running") {
  const reply = sends.shift();
  if (!reply) throw new Error("no send is waiting");
  await act(async () => reply.resolve({ message: userMessage(`m-${runId}`, runId), run: runOf(runId, status), queued: false }));
  await flush();
}

/** Delivers a server-sent event on the newest stream of the run. */
function emit(runId: string, kind: string, sequence: number, payload: Record<string, unknown> = {}) {
  const entry = runtime.sources.findLast((candidate) => candidate.runId === runId);
  if (!entry) throw new Error(`no stream of ${runId}`);
  act(() => (entry.source as FakeEventSource).emit(kind, JSON.stringify({ sequence, payload })));
}

function workspaceEvent(event: WorkspaceEvent) {
  act(() => {
    for (const listener of runtime.workspaceListeners) listener(event);
  });
}

async function openChat() {
  render(<WorkspaceShell />);
  await waitFor(() => expect(seen.tree?.project?.id).toBe("atlas"));
  act(() => void seen.tree!.onSelectConversation("c1", atlas));
  await answerRead(stored(null));
  await waitFor(() => expect(composer().getByRole("button", { name: "Send message" })).toBeInTheDocument());
}

async function send() {
  await act(async () => void seen.workbench!.composerProps.onSend("Status please").catch(() => {}));
  await flush();
}

/** The composer, where the run's buttons are looked up: a role query weighs every element under its root. */
const composer = () => within(document.querySelector<HTMLElement>("form.composer")!);
const stopButton = () => composer().getByRole("button", { name: "Stop run" });

async function expectStopCancels(runId: string) {
  expect(stopButton()).toBeEnabled();
  await act(async () => stopButton().click());
  await flush();
  expect(client.cancel).toHaveBeenCalledWith(runId);
}

type Step = () => Promise<void> | void;

const updated = (fields: Record<string, unknown> = {}) =>
  workspaceEvent({ kind: "workspace.conversation.updated", project_id: "atlas", conversation_id: "c1", ...fields } as WorkspaceEvent);
const reselect: Step = () => act(() => void seen.tree!.onSelectConversation("c1", atlas));
const waitingForApproval = stored("r1", "waiting_approval", {
  approvals: [{ id: "ap1", run_id: "r1", status: "pending", action_kind: "tool_call", requested_at: "2025-01-01T00:00:00Z", action_payload: {}, decision: null, decided_at: null }],
});

describe("Stop run while a run streams", () => {
  // Each order ends with the run's reply streaming into the open conversation (held back while an approval
  // waits); Stop must then stop that run.
  it.each<[string, string, Step[]]>([
    ["the send answered after the conversation loaded", "r1", [send, () => answerSend("r1")]],
    [
      "the conversation opened again during the send, read before the run was stored and answered before the send's reply",
      "r1",
      [send, reselect, () => answerRead(stored(null)), () => answerSend("r1")],
    ],
    [
      "the conversation opened again during the send, read before the run was stored and answered after the send's reply",
      "r1",
      [send, reselect, () => answerSend("r1"), () => answerRead(stored(null))],
    ],
    [
      "a re-read that the runtime answered before the run was stored, applied after the send's reply",
      "r1",
      [send, () => updated(), () => answerSend("r1"), () => answerRead(stored(null))],
    ],
    [
      "the run's approval announced and read before the send's reply",
      "r1",
      [send, () => updated({ run_id: "r1", status: "waiting_approval" }), () => answerRead(waitingForApproval), () => answerSend("r1")],
    ],
    [
      "the run's status events before the send's reply",
      "r1",
      [
        send,
        () => updated({ run_id: "r1", status: "running" }),
        () => answerRead(stored("r1")),
        () => emit("r1", "run.status", 1, { run_id: "r1", status: "running" }),
        () => answerSend("r1"),
      ],
    ],
    ["a run started elsewhere, learnt from its announcement", "r9", [() => updated({ run_id: "r9", status: "running" }), () => answerRead(stored("r9"))]],
    [
      "a run started elsewhere whose re-read tells the conversation's status before it lists the run",
      "r9",
      [() => updated({ run_id: "r9", status: "running" }), () => answerRead(detail({ ...chat, active_run_status: "running" }))],
    ],
  ])("%s", async (_title, runId, steps) => {
    await openChat();
    for (const step of steps) await step();
    emit(runId, "assistant_delta", 2, { text: "Hello" });
    const approvalWaits = seen.workbench!.detail!.approvals.some((approval) => approval.status === "pending");
    if (!approvalWaits) await waitFor(() => expect(screen.getByText("Hello")).toBeInTheDocument());
    await expectStopCancels(runId);
  });
});

const runningMark = () => document.querySelector(".conversation-status");
const sendButton = () => composer().queryByRole("button", { name: "Send message" });

/** Neither the composer nor the list counts the conversation as running. */
function expectNotRunning() {
  expect(composer().queryByRole("button", { name: "Stop run" })).toBeNull();
  expect(sendButton()).not.toBeNull();
  expect(runningMark()).toBeNull();
}

describe("the end of a run", () => {
  it.each([
    ["completed", {}, "succeeded"],
    ["error", { message: "The model refused" }, "failed"],
    ["cancelled", {}, "cancelled"],
  ])("after %s, the conversation no longer counts as running while its reload is out, nor when the reload fails", async (kind, payload, status) => {
    await openChat();
    await send();
    await answerSend("r1");
    emit("r1", "assistant_delta", 1, { text: "Hello" });
    await waitFor(() => expect(runningMark()).not.toBeNull());
    emit("r1", kind, 2, payload);
    await flush();
    expectNotRunning();
    const read = conversationReads.shift()!;
    await act(async () => read.reject(new Error("The runtime is busy")));
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent("The run finished, but the chat could not be refreshed: The runtime is busy");
    expectNotRunning();
    expect(seen.workbench!.detail!.runs[0]!.status).toBe(status);
  });

  it("a run that ends with another queued behind it leaves the queued run to Stop", async () => {
    await openChat();
    await send();
    await answerSend("r1");
    await send();
    const reply = sends.shift()!;
    await act(async () => reply.resolve({ message: userMessage("m-r2", "r2"), run: runOf("r2", "queued", 2), queued: true }));
    await flush();
    emit("r1", "completed", 1);
    await flush();
    expect(runningMark()).toHaveTextContent("Running");
    expect(seen.workbench!.detail!.conversation.active_run_status).toBe("queued");
    client.cancel.mockResolvedValueOnce(runOf("r2", "cancelled", 2));
    await expectStopCancels("r2");
  });

  it("Stopping... turns into Send once the run ends, never into a Stop that cannot stop anything", async () => {
    await openChat();
    await send();
    await answerSend("r1");
    emit("r1", "assistant_delta", 1, { text: "Hello" });
    await expectStopCancels("r1");
    expect(composer().getByRole("button", { name: "Stopping..." })).toBeDisabled();
    emit("r1", "cancelled", 2);
    await flush();
    expectNotRunning();
    await answerRead(stored("r1", "cancelled"));
    await answerRead(stored("r1", "cancelled"));
    expectNotRunning();
  });
});
