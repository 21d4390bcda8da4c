// A page in a preview may ask for the same new window several times in a row (a double click, a script
// that retries); only the first such request in a short span opens a tab.

export const openRequestDedupeMs = 300;

/** Accepts a request unless the same preview asked for the same address less than 300 ms ago. Each record
 * goes 300 ms after its acceptance, unless a newer acceptance replaced it. */
export function createOpenRequestDedupe(now: () => number = Date.now) {
  const accepted = new Map<string, number>();
  return {
    accept(previewKey: string, url: string): boolean {
      const key = `${previewKey}\u0000${url}`;
      const at = now();
      const last = accepted.get(key);
      if (last !== undefined && at - last < openRequestDedupeMs) return false;
      accepted.set(key, at);
      setTimeout(() => {
        if (accepted.get(key) === at) accepted.delete(key);
      }, openRequestDedupeMs);
      return true;
    },
  };
}
