// Composer inputs for view tests: an open, idle conversation with nothing chosen.
import { vi } from "vitest";
import type { Attachment, AttachmentKind } from "../../../foundation/runtime";
import type { ComposerProps, ComposerSession } from "../composerProps";

export function composerSession(fields: Partial<ComposerSession> = {}): ComposerSession {
  return { draft: "", selectedMcpRefs: [], webSearchEnabled: false, webResearchEnabled: false, ...fields };
}

export function composerProps(fields: Partial<ComposerProps> = {}): ComposerProps {
  return {
    conversationId: "c1",
    project: null,
    archived: false,
    runActive: false,
    cancelling: false,
    canStop: false,
    compacting: false,
    queueCount: 0,
    messageHistory: [],
    conversationRevision: "",
    projectPolicyVersion: 0,
    profiles: [],
    modelIdsByProfile: new Map(),
    selectedProfileId: "",
    selectedModelId: "",
    selectedModelCapability: null,
    contextCapabilityKey: "",
    modelSelectionDisabled: false,
    sessionState: composerSession(),
    onSessionStateChange: vi.fn(),
    onSend: vi.fn(async () => {}),
    onCancel: vi.fn(async () => {}),
    onCompact: vi.fn(),
    onModelSelect: vi.fn(async () => {}),
    onVisionStateChange: vi.fn(async () => {}),
    ...fields,
  };
}

export function pendingAttachment(id: string, kind: AttachmentKind = "image", fields: Partial<Attachment> = {}): Attachment {
  return {
    id,
    original_name: `${id}.${kind === "image" ? "png" : "bin"}`,
    media_type: kind === "image" ? "image/png" : "application/octet-stream",
    byte_size: 100,
    created_at: "2024-05-01T10:00:00Z",
    kind,
    width: null,
    height: null,
    ...fields,
  };
}
