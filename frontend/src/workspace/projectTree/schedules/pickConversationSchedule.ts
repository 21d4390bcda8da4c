// One schedule per conversation for its row's marker: its first enabled schedule, else its first.
import type { ScheduledTask } from "../../../foundation/runtime";

export function pickConversationSchedule(schedules: readonly ScheduledTask[]): Map<string, ScheduledTask> {
  const byConversation = new Map<string, ScheduledTask>();
  for (const schedule of schedules) {
    const kept = byConversation.get(schedule.conversation_id);
    if (!kept || (!kept.enabled && schedule.enabled)) byConversation.set(schedule.conversation_id, schedule);
  }
  return byConversation;
}
