// Project and conversation records, and the replies that bundle them.
import {
  expectArray,
  expectBoolean,
  expectEnum,
  expectNonEmptyString,
  expectObject,
  optionalString,
} from "./check";
import { type Approval, type Run, readApproval, readRun } from "./runs";
import { type Message, readMessage } from "./messages";

export interface Project {
  id: string;
  canonical_path: string;
  display_name: string;
  trust_state: string;
  archived: boolean;
  removed: boolean;
}

export type ProjectListState = "active" | "archived" | "removed";
export type ConversationLifecycleState = "active" | "archived";

export interface Conversation {
  lifecycle_state: ConversationLifecycleState;
  id: string;
  project_id: string;
  title: string;
  updated_at: string;
  model_profile_id: string | null;
  model_id: string | null;
  active_run_status: string | null;
}

export interface OpenProjectResponse {
  project: Project;
  conversations: Conversation[];
}

export type ProjectFolderResponse = { cancelled: true } | ({ cancelled: false } & OpenProjectResponse);

export interface ConversationDetail {
  conversation: Conversation;
  messages: Message[];
  runs: Run[];
  approvals: Approval[];
  artifacts: unknown[];
}

export interface ProjectResource {
  kind: "directory" | "file";
  name: string;
  path: string;
}

export function readProject(value: unknown, label = "project response"): Project {
  const object = expectObject(value, label);
  return {
    id: expectNonEmptyString(object, "id", label),
    canonical_path: expectNonEmptyString(object, "canonical_path", label),
    display_name: expectNonEmptyString(object, "display_name", label),
    trust_state: expectNonEmptyString(object, "trust_state", label),
    archived: expectBoolean(object, "archived", label),
    removed: expectBoolean(object, "removed", label),
  };
}

export function readConversation(value: unknown, label = "chat response"): Conversation {
  const object = expectObject(value, label);
  return {
    lifecycle_state: expectEnum(object, "lifecycle_state", ["active", "archived"] as const, label),
    id: expectNonEmptyString(object, "id", label),
    project_id: expectNonEmptyString(object, "project_id", label),
    title: expectNonEmptyString(object, "title", label),
    updated_at: expectNonEmptyString(object, "updated_at", label),
    model_profile_id: optionalString(object, "model_profile_id", label),
    model_id: optionalString(object, "model_id", label),
    active_run_status: optionalString(object, "active_run_status", label),
  };
}

export const readProjectList = (value: unknown): Project[] => expectArray(value, "project list response", readProject);
export const readProjectOrder = (value: unknown): Project[] => expectArray(value, "project order response", readProject);
export const readConversationList = (value: unknown): Conversation[] =>
  expectArray(value, "chat list response", readConversation);
export const readConversationOrder = (value: unknown): Conversation[] =>
  expectArray(value, "chat order response", readConversation);

export function readOpenProjectResponse(value: unknown, label = "open project response"): OpenProjectResponse {
  const object = expectObject(value, label);
  return {
    project: readProject(object.project, `${label} project`),
    conversations: expectArray(object.conversations, `${label} chats`, readConversation),
  };
}

export function readProjectFolderResponse(value: unknown, label = "project folder response"): ProjectFolderResponse {
  const object = expectObject(value, label);
  if (expectBoolean(object, "cancelled", label)) return { cancelled: true };
  return { cancelled: false, ...readOpenProjectResponse(object) };
}

export function readConversationDetail(value: unknown, label = "chat detail response"): ConversationDetail {
  const object = expectObject(value, label);
  return {
    conversation: readConversation(object.conversation, "chat detail conversation"),
    messages: expectArray(object.messages, "chat detail messages", readMessage),
    runs: expectArray(object.runs, "chat detail runs", readRun),
    approvals: expectArray(object.approvals, "chat detail approvals", readApproval),
    artifacts: expectArray(object.artifacts, "chat detail artifacts", (item) => item),
  };
}

export function readProjectResource(value: unknown, label = "project resource response"): ProjectResource {
  const object = expectObject(value, label);
  return {
    kind: expectEnum(object, "kind", ["directory", "file"] as const, label),
    name: expectNonEmptyString(object, "name", label),
    path: expectNonEmptyString(object, "path", label),
  };
}
