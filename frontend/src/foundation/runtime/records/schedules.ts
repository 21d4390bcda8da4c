// Scheduled tasks and their runs.
import {
  expectArray,
  expectBoolean,
  expectNonEmptyString,
  expectNumber,
  expectObject,
  optionalEnum,
  optionalString,
  stringArray,
} from "./check";

export type ScheduleLastStatus = "starting" | "started" | "missed" | "skipped" | "error" | "interrupted";
export type ScheduleOutcome = "ok" | "needs_approval" | "failed" | "running";

export interface ScheduledTask {
  id: string;
  project_id: string;
  conversation_id: string;
  name: string;
  prompt: string;
  cron: string;
  timezone: string;
  next_run_at: string;
  created_at: string;
  updated_at: string;
  enabled: boolean;
  catch_up: boolean;
  consecutive_failures: number;
  capability_refs: string[];
  next_runs: string[];
  last_run_at: string | null;
  last_run_id: string | null;
  last_error: string | null;
  last_status: ScheduleLastStatus | null;
  outcome: ScheduleOutcome | null;
  chat_active: boolean;
}

export interface ScheduledTaskRun {
  id: string;
  status: string;
  started_at: string | null;
  finished_at: string | null;
  error_code: string | null;
  error_message: string | null;
}

export function readScheduledTask(value: unknown, label = "scheduled task response"): ScheduledTask {
  const object = expectObject(value, label);
  const text = (field: string) => expectNonEmptyString(object, field, label);
  return {
    id: text("id"),
    project_id: text("project_id"),
    conversation_id: text("conversation_id"),
    name: text("name"),
    prompt: text("prompt"),
    cron: text("cron"),
    timezone: text("timezone"),
    next_run_at: text("next_run_at"),
    created_at: text("created_at"),
    updated_at: text("updated_at"),
    enabled: expectBoolean(object, "enabled", label),
    catch_up: expectBoolean(object, "catch_up", label),
    consecutive_failures: expectNumber(object, "consecutive_failures", label),
    capability_refs: stringArray(object.capability_refs),
    next_runs: stringArray(object.next_runs),
    last_run_at: optionalString(object, "last_run_at", label),
    last_run_id: optionalString(object, "last_run_id", label),
    last_error: optionalString(object, "last_error", label),
    last_status: optionalEnum(
      object,
      "last_status",
      ["starting", "started", "missed", "skipped", "error", "interrupted"] as const,
      label,
    ),
    outcome: optionalEnum(object, "outcome", ["ok", "needs_approval", "failed", "running"] as const, label),
    // Older runtimes do not report it; their tasks are always in an active chat.
    chat_active: object.chat_active === undefined ? true : expectBoolean(object, "chat_active", label),
  };
}

export function readScheduledTaskRun(value: unknown, label = "scheduled task run response"): ScheduledTaskRun {
  const object = expectObject(value, label);
  return {
    id: expectNonEmptyString(object, "id", label),
    status: expectNonEmptyString(object, "status", label),
    started_at: optionalString(object, "started_at", label),
    finished_at: optionalString(object, "finished_at", label),
    error_code: optionalString(object, "error_code", label),
    error_message: optionalString(object, "error_message", label),
  };
}

export function readScheduleList(value: unknown): ScheduledTask[] {
  const label = "scheduled task list";
  return expectArray(expectObject(value, label).schedules, label, readScheduledTask);
}

export function readScheduleRuns(value: unknown): ScheduledTaskRun[] {
  const label = "scheduled task runs";
  return expectArray(expectObject(value, label).runs, label, readScheduledTaskRun);
}
