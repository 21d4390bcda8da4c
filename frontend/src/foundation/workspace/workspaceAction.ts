// Every change of the workspace state, as data. Views dispatch these and never write the state.
import type { Accent, ChatDensity, ThemePreference } from "../appearance/appearanceOptions";
import type { WebCapabilityDefaults } from "../preferences/preferenceTable";
import type { Conversation, ConversationDetail, ConversationLifecycleState, ModelCapability, ModelCatalog, Project } from "../runtime";
import type { WorkspaceState } from "./workspaceState";

/** `SET` of one field: the payload's value must have that field's type. */
export type SetFieldAction = {
  [K in keyof WorkspaceState]: { type: "SET"; key: K; value: WorkspaceState[K] };
}[keyof WorkspaceState];

export type WorkspaceAction =
  | SetFieldAction
  | { type: "SET_CONVERSATION"; value: ConversationDetail | null; transform?: (detail: ConversationDetail) => ConversationDetail }
  | { type: "SET_CONVERSATIONS"; value: readonly Conversation[] | ((current: readonly Conversation[]) => readonly Conversation[]) }
  | { type: "SET_PROJECT_CONVERSATIONS"; projectId: string; stateFilter: ConversationLifecycleState; items: readonly Conversation[] }
  | { type: "PATCH_CACHED_CONVERSATION"; value: Conversation }
  | { type: "ADVANCE_RUN_PROGRESS"; conversationId: string; runId: string }
  | { type: "SET_CONVERSATION_RUN_STATUS"; conversationId: string; status: string | null }
  | { type: "SET_EXPANDED_PROJECTS"; value: ReadonlySet<string> }
  | { type: "SET_LOADING_CONVERSATION_PROJECTS"; value: ReadonlySet<string> }
  | { type: "SET_CATALOGS"; value: ReadonlyMap<string, ModelCatalog> }
  | { type: "UPSERT_MODEL_CAPABILITY"; profileId: string; baseUrl: string; capability: ModelCapability }
  | { type: "MARK_CONVERSATION_RUN"; conversationId: string; active: boolean; runId?: string }
  | { type: "CLEAR_SELECTED_CONVERSATION"; conversationId: string }
  | { type: "SET_THEME"; value: ThemePreference }
  | { type: "SET_ACCENT"; value: Accent }
  | { type: "SET_CHAT_DENSITY"; value: ChatDensity }
  | { type: "SET_WEB_CAPABILITY_DEFAULTS"; value: Readonly<WebCapabilityDefaults> }
  | { type: "SET_PREVIEW_OPEN"; workspaceKey: string; value: boolean }
  | { type: "CLEAR_WORKSPACE" }
  | { type: "RESET_WORKSPACE"; project: Project; conversations: readonly Conversation[] }
  | { type: "INCREMENT_PROJECT_POLICY_VERSION" }
  | { type: "INCREMENT_WORKSPACE_REVISION" };

export type WorkspaceActionType = WorkspaceAction["type"];
export type ActionOfType<T extends WorkspaceActionType> = Extract<WorkspaceAction, { type: T }>;
export type WorkspaceDispatch = (action: WorkspaceAction) => void;

/** What one action makes of the state: the changed fields, or nothing when it changes nothing. */
export type ActionPerform<T extends WorkspaceActionType> = (
  state: WorkspaceState,
  action: ActionOfType<T>,
) => Partial<WorkspaceState> | undefined;
