// The timeline's tone and title, by the run's status.
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import { activeRunStatuses } from "../../runs/runStatuses";

export type RunTimelineTone = "active" | "failed" | "cancelled" | "completed" | "neutral";

const byStatus: Readonly<Record<string, { tone: RunTimelineTone; title: TranslationKey }>> = {
  failed: { tone: "failed", title: "chat.turnProcessFailed" },
  interrupted: { tone: "failed", title: "chat.turnProcessInterrupted" },
  cancelled: { tone: "cancelled", title: "chat.turnProcessStopped" },
  succeeded: { tone: "completed", title: "chat.turnProcess" },
  completed: { tone: "completed", title: "chat.turnProcess" },
};

export function runTimelineTitle(status: string): { tone: RunTimelineTone; title: TranslationKey } {
  if (activeRunStatuses.has(status)) return { tone: "active", title: "chat.turnProcessActive" };
  return (Object.hasOwn(byStatus, status) ? byStatus[status] : undefined) ?? { tone: "neutral", title: "chat.turnProcess" };
}

export function runTimelineTone(status: string): RunTimelineTone {
  return runTimelineTitle(status).tone;
}
