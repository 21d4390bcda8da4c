// Conversations, runs, approvals and permission policies.
import { cancelTimeoutMs } from "../connection";
import {
  type Conversation,
  type ConversationDetail,
  type ConversationLifecycleState,
  readConversation,
  readConversationDetail,
  readConversationList,
  readConversationOrder,
} from "../records/projects";
import { readRunEventLog, type RunEventLog } from "../records/runEvents";
import type { Approval, ExecutionBackend, PermissionDecision, PermissionPreset, Run } from "../records/runs";
import { bodilessRequest, encodeComponent, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

export interface ConversationModelChoice {
  model_profile_id: string;
  model_id: string | null;
}

export interface ContextUsage {
  estimated_prompt_tokens?: number;
  context_window?: number;
  usage_ratio?: number;
  auto_compact_threshold?: number;
  is_estimate?: boolean;
}

export interface ApprovalDecisionResult {
  approval: Approval;
  run: Run;
}

export interface PermissionPolicy {
  execution_backend: ExecutionBackend;
  filesystem_read: PermissionDecision;
  filesystem_write: PermissionDecision;
  execute: PermissionDecision;
  task?: PermissionDecision;
  run_agent_script?: PermissionDecision;
}

export function conversationOperations({ runtimeRequest }: RuntimeTransport) {
  const readOne = { reader: (value: unknown) => readConversation(value) };
  const conversationAction = (conversationId: string, action: string): Promise<Conversation> =>
    runtimeRequest(`/conversations/${conversationId}/${action}`, bodilessRequest("POST"), readOne);

  return {
    conversations(projectId: string, state: ConversationLifecycleState): Promise<Conversation[]> {
      return runtimeRequest(`/projects/${projectId}/conversations?state=${encodeComponent(state)}`, undefined, {
        reader: readConversationList,
      });
    },
    reorderConversations(projectId: string, state: ConversationLifecycleState, conversationIds: string[]): Promise<Conversation[]> {
      return runtimeRequest(
        `/projects/${projectId}/conversations/order`,
        jsonRequest("PUT", { state, conversation_ids: conversationIds }),
        { reader: readConversationOrder },
      );
    },
    createConversation(projectId: string, body?: ConversationModelChoice): Promise<Conversation> {
      return runtimeRequest(`/projects/${projectId}/conversations`, jsonRequest("POST", body ?? {}), readOne);
    },
    conversation(conversationId: string, signal?: AbortSignal): Promise<ConversationDetail> {
      return runtimeRequest(`/conversations/${conversationId}`, signal ? { signal } : undefined, {
        reader: readConversationDetail,
      });
    },
    renameConversation(conversationId: string, title: string): Promise<Conversation> {
      return runtimeRequest(`/conversations/${conversationId}`, jsonRequest("PATCH", { title }), readOne);
    },
    archiveConversation: (conversationId: string) => conversationAction(conversationId, "archive"),
    restoreConversation: (conversationId: string) => conversationAction(conversationId, "restore"),
    deleteConversation(conversationId: string): Promise<unknown> {
      return runtimeRequest(`/conversations/${conversationId}`, bodilessRequest("DELETE"));
    },
    /** Answers the conversation's fields after the change, unchecked. */
    setConversationModel(conversationId: string, body: { model_profile_id: string; model_id: string }): Promise<Partial<Conversation>> {
      return runtimeRequest(`/conversations/${conversationId}/model-profile`, jsonRequest("PATCH", body));
    },
    contextUsage(conversationId: string, draft = "", signal?: AbortSignal): Promise<ContextUsage> {
      return runtimeRequest(
        `/conversations/${conversationId}/context-usage`,
        jsonRequest("POST", draft !== "" ? { draft } : {}, signal),
      );
    },
    compactConversation(conversationId: string): Promise<{ compacted: boolean }> {
      return runtimeRequest(`/conversations/${conversationId}/compact`, bodilessRequest("POST"));
    },
    deleteImageAttachment(conversationId: string, attachmentId: string): Promise<unknown> {
      return runtimeRequest(`/conversations/${conversationId}/attachments/${attachmentId}`, bodilessRequest("DELETE"));
    },
    runEventLog(runId: string): Promise<RunEventLog> {
      return runtimeRequest(`/runs/${runId}/event-log`, undefined, { reader: readRunEventLog });
    },
    /** Rejects with the platform's timeout error when the runtime does not answer in time. */
    cancel(runId: string): Promise<unknown> {
      return runtimeRequest(`/runs/${runId}/cancel`, { method: "POST", signal: AbortSignal.timeout(cancelTimeoutMs) });
    },
    decideApproval(approvalId: string, decision: "approve" | "reject"): Promise<ApprovalDecisionResult> {
      return runtimeRequest(`/approvals/${approvalId}/decision`, jsonRequest("POST", { decision }));
    },
    projectPermissionPolicy(projectId: string, signal?: AbortSignal): Promise<PermissionPolicy> {
      return runtimeRequest(`/projects/${projectId}/permission-policy`, { signal: signal ?? null });
    },
    saveProjectPermissionPreset(projectId: string, preset: PermissionPreset): Promise<PermissionPolicy> {
      return runtimeRequest(`/projects/${projectId}/permission-policy`, jsonRequest("PUT", { preset }));
    },
    conversationPermissionPolicy(conversationId: string, signal?: AbortSignal): Promise<PermissionPolicy> {
      return runtimeRequest(`/conversations/${conversationId}/permission-policy`, { signal: signal ?? null });
    },
    saveConversationPermissionPreset(conversationId: string, preset: PermissionPreset): Promise<PermissionPolicy> {
      return runtimeRequest(`/conversations/${conversationId}/permission-policy`, jsonRequest("PUT", { preset }));
    },
  };
}
