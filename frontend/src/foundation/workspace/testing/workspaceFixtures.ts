// Typed runtime records and workspace states for tests; each test changes what it is about.
import type { Approval, Conversation, ConversationDetail, ModelCapability, ModelProfile, ModelProfileWrite, Project, Run } from "../../runtime";
import { createInitialWorkspaceState, type WorkspaceState } from "../workspaceState";

export const project = (id = "p1", fields: Partial<Project> = {}): Project => ({
  id,
  canonical_path: `/home/me/${id}`,
  display_name: id,
  trust_state: "trusted",
  archived: false,
  removed: false,
  ...fields,
});

export const conversation = (id = "c1", fields: Partial<Conversation> = {}): Conversation => ({
  id,
  project_id: "p1",
  title: `Chat ${id}`,
  lifecycle_state: "active",
  updated_at: "2025-01-01T00:00:00Z",
  model_profile_id: null,
  model_id: null,
  active_run_status: null,
  ...fields,
});

export const run = (id = "r1", status = "running"): Run => ({
  id,
  trigger_message_id: "m1",
  status,
  sequence: 1,
  error_code: null,
  error_message: null,
  started_at: null,
  finished_at: null,
  capability_summary: null,
  side_effect_event_count: 0,
});

export const approval = (runId = "r1", status: Approval["status"] = "pending"): Approval => ({
  id: `ap-${runId}`,
  run_id: runId,
  status,
  action_kind: "tool_call",
  requested_at: "2025-01-01T00:00:00Z",
  action_payload: {},
  decision: null,
  decided_at: null,
});

export const detail = (of: Conversation, fields: Partial<ConversationDetail> = {}): ConversationDetail => ({
  conversation: of,
  messages: [],
  runs: [],
  approvals: [],
  artifacts: [],
  ...fields,
});

export const capability = (modelId: string, contextWindow: number | null = null): ModelCapability => ({
  model_id: modelId,
  context_window: contextWindow,
  vision_state: "unknown",
  source: "user",
  vision_source: "user",
});

export const modelProfile = (id = "mp1", fields: Partial<ModelProfile> = {}): ModelProfile => ({
  id,
  name: `Profile ${id}`,
  provider: "openai_compatible",
  model: "",
  base_url: `https://${id}.example/v1`,
  api_key_configured: false,
  api_key_length: 0,
  request_protocol: "chat_completions",
  transport_mode: "system",
  proxy_url: "",
  is_default: false,
  ...fields,
});

/** A profile to save in a real runtime; its address answers nothing, so no model is ever reached. */
export const modelProfileWrite = (name: string, fields: Partial<ModelProfileWrite> = {}): ModelProfileWrite => ({
  name,
  provider: "openai_compatible",
  model: "",
  base_url: "http://127.0.0.1:9/v1",
  api_key: "",
  temperature: 0.2,
  request_protocol: "chat_completions",
  transport_mode: "direct",
  proxy_url: "",
  is_default: false,
  ...fields,
});

export const stateWith = (fields: Partial<WorkspaceState> = {}): WorkspaceState => ({
  ...createInitialWorkspaceState(),
  ...fields,
});

type Lists = Record<string, Partial<Record<"active" | "archived", Conversation[]>>>;

/** A conversation list cache from a plain object: { p1: { active: [...] } }. */
export const cache = (lists: Lists): WorkspaceState["conversationLists"] =>
  new Map(Object.entries(lists).map(([projectId, byFilter]) => [projectId, new Map(Object.entries(byFilter))])) as WorkspaceState["conversationLists"];

/** The ids of every cached list, as { p1: { active: ["c1"] } }, for comparing caches at a glance. */
export const cachedIds = (state: WorkspaceState) =>
  Object.fromEntries(
    [...state.conversationLists].map(([projectId, lists]) => [
      projectId,
      Object.fromEntries([...lists].map(([filter, list]) => [filter, list.map((entry) => entry.id)])),
    ]),
  );
