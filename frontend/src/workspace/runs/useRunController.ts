// The run controller: sends messages, follows every active run of the workspace over its event stream,
// keeps the store's run state and the open conversation up to date, and stops runs. It renders nothing.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";
import { RuntimeClient, type AgentMode, type Approval, type Attachment, type Run } from "../../foundation/runtime";
import { currentActiveRun } from "./currentActiveRun";
import { cancelSelectedRun } from "./runCancel";
import { createControllerContext, resetController, type ResolvedInputs, type RunControllerInputs } from "./runControllerContext";
import { sendMessage } from "./runSend";
import { runStreamHub } from "./runStreams";
import { watchRun } from "./runWatch";

export type { RunControllerInputs } from "./runControllerContext";
export { SendNotPossibleError } from "./runSend";

/** Resolves once the message was accepted; rejects when it was not posted, so the caller keeps the draft. */
export type SendRunMessage = (
  content: string,
  capabilityRefs?: readonly string[],
  attachments?: readonly Attachment[],
  agentMode?: AgentMode,
  explicitAgent?: string,
) => Promise<void>;

export interface RunController {
  send: SendRunMessage;
  /** Always resolves; failures become the notice. */
  cancel(): Promise<void>;
  /** Watches the runs' current active run unless it already has a watch or an open stream. */
  ensureRunWatched(conversationId: string, runs: readonly Pick<Run, "id" | "status">[]): void;
  /** Answers the conversation's new approval version. */
  applyApprovalUpdate(conversationId: string, approval: Approval): number;
}

export function useRunController(inputs: RunControllerInputs): RunController {
  const { t } = useI18n();
  const resolve = (): ResolvedInputs => ({
    ...inputs,
    client: inputs.client ?? RuntimeClient,
    sendMessage: inputs.sendMessage ?? inputs.client?.send ?? RuntimeClient.send,
    runStreams: inputs.runStreams ?? runStreamHub,
    t,
  });
  const latest = useRef(resolve());
  // Continuations read the newest inputs; the ones of the render that started them may be stale.
  useLayoutEffect(() => {
    latest.current = resolve();
  });

  const [controller] = useState(() => {
    const context = createControllerContext(() => latest.current, watchRun);
    return {
      context,
      api: {
        send: (...args: Parameters<SendRunMessage>) => sendMessage(context, ...args),
        cancel: () => cancelSelectedRun(context),
        ensureRunWatched(conversationId: string, runs: readonly Pick<Run, "id" | "status">[]) {
          const run = currentActiveRun(runs);
          if (!run || latest.current.watchedRunIdsRef.current.has(run.id) || context.state.streams.has(run.id)) return;
          context.watchRun(conversationId, run.id);
        },
        applyApprovalUpdate: (conversationId: string, approval: Approval) => context.applyApprovalUpdate(conversationId, approval),
      } satisfies RunController,
    };
  });

  useEffect(() => {
    const { state } = controller.context;
    state.mounted = true;
    state.generation += 1;
    return () => resetController(controller.context);
  }, [controller]);

  return controller.api;
}
