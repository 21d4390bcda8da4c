// Scheduled tasks.
import { readScheduledTask, readScheduleList, readScheduleRuns, type ScheduledTask, type ScheduledTaskRun } from "../records/schedules";
import { bodilessRequest, encodeComponent, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

export interface ScheduledTaskWrite {
  name: string;
  cron: string;
  prompt: string;
  timezone: string;
  catch_up: boolean;
  capability_refs: string[];
}

export interface ScheduledTaskCreate extends ScheduledTaskWrite {
  project_id: string;
  /** null runs the task in a new chat. */
  conversation_id: string | null;
}

export type ScheduledTaskChange = ScheduledTaskWrite | { enabled: boolean };

export function scheduleOperations({ runtimeRequest }: RuntimeTransport) {
  const readTask = { reader: (value: unknown) => readScheduledTask(value) };
  return {
    schedules(): Promise<ScheduledTask[]> {
      return runtimeRequest("/schedules", undefined, { reader: readScheduleList });
    },
    createSchedule(task: ScheduledTaskCreate): Promise<ScheduledTask> {
      const { project_id, conversation_id, ...definition } = task;
      return runtimeRequest("/schedules", jsonRequest("POST", { project_id, conversation_id, ...definition }), readTask);
    },
    updateSchedule(taskId: string, change: ScheduledTaskChange): Promise<ScheduledTask> {
      return runtimeRequest(`/schedules/${taskId}`, jsonRequest("PATCH", change), readTask);
    },
    deleteSchedule(taskId: string): Promise<unknown> {
      return runtimeRequest(`/schedules/${taskId}`, bodilessRequest("DELETE"));
    },
    runScheduleNow(taskId: string): Promise<unknown> {
      return runtimeRequest(`/schedules/${taskId}/run`, bodilessRequest("POST"));
    },
    scheduleRuns(taskId: string, limit = 10): Promise<ScheduledTaskRun[]> {
      return runtimeRequest(`/schedules/${taskId}/runs?limit=${limit}`, undefined, { reader: readScheduleRuns });
    },
    previewSchedule(cron: string, timezone: string): Promise<{ next_runs: string[] }> {
      return runtimeRequest(`/schedules/preview?cron=${encodeComponent(cron)}&timezone=${encodeComponent(timezone)}`);
    },
  };
}
