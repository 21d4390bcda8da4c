// The runtime that the shell's tests stand in for: a stubbed client and the runtime module around it.
import { vi } from "vitest";

/** A client with every call the shell and its views make; the calls whose answers a test never needs
 * (the composer's tool row and context ring, a run's event log) never answer. */
export function shellClientStub() {
  return {
    projects: vi.fn(),
    profiles: vi.fn(),
    profileModels: vi.fn(),
    conversations: vi.fn(),
    conversation: vi.fn(),
    project: vi.fn(),
    archiveProject: vi.fn(),
    removeProject: vi.fn(),
    deleteProject: vi.fn(),
    deleteConversation: vi.fn(),
    send: vi.fn(),
    cancel: vi.fn(),
    events: vi.fn(),
    waitForRuntime: vi.fn(),
    imBindingsMany: vi.fn(async (_ids: string[]): Promise<unknown[]> => []),
    conversationPermissionPolicy: vi.fn(() => new Promise(() => {})),
    contextUsage: vi.fn(() => new Promise(() => {})),
    runEventLog: vi.fn(() => new Promise(() => {})),
  };
}

/** For a mock of the runtime module: its own exports with `client` as the client, the workspace's events
 * handed to `subscribeRuntimeEvents`, and no IM events. */
export async function runtimeModuleWith(
  importOriginal: () => Promise<unknown>,
  client: ReturnType<typeof shellClientStub>,
  subscribeRuntimeEvents: (listener: (event: unknown) => void) => () => void = () => () => {},
): Promise<Record<string, unknown>> {
  return {
    ...((await importOriginal()) as Record<string, unknown>),
    RuntimeClient: client,
    subscribeRuntimeEvents,
    subscribeImEvents: () => () => {},
  };
}
