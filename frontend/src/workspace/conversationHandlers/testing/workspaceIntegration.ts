// The workspace's operations and conversation handlers over the real stand-in runtime: the real runtime
// client, the store's reducer as the store, and a stub run controller that records its calls.
import { EventSource } from "eventsource";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { vi } from "vitest";
import { translate } from "../../../foundation/i18n/translate";
import { createRuntimeClient, type Project, type RuntimeClient } from "../../../foundation/runtime";
import type { EventSourceLike } from "../../../foundation/runtime/streams/eventSource";
import { startRuntime, type RunningRuntime } from "../../../../e2e/harness/runtimeProcess";
import { actionsOver } from "../../actions/testing/actionsHarness";
import type { ComposerSession } from "../../composer/composerProps";
import type { MessageImagePreview, PreviewOpenRequest } from "../../resourcePane/paneRequests";
import { createConversationHandlers } from "../conversationHandlers";
import { deriveConversationState } from "../derivedConversationState";

/** The page's own origin, which the runtime always serves: what the page creates is not announced. */
const pageOrigin = "quillmere://localhost";

export interface SentRequest {
  method: string;
  path: string;
  body: unknown;
}

/** Answers instead of the runtime for the requests it matches (once each), else lets them through. */
export type Refusal = (method: string, path: string) => Response | null;

export const refusal = (status: number, detail: string) =>
  new Response(JSON.stringify({ detail }), { status, headers: { "Content-Type": "application/json" } });

export interface TestRuntime {
  runtime: RunningRuntime;
  /** Another local client: no Origin, so the runtime announces what it creates. */
  other: RuntimeClient;
  /** A fresh project folder with a new project opened on it by the other client. */
  openFolder(name: string): Promise<Project>;
  folder(name: string): string;
  stop(): Promise<void>;
}

export async function startTestRuntime(): Promise<TestRuntime> {
  const dataDir = mkdtempSync(join(tmpdir(), "quillmere-workspace-data-"));
  const folders = mkdtempSync(join(tmpdir(), "quillmere-workspace-projects-"));
  const runtime = await startRuntime(dataDir);
  const other = createRuntimeClient({ baseUrl: runtime.baseUrl, isInShell: () => false, feedbackTarget: () => null });
  await other.waitForRuntime(10_000);
  let count = 0;
  return {
    runtime,
    other,
    folder: (name) => join(folders, name),
    async openFolder(name) {
      const path = join(folders, `${name}-${++count}`);
      mkdirSync(path);
      return (await other.openProject(path)).project;
    },
    async stop() {
      await runtime.stop();
      rmSync(dataDir, { recursive: true, force: true });
      rmSync(folders, { recursive: true, force: true });
    },
  };
}

/** The page's client: it records every request and lets `refusals` answer some of them instead. */
export function pageClient(baseUrl: string) {
  const sent: SentRequest[] = [];
  const refusals: Refusal[] = [];
  const client = createRuntimeClient({
    baseUrl,
    fetch: async (input, init) => {
      const url = new URL(String(input));
      const method = init?.method ?? "GET";
      const path = `${url.pathname}${url.search}`;
      const body = typeof init?.body === "string" ? JSON.parse(init.body) : undefined;
      if (url.pathname !== "/runtime/request-token") sent.push({ method, path, body });
      for (const [index, refuse] of refusals.entries()) {
        const answer = refuse(method, url.pathname);
        if (answer) {
          refusals.splice(index, 1);
          return answer;
        }
      }
      const headers = new Headers(init?.headers);
      headers.set("Origin", pageOrigin);
      return fetch(input, { ...init, headers });
    },
    openEventSource: (url) => new EventSource(url) as unknown as EventSourceLike,
    isInShell: () => false,
    feedbackTarget: () => null,
  });
  return { client, sent, refusals };
}

/** The workspace of one page: store, operations, handlers and a recording run controller. */
export function workspaceOver(baseUrl: string) {
  const { client, sent, refusals } = pageClient(baseUrl);
  const harness = actionsOver(client);
  const { stateRef, dispatch, actions, selection } = harness;
  const runController = {
    send: vi.fn(async (_content: string, _refs?: readonly string[], _attachments?: readonly unknown[]) => {}),
    ensureRunWatched: vi.fn(),
    applyApprovalUpdate: vi.fn(() => 1),
  };
  const requests = {
    image: [] as MessageImagePreview[],
    open: [] as PreviewOpenRequest[],
    deciding: [] as (string | null)[],
  };
  let composerSessions: ReadonlyMap<string, ComposerSession> = new Map();
  let requestCount = 0;
  const handlers = createConversationHandlers({
    stateRef,
    dispatch,
    client,
    t: (key, params) => translate("en-US", key, params),
    actions,
    runController,
    derived: () => deriveConversationState(stateRef.current, composerSessions),
    ...selection,
    shouldFollowTranscriptRef: { current: false },
    pendingConversationResultsRef: { current: new Map() },
    catalogRequestId: { current: 0 },
    collapseSidebar: () => {},
    windowWidth: () => 1280,
    setDecidingApprovalId: (id) => requests.deciding.push(id),
    setMessageImagePreview: (request) => requests.image.push(request),
    setPreviewOpenRequest: (request) => requests.open.push(request),
    setComposerSessions: (update) => {
      composerSessions = typeof update === "function" ? update(composerSessions) : update;
    },
    newRequestId: () => `request-${++requestCount}`,
  });
  /** The requests sent since the last call. */
  const takeSent = () => sent.splice(0);
  return { client, sent, takeSent, refusals, ...harness, runController, requests, handlers };
}

export const paths = (requests: readonly SentRequest[]) => requests.map((request) => `${request.method} ${request.path}`);
