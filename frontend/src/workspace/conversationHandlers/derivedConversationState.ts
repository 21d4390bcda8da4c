// What the shell derives from the store at every render for the Workbench, the composer and the run
// controller: the open conversation's run state and its model choice.
import type { Conversation, ConversationDetail, ModelCapability, ModelCatalog, ModelProfile, Run } from "../../foundation/runtime";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";
import { newComposerSession, type ComposerSession } from "../composer/composerProps";
import { currentActiveRun } from "../runs/currentActiveRun";

/** Whether the conversation has a run that the runtime still counts as active. */
export const hasActiveRunStatus = (conversation: Pick<Conversation, "active_run_status">): boolean =>
  Boolean(conversation.active_run_status);

export function defaultProfile(profiles: readonly ModelProfile[]): ModelProfile | null {
  return profiles.find((profile) => profile.is_default) ?? profiles[0] ?? null;
}

/** The profile the conversation names, else the default one. */
export function selectedProfile(profiles: readonly ModelProfile[], conversation: Conversation | null): ModelProfile | null {
  const named = conversation?.model_profile_id ? profiles.find((profile) => profile.id === conversation.model_profile_id) : undefined;
  return named ?? defaultProfile(profiles);
}

/** Per profile the model ids it offers: its own model, its catalog's models and the models it keeps
 * capabilities of; the conversation's model first where it uses the profile. No empty ids, no repeats. */
export function modelIdsByProfile(
  profiles: readonly ModelProfile[],
  catalogs: ReadonlyMap<string, ModelCatalog>,
  conversation: Conversation | null,
): ReadonlyMap<string, readonly string[]> {
  return new Map(
    profiles.map((profile) => {
      const catalog = catalogs.get(profile.id);
      const preferred = conversation?.model_profile_id === profile.id && conversation.model_id ? [conversation.model_id] : [];
      const ids = [
        ...preferred,
        profile.model,
        ...(catalog?.models ?? []),
        ...(catalog?.capabilities ?? []).map((capability) => capability.model_id),
      ];
      return [profile.id, [...new Set(ids.filter((id) => id !== ""))]];
    }),
  );
}

export function selectedModelId(
  profile: ModelProfile | null,
  conversation: Conversation | null,
  modelIds: ReadonlyMap<string, readonly string[]>,
): string {
  if (!profile) return "";
  const fallback = profile.model || modelIds.get(profile.id)?.[0] || "";
  if (conversation?.model_profile_id && conversation.model_profile_id === profile.id) return conversation.model_id || fallback;
  return fallback;
}

export function selectedModelCapability(
  profile: ModelProfile | null,
  modelId: string,
  catalogs: ReadonlyMap<string, ModelCatalog>,
): ModelCapability | null {
  if (!profile) return null;
  return catalogs.get(profile.id)?.capabilities.find((capability) => capability.model_id === modelId) ?? null;
}

export const visionStateOf = (capability: ModelCapability | null) => capability?.vision_state ?? "unknown";

/** Changes whenever the composer must re-read the model's context figures. */
export function contextCapabilityKey(profileId: string, modelId: string, capability: ModelCapability | null): string {
  return JSON.stringify([
    profileId,
    modelId,
    capability?.context_window ?? null,
    visionStateOf(capability),
    capability?.source ?? null,
    capability?.updated_at ?? null,
  ]);
}

/** Changes whenever the transcript gains or changes content that the context estimate counts. */
export function conversationRevision(detail: ConversationDetail | null, activeRun: Run | null): string {
  const messages = detail?.messages ?? [];
  const last = messages.at(-1);
  return [messages.length, last?.id ?? "", last?.state ?? "", last?.content.length ?? "", activeRun?.status ?? ""].join(":");
}

export interface DerivedConversationState {
  archived: boolean;
  activeRunId: string | null;
  activeRun: Run | null;
  runActive: boolean;
  cancelling: boolean;
  sessionState: ComposerSession;
  defaultProfile: ModelProfile | null;
  selectedProfile: ModelProfile | null;
  modelIdsByProfile: ReadonlyMap<string, readonly string[]>;
  selectedModelId: string;
  selectedModelCapability: ModelCapability | null;
  visionSupported: boolean;
  contextCapabilityKey: string;
  conversationRevision: string;
}

type DerivedInputs = Pick<
  WorkspaceState,
  | "conversation"
  | "selectedConversationId"
  | "activeRunIdsByConversation"
  | "runningConversationIds"
  | "cancellingRunIds"
  | "profiles"
  | "catalogs"
  | "webCapabilityDefaults"
>;

export function deriveConversationState(state: DerivedInputs, composerSessions: ReadonlyMap<string, ComposerSession>): DerivedConversationState {
  const detail = state.conversation;
  const open = detail?.conversation ?? null;
  const isOpenSelected = open !== null && open.id === state.selectedConversationId;
  const activeRunId = isOpenSelected
    ? (state.activeRunIdsByConversation.get(open.id) ?? currentActiveRun(detail!.runs)?.id ?? null)
    : null;
  const activeRun = detail ? (detail.runs.find((run) => run.id === activeRunId) ?? currentActiveRun(detail.runs)) : null;
  const profile = selectedProfile(state.profiles, open);
  const modelIds = modelIdsByProfile(state.profiles, state.catalogs, open);
  const modelId = selectedModelId(profile, open, modelIds);
  const capability = selectedModelCapability(profile, modelId, state.catalogs);
  return {
    archived: open?.lifecycle_state === "archived",
    activeRunId,
    activeRun,
    runActive: isOpenSelected && (activeRunId !== null || hasActiveRunStatus(open) || state.runningConversationIds.has(open.id)),
    cancelling: activeRunId !== null && state.cancellingRunIds.has(activeRunId),
    sessionState: (open && composerSessions.get(open.id)) || newComposerSession(state.webCapabilityDefaults),
    defaultProfile: defaultProfile(state.profiles),
    selectedProfile: profile,
    modelIdsByProfile: modelIds,
    selectedModelId: modelId,
    selectedModelCapability: capability,
    visionSupported: visionStateOf(capability) === "supported",
    contextCapabilityKey: contextCapabilityKey(profile?.id ?? "", modelId, capability),
    conversationRevision: conversationRevision(detail, activeRun),
  };
}
