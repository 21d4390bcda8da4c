// Valid runtime records for reader tests; each test changes one thing.

export const validProject = () => ({
  id: "p1",
  canonical_path: "/home/me/site",
  display_name: "site",
  trust_state: "trusted",
  archived: false,
  removed: false,
});

export const validConversation = () => ({
  id: "c1",
  project_id: "p1",
  title: "New chat",
  lifecycle_state: "active",
  updated_at: "2025-01-01T00:00:00Z",
  model_profile_id: "mp1",
  model_id: null,
  active_run_status: null,
});

export const validAttachment = () => ({
  id: "a1",
  original_name: "photo.png",
  media_type: "image/png",
  byte_size: 1024,
  created_at: "2025-01-01T00:00:00Z",
  kind: "image",
  width: 640,
  height: 480,
});

export const validMessage = () => ({
  id: "m1",
  role: "user",
  state: "complete",
  created_at: "2025-01-01T00:00:00Z",
  content: "Hello",
  run_id: "r1",
  attachments: [validAttachment()],
});

export const validRun = () => ({
  id: "r1",
  trigger_message_id: "m1",
  status: "running",
  sequence: 1,
  side_effect_event_count: 2,
  capability_summary: {
    version: "1",
    approval_required: true,
    execution_backend: "filesystem",
    tool_permissions: [{ id: "workspace.read", decision: "allow" }],
  },
});

export const validApproval = () => ({
  id: "ap1",
  run_id: "r1",
  status: "pending",
  action_kind: "tool_call",
  action_payload: { tools: [] },
  requested_at: "2025-01-01T00:00:00Z",
});

export const validEndpoint = () => ({ provider: "feishu", channel_id: "cli_a", subject_type: "group", subject_id: "oc_1" });

export const validBinding = (conversationId = "c1") => ({
  conversation_id: conversationId,
  endpoint: validEndpoint(),
  state: "active",
  generation: 1,
  bound_at: "2025-01-01T00:00:00Z",
});

export const validSnapshot = (conversationId = "c1") => ({
  conversation_id: conversationId,
  bindings: [validBinding(conversationId)],
  revision: 3,
});

export const validChannel = () => ({
  provider: "feishu",
  channel_id: "ch1",
  name: "Team bot",
  app_id: "cli_a",
  updated_at: "2025-01-01T00:00:00Z",
  enabled: true,
  app_secret_configured: true,
  verification_token_configured: true,
  encrypt_key_configured: false,
  status: "running",
  status_error: null,
  health: { consecutive_failures: 0 },
  discovered_endpoint_count: 2,
});

export const validScheduledTask = () => ({
  id: "t1",
  project_id: "p1",
  conversation_id: "c1",
  name: "Daily",
  prompt: "Summarise",
  cron: "0 9 * * 1-5",
  timezone: "UTC",
  next_run_at: "2025-01-02T09:00:00Z",
  created_at: "2025-01-01T00:00:00Z",
  updated_at: "2025-01-01T00:00:00Z",
  enabled: true,
  catch_up: false,
  consecutive_failures: 0,
  capability_refs: ["builtin:web-access"],
  next_runs: [],
});

export const invalid = (label: string) =>
  `The local Runtime returned an invalid ${label}. Restart the backend and try again.`;
