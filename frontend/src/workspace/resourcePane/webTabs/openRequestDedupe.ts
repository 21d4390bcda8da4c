// A page in a preview may ask for the same new window several times in a row (a double click, a script
// that retries); only the first such request in a short span opens a tab.

export const openRequestDedupeMs = 300;

/** Accepts a request unless the same preview asked for the same address less than 300 ms ago. Records
 * are dropped by the same clock that decides (not by a timer of their own), so the two never disagree. */
export function createOpenRequestDedupe(now: () => number = Date.now) {
  const accepted = new Map<string, number>();
  return {
    accept(previewKey: string, url: string): boolean {
      const at = now();
      for (const [key, when] of accepted) if (at - when >= openRequestDedupeMs) accepted.delete(key);
      const key = `${previewKey}\u0000${url}`;
      if (accepted.has(key)) return false;
      accepted.set(key, at);
      return true;
    },
  };
}
