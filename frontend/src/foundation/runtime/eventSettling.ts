// Workspace events come in bursts: what answers them (the workspace sync, the schedules' reload) starts
// this long after the last one.
export const syncStartDelayMs = 200;
