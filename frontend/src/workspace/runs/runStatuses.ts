// The run statuses and event kinds that the controller, the shell and the transcript tell apart.

/** A run that is still to finish, whether it waits in the queue or works. */
export const activeRunStatuses: ReadonlySet<string> = new Set(["queued", "resolving", "running", "waiting_approval", "resuming"]);

/** An active run that has left the queue. */
export const inProgressRunStatuses: ReadonlySet<string> = new Set(["resolving", "running", "waiting_approval", "resuming"]);

export const terminalRunStatuses: ReadonlySet<string> = new Set(["succeeded", "failed", "cancelled", "interrupted"]);

/** Stream events after which a run counts as having touched something, so its timeline shows. */
export const sideEffectEventKinds: ReadonlySet<string> = new Set([
  "tool.started",
  "tool.completed",
  "tool.failed",
  "approval_required",
  "approval_resolved",
]);

/** Tool detail kinds after which the project's files may have changed on disk. */
export const workspaceChangingToolKinds: ReadonlySet<string> = new Set(["write", "edit", "shell"]);
