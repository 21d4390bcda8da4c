// The one state that the workspace's views share, with its initial value and the workspace key.
import type { Accent, ChatDensity, ThemePreference } from "../appearance/appearanceOptions";
import { readPreference, readWebCapabilityDefaults } from "../preferences/preferences";
import type { WebCapabilityDefaults } from "../preferences/preferenceTable";
import type {
  Conversation,
  ConversationDetail,
  ConversationLifecycleState,
  ModelCatalog,
  ModelProfile,
  Project,
  ProjectListState,
} from "../runtime";

/** A conversation list cache: per project id, per lifecycle filter; a missing entry was never loaded. */
export type ConversationListCache = ReadonlyMap<string, ReadonlyMap<ConversationLifecycleState, readonly Conversation[]>>;

export interface PendingConversationDeletion {
  id: string;
  title: string;
  project_id: string;
  lifecycle_state: ConversationLifecycleState;
}

export interface WorkspaceState {
  projects: readonly Project[];
  project: Project | null;
  /** The open project's cached list for `conversationListState`, mirrored for the views. */
  conversations: readonly Conversation[];
  conversationLists: ConversationListCache;
  expandedProjectIds: ReadonlySet<string>;
  loadingConversationProjectIds: ReadonlySet<string>;
  conversation: ConversationDetail | null;
  runningConversationIds: ReadonlySet<string>;
  activeRunIdsByConversation: ReadonlyMap<string, string>;
  cancellingRunIds: ReadonlySet<string>;
  selectedConversationId: string | null;
  isLoadingConversation: boolean;
  notice: string | null;
  profiles: readonly ModelProfile[];
  catalogs: ReadonlyMap<string, ModelCatalog>;
  showSettings: boolean;
  isChoosingFolder: boolean;
  projectListState: ProjectListState;
  isLoadingProjects: boolean;
  openProjectMenuId: string | null;
  renamingProjectId: string | null;
  projectRenameValue: string;
  projectActionId: string | null;
  isChangingModel: boolean;
  conversationListState: ConversationLifecycleState;
  isLoadingConversations: boolean;
  previewOpenByWorkspace: ReadonlyMap<string, boolean>;
  openConversationMenuId: string | null;
  renamingConversationId: string | null;
  renameValue: string;
  conversationActionId: string | null;
  pendingDeletion: PendingConversationDeletion | null;
  /** Raised after a permission preset is saved, so that views showing a policy read it again. */
  projectPolicyVersion: number;
  /** Raised when the agent may have changed project files. */
  workspaceRevision: number;
  theme: ThemePreference;
  accent: Accent;
  chatDensity: ChatDensity;
  webCapabilityDefaults: Readonly<WebCapabilityDefaults>;
}

export function createInitialWorkspaceState(): WorkspaceState {
  return {
    projects: [],
    project: null,
    conversations: [],
    conversationLists: new Map(),
    expandedProjectIds: new Set(),
    loadingConversationProjectIds: new Set(),
    conversation: null,
    runningConversationIds: new Set(),
    activeRunIdsByConversation: new Map(),
    cancellingRunIds: new Set(),
    selectedConversationId: null,
    isLoadingConversation: false,
    notice: null,
    profiles: [],
    catalogs: new Map(),
    showSettings: false,
    isChoosingFolder: false,
    projectListState: "active",
    isLoadingProjects: false,
    openProjectMenuId: null,
    renamingProjectId: null,
    projectRenameValue: "",
    projectActionId: null,
    isChangingModel: false,
    conversationListState: "active",
    isLoadingConversations: false,
    previewOpenByWorkspace: new Map(),
    openConversationMenuId: null,
    renamingConversationId: null,
    renameValue: "",
    conversationActionId: null,
    pendingDeletion: null,
    projectPolicyVersion: 0,
    workspaceRevision: 0,
    theme: readPreference("theme"),
    accent: readPreference("accent"),
    chatDensity: readPreference("chatDensity"),
    webCapabilityDefaults: readWebCapabilityDefaults(),
  };
}

/** Keys everything that belongs to one open project and conversation; none without a project. */
export function workspaceKey(projectId: string | null | undefined, conversationId?: string | null): string | null {
  if (!projectId) return null;
  return `${projectId}:${conversationId ?? ""}`;
}
