// The schedule form's state and what it sends.
import type { I18nContextValue } from "../../foundation/i18n/i18nContext";
import type { Conversation, Project, ScheduledTask, ScheduledTaskWrite } from "../../foundation/runtime";
import { cronToRecurrence, defaultRecurrence, type Recurrence, scheduleToCron } from "./recurrence/recurrence";

export interface ScheduleDraft {
  projectId: string;
  /** null runs the task in a new chat. */
  conversationId: string | null;
  name: string;
  prompt: string;
  timezone: string;
  catchUp: boolean;
  capabilityRefs: readonly string[];
  schedule: Recurrence;
}

export interface DraftSource {
  projects: readonly Project[];
  defaultProjectId: string | null;
  lockedProjectId: string | null;
  lockedConversation: Pick<Conversation, "id" | "title"> | null;
  schedule: ScheduledTask | null;
}

/** The capability references the form offers, in the order of their buttons. */
export const offeredCapabilities = [
  { ref: "builtin:web-access", label: "schedules.capabilityWebAccess" },
  { ref: "builtin:web-research", label: "schedules.capabilityWebResearch" },
] as const;

/** The IANA zone the web view resolves; "UTC" when it names none or cannot say. */
export function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

export function createDraft({ projects, defaultProjectId, lockedProjectId, lockedConversation, schedule }: DraftSource): ScheduleDraft {
  if (schedule) {
    return {
      projectId: schedule.project_id,
      conversationId: schedule.conversation_id,
      name: schedule.name,
      prompt: schedule.prompt,
      timezone: schedule.timezone,
      catchUp: schedule.catch_up,
      capabilityRefs: schedule.capability_refs,
      schedule: cronToRecurrence(schedule.cron),
    };
  }
  return {
    projectId: lockedProjectId || defaultProjectId || projects[0]?.id || "",
    conversationId: lockedConversation?.id ?? null,
    name: "",
    prompt: "",
    timezone: systemTimeZone(),
    catchUp: true,
    capabilityRefs: [],
    schedule: defaultRecurrence,
  };
}

/** A capability button clicked: the reference is removed, or added at the end. Others stay as they are. */
export function withCapabilityToggled(refs: readonly string[], ref: string): string[] {
  return refs.includes(ref) ? refs.filter((entry) => entry !== ref) : [...refs, ref];
}

/** The definition the runtime stores; name and prompt go as typed. */
export function draftDefinition(draft: ScheduleDraft): ScheduledTaskWrite {
  return {
    name: draft.name,
    cron: scheduleToCron(draft.schedule),
    prompt: draft.prompt,
    timezone: draft.timezone,
    catch_up: draft.catchUp,
    capability_refs: [...draft.capabilityRefs],
  };
}

const unauthorizedModel = "Conversation model is outside the authorized scope";

/** The save error line's text; the runtime's refusal of the chat's model gets the page's own explanation. */
export function saveFailureText(t: I18nContextValue["t"], message: string): string {
  return t("schedules.saveFailed", { message: message.includes(unauthorizedModel) ? t("schedules.chatModelUnauthorized") : message });
}
