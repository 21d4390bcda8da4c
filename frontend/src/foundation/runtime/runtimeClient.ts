// RuntimeClient: the views' only way to the runtime. Every operation, grouped by family.
import { defaultConnection, type RuntimeConnection } from "./connection";
import { waitForRuntime } from "./health";
import { conversationOperations } from "./operations/conversations";
import { dialogOperations } from "./operations/dialogs";
import { imOperations } from "./operations/im";
import { mcpOperations } from "./operations/mcp";
import { mediaProfileOperations } from "./operations/mediaProfiles";
import { messageOperations } from "./operations/messages";
import { modelProfileOperations } from "./operations/modelProfiles";
import { projectOperations } from "./operations/projects";
import { resourceOperations } from "./operations/resources";
import { scheduleOperations } from "./operations/schedules";
import { settingsOperations } from "./operations/settings";
import { skillAndAgentOperations } from "./operations/skillsAndAgents";
import type { RunEvent } from "./records/runEvents";
import { type ImStreamSignal, openImEventStream } from "./streams/imEventStream";
import { openRunEventStream, type StreamHandle } from "./streams/runEventStream";
import { type ConnectionState, openWorkspaceEventStream, type WorkspaceEvent } from "./streams/workspaceEventStream";
import { createTransport } from "./transport";

function streamOperations(connection: RuntimeConnection) {
  const open = (path: string) => connection.openEventSource(`${connection.baseUrl}${path}`);
  return {
    /** The run's events; ends with one synthetic "end" when the stream is lost for good. */
    events: (runId: string, listener: (event: RunEvent) => void): StreamHandle =>
      openRunEventStream(open(`/runs/${runId}/events`), listener),
    runtimeEvents: (
      onEvent: (event: WorkspaceEvent) => void,
      onState?: (state: ConnectionState) => void,
    ): StreamHandle => openWorkspaceEventStream(open("/events"), onEvent, onState),
    imEvents: (listener: (event: ImStreamSignal) => void): StreamHandle => openImEventStream(open("/im/events"), listener),
  };
}

/** A client of its own; the page uses the one RuntimeClient, tests and tools may point one elsewhere. */
export function createRuntimeClient(overrides: Partial<RuntimeConnection> = {}) {
  const connection: RuntimeConnection = { ...defaultConnection(), ...overrides };
  const transport = createTransport(connection);
  return {
    waitForRuntime: (budgetMs?: number) => waitForRuntime(connection, budgetMs),
    ...dialogOperations(transport),
    ...messageOperations(transport),
    ...projectOperations(transport),
    ...conversationOperations(transport),
    ...resourceOperations(transport),
    ...modelProfileOperations(transport),
    ...settingsOperations(transport),
    ...mediaProfileOperations(transport),
    ...imOperations(transport),
    ...mcpOperations(transport),
    ...skillAndAgentOperations(transport),
    ...scheduleOperations(transport),
    ...streamOperations(connection),
  };
}

export type RuntimeClient = ReturnType<typeof createRuntimeClient>;

export const RuntimeClient: RuntimeClient = createRuntimeClient();
