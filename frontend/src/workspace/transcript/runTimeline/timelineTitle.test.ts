import { runTimelineTitle } from "./timelineTitle";

it.each([
  ["queued", "active", "chat.turnProcessActive"],
  ["resolving", "active", "chat.turnProcessActive"],
  ["running", "active", "chat.turnProcessActive"],
  ["waiting_approval", "active", "chat.turnProcessActive"],
  ["resuming", "active", "chat.turnProcessActive"],
  ["failed", "failed", "chat.turnProcessFailed"],
  ["interrupted", "failed", "chat.turnProcessInterrupted"],
  ["cancelled", "cancelled", "chat.turnProcessStopped"],
  ["succeeded", "completed", "chat.turnProcess"],
  ["completed", "completed", "chat.turnProcess"],
  ["archived", "neutral", "chat.turnProcess"],
  ["constructor", "neutral", "chat.turnProcess"],
])("a %s run has the tone %s and the title %s", (status, tone, title) => {
  expect(runTimelineTitle(status)).toEqual({ tone, title });
});
