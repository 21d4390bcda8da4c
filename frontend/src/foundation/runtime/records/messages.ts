// Message and the IM source of a message that arrived through a bound chat.
import { type Attachment, readMessageAttachment } from "./attachments";
import {
  expectEnum,
  expectNonEmptyString,
  expectObject,
  expectString,
  optionalArray,
  optionalRecord,
  optionalString,
} from "./check";

export const IM_PROVIDERS = ["feishu", "dingtalk", "wecom"] as const;
export type ImProvider = (typeof IM_PROVIDERS)[number];
export const IM_SUBJECT_TYPES = ["direct", "group"] as const;
export type ImSubjectType = (typeof IM_SUBJECT_TYPES)[number];

export interface MessageSource {
  provider: ImProvider;
  subject_type: ImSubjectType;
  subject_id: string;
  channel_name: string | null;
  subject_name: string | null;
  display_name: string | null;
  sender_id: string | null;
  sender_name: string | null;
}

export type MessageRole = "user" | "assistant" | "system";

export interface Message {
  role: MessageRole;
  id: string;
  state: string;
  created_at: string;
  content: string;
  run_id: string | null;
  completed_at: string | null;
  attachments: Attachment[];
  source: MessageSource | null;
}

export function readMessageSource(value: unknown, label: string): MessageSource {
  const object = expectObject(value, label);
  return {
    provider: expectEnum(object, "provider", IM_PROVIDERS, label),
    subject_type: expectEnum(object, "subject_type", IM_SUBJECT_TYPES, label),
    subject_id: expectNonEmptyString(object, "subject_id", label),
    channel_name: optionalString(object, "channel_name", label),
    subject_name: optionalString(object, "subject_name", label),
    display_name: optionalString(object, "display_name", label),
    sender_id: optionalString(object, "sender_id", label),
    sender_name: optionalString(object, "sender_name", label),
  };
}

export function readMessage(value: unknown, label = "message response"): Message {
  const object = expectObject(value, label);
  return {
    role: expectEnum(object, "role", ["user", "assistant", "system"] as const, label),
    id: expectNonEmptyString(object, "id", label),
    state: expectNonEmptyString(object, "state", label),
    created_at: expectNonEmptyString(object, "created_at", label),
    content: expectString(object, "content", label),
    run_id: optionalString(object, "run_id", label),
    completed_at: optionalString(object, "completed_at", label),
    attachments: optionalArray(object.attachments, `${label} attachments`, readMessageAttachment),
    source: optionalRecord(object.source, `${label} source`, readMessageSource),
  };
}
