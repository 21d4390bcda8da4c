// What the composer receives; the composer itself is built with the conversation views.
import type { WebCapabilityDefaults } from "../../foundation/preferences/preferenceTable";
import type { ConversationDetail, ModelCapability, ModelProfile, Project } from "../../foundation/runtime";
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
  // Supplied by the compaction hook and the model selection once they exist.
  compacting?: boolean;
  onCompact?(): void;
  modelIdsByProfile?: ReadonlyMap<string, readonly string[]>;
  selectedProfileId?: string;
  selectedModelId?: string;
  selectedModelCapability?: ModelCapability | null;
  contextCapabilityKey?: string;
  modelSelectionDisabled?: boolean;
  conversationRevision?: string;
  onModelSelect?(profileId: string, modelId: string): void;
  onVisionStateChange?(profileId: string, modelId: string, visionState: string): Promise<void>;
  onSend: SendRunMessage;
  onCancel(): Promise<void>;
  /** The user's texts, newest first; set by the Workbench. */
  messageHistory?: readonly string[];
  /** The open detail, for the composer's own checks. */
  detail?: ConversationDetail | null;
}
