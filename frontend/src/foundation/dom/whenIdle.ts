/** Work that can wait for the page: how long at most it waits for an idle period, and after what delay it
 * runs where the engine has none. */
export interface IdleWait {
  timeoutMs: number;
  fallbackMs: number;
}

/** Runs `task` at the page's next idle period (at the latest after `timeoutMs`), else after a timer;
 * answers the function that cancels it while it has not run. */
export function whenIdle(task: () => void, { timeoutMs, fallbackMs }: IdleWait): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(task, { timeout: timeoutMs });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = setTimeout(task, fallbackMs);
  return () => clearTimeout(timer);
}
