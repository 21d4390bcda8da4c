// What the composer receives; the composer itself is built with the conversation views.
import type { WebCapabilityDefaults } from "../../foundation/preferences/preferenceTable";
import type { ConversationDetail, ModelCapability, ModelProfile, Project, VisionState } from "../../foundation/runtime";
import type { SendRunMessage } from "../runs/useRunController";

/** The per-conversation composer record the shell keeps in page memory. */
export interface ComposerSession {
  draft: string;
  selectedMcpRefs: readonly string[];
  webSearchEnabled: boolean;
  webResearchEnabled: boolean;
}

/** The record of a conversation the composer has not touched yet: empty, with the stored web defaults. */
export function newComposerSession(webDefaults: WebCapabilityDefaults): ComposerSession {
  return { draft: "", selectedMcpRefs: [], ...webDefaults };
}

export interface ComposerProps {
  conversationId: string;
  project: Project | null;
  queueCount: number;
  archived: boolean;
  sendingDisabled: boolean;
  runActive: boolean;
  cancelling: boolean;
  canStop: boolean;
  profiles: readonly ModelProfile[];
  projectPolicyVersion: number;
  sessionState: ComposerSession;
  onSessionStateChange(update: (session: ComposerSession) => ComposerSession): void;
  compacting: boolean;
  /** Always resolves; the outcome shows as the notice. */
  onCompact(): Promise<void>;
  /** Per profile the model ids to offer, the conversation's own model first. */
  modelIdsByProfile: ReadonlyMap<string, readonly string[]>;
  /** Empty without a profile. */
  selectedProfileId: string;
  /** Empty when the profile names no model. */
  selectedModelId: string;
  selectedModelCapability: ModelCapability | null;
  /** Changes whenever the selected model's context figures may have changed. */
  contextCapabilityKey: string;
  modelSelectionDisabled: boolean;
  /** Changes whenever the transcript's content changes. */
  conversationRevision: string;
  /** Always resolves; a failure shows as the notice. */
  onModelSelect(profileId: string, modelId: string): Promise<void>;
  /** Rejects when the save failed (the notice shows why). */
  onVisionStateChange(profileId: string, modelId: string, visionState: VisionState): Promise<void>;
  onSend: SendRunMessage;
  onCancel(): Promise<void>;
  /** The user's texts, newest first; set by the Workbench. */
  messageHistory?: readonly string[];
  /** The open detail, for the composer's own checks. */
  detail?: ConversationDetail | null;
}
