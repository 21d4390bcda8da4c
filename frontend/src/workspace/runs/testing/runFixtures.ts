// Messages and runs for the transcript's tests; each test changes what it is about.
import type { Message, Run } from "../../../foundation/runtime";
import { run as baseRun } from "../../../foundation/workspace/testing/workspaceFixtures";

export const message = (id: string, role: Message["role"], fields: Partial<Message> = {}): Message => ({
  id,
  role,
  content: `${role} ${id}`,
  state: "complete",
  created_at: "2025-01-01T00:00:00Z",
  completed_at: null,
  run_id: null,
  attachments: [],
  source: null,
  ...fields,
});

export const runOf = (id: string, status: string, fields: Partial<Run> = {}): Run => ({ ...baseRun(id, status), ...fields });
