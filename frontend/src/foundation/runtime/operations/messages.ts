// Sending a message, the uploads and the voice transcription.
import {
  type Attachment,
  readFileUploadAttachment,
  readImageUploadAttachment,
  readProjectImageAttachment,
} from "../records/attachments";
import { expectNonEmptyString, expectObject, isObject, OUTDATED_MESSAGE_RESPONSE } from "../records/check";
import type { Message } from "../records/messages";
import type { Run } from "../records/runs";
import { encodeComponent, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

export type AgentMode = "direct" | "delegate";

/** Handed on as the runtime sent it, after the three checks of readSendMessageResponse. */
export interface SendMessageResponse {
  message: Message;
  run: Run;
  queued: boolean;
}

function hasId(value: unknown): boolean {
  return isObject(value) && typeof value.id === "string" && value.id !== "";
}

function readSendMessageResponse(value: unknown): SendMessageResponse {
  if (!isObject(value) || !hasId(value.message) || !hasId(value.run) || typeof value.queued !== "boolean") {
    throw new Error(OUTDATED_MESSAGE_RESPONSE);
  }
  return value as unknown as SendMessageResponse;
}

function readTranscription(value: unknown): string {
  const label = "voice transcription";
  return expectNonEmptyString(expectObject(value, label), "text", label);
}

function fileForm(file: Blob, fallbackName?: string): FormData {
  const form = new FormData();
  const name = file instanceof File && file.name !== "" ? file.name : fallbackName;
  if (name === undefined) form.append("file", file);
  else form.append("file", file, name);
  return form;
}

export function messageOperations({ runtimeRequest }: RuntimeTransport) {
  return {
    send(
      conversationId: string,
      content: string,
      capabilityRefs: string[] = [],
      attachmentIds: string[] = [],
      agentMode?: AgentMode,
      explicitAgent?: string,
    ): Promise<SendMessageResponse> {
      const body = {
        content,
        capability_refs: capabilityRefs,
        attachment_ids: attachmentIds,
        ...(agentMode ? { agent_mode: agentMode } : {}),
        ...(explicitAgent ? { explicit_agent: explicitAgent } : {}),
      };
      return runtimeRequest(`/conversations/${conversationId}/messages`, jsonRequest("POST", body), {
        reader: readSendMessageResponse,
      });
    },

    uploadImageAttachment(conversationId: string, file: Blob): Promise<Attachment> {
      return runtimeRequest(
        `/conversations/${conversationId}/attachments/images`,
        { method: "POST", body: fileForm(file, "image") },
        { reader: readImageUploadAttachment },
      );
    },

    uploadFileAttachment(conversationId: string, file: Blob): Promise<Attachment> {
      return runtimeRequest(
        `/conversations/${conversationId}/attachments/files`,
        { method: "POST", body: fileForm(file, "attachment") },
        { reader: readFileUploadAttachment },
      );
    },

    transcribeVoiceInput(conversationId: string, recording: Blob): Promise<string> {
      return runtimeRequest(
        `/conversations/${encodeComponent(conversationId)}/voice-transcriptions`,
        { method: "POST", body: fileForm(recording) },
        { reader: readTranscription },
      );
    },

    snapshotProjectImageAttachment(conversationId: string, projectId: string, path: string): Promise<Attachment> {
      return runtimeRequest(
        `/conversations/${conversationId}/attachments/from-project-image`,
        jsonRequest("POST", { project_id: projectId, path }),
        { reader: readProjectImageAttachment },
      );
    },
  };
}
