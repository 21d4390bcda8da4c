// What the composer receives, and the per-conversation record the shell keeps for it.
import type { WebCapabilityDefaults } from "../../foundation/preferences/preferenceTable";
import type { AgentMode, Attachment, ModelCapability, ModelProfile, Project, VisionState } from "../../foundation/runtime";
import type { SendRunMessage } from "../runs/useRunController";

/** The per-conversation composer record the shell keeps in page memory. */
export interface ComposerSession {
  draft: string;
  selectedMcpRefs: readonly string[];
  webSearchEnabled: boolean;
  webResearchEnabled: boolean;
  /** Uploaded for the next message and not sent yet; every kind of attachment, despite the name. */
  pendingImageAttachments?: readonly Attachment[];
  selectedAgents?: readonly string[];
  /** Read only when `selectedAgents` is absent or empty. */
  selectedAgent?: string | null;
  /** Absent reads as "direct". */
  agentMode?: AgentMode;
  /** Attachments of this conversation on their way to the runtime; absent or 0 when none. Kept here rather
   * than in the composer, which a switch of conversation unmounts, so that the intake's rules hold across it. */
  uploadCount?: number;
  /** The attachment error line of this conversation (intake, upload, removal or voice failures). */
  attachmentError?: string | null;
}

export type ComposerSessionUpdate = (session: ComposerSession) => ComposerSession;

/** The record of a conversation the composer has not touched yet: empty, with the stored web defaults. */
export function newComposerSession(webDefaults: WebCapabilityDefaults): ComposerSession {
  return { draft: "", selectedMcpRefs: [], ...webDefaults };
}

/** The chosen agents, in the order chosen. */
export function agentsInEffect(session: ComposerSession): readonly string[] {
  if (session.selectedAgents && session.selectedAgents.length > 0) return session.selectedAgents;
  return session.selectedAgent ? [session.selectedAgent] : [];
}

export interface ComposerProps {
  conversationId: string;
  project: Project | null;
  archived: boolean;
  runActive: boolean;
  cancelling: boolean;
  /** An active run id is known. */
  canStop: boolean;
  compacting: boolean;
  queueCount: number;
  /** The user's texts, newest first; set by the Workbench. */
  messageHistory: readonly string[];
  /** Changes whenever the transcript's content changes. */
  conversationRevision: string;
  projectPolicyVersion: number;
  profiles: readonly ModelProfile[];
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
  sessionState: ComposerSession;
  /** Changes go only through update functions, so that concurrent changes all survive. */
  onSessionStateChange(update: ComposerSessionUpdate): void;
  onSend: SendRunMessage;
  onCancel(): Promise<void>;
  /** Always resolves; the outcome shows as the notice. */
  onCompact(): Promise<void>;
  /** Always resolves; a failure shows as the notice. */
  onModelSelect(profileId: string, modelId: string): Promise<void>;
  /** Rejects when the save failed (the notice shows why). */
  onVisionStateChange(profileId: string, modelId: string, visionState: VisionState): Promise<void>;
}
