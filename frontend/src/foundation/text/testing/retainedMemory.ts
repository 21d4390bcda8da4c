import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";

setFlagsFromString("--expose-gc");
const collect = runInNewContext("gc") as () => void;

const heapUsed = () => {
  collect();
  collect();
  return process.memoryUsage().heapUsed;
};

/** A ceiling, for hangs only, of a test that measures what stays in use: each full collection marks the whole
 * heap of the worker it runs in, which takes seconds on two processors shared with other work. */
export const retainedMemoryTimeout = 180_000;

/** How many bytes of the heap stay in use, after full collections, for what `build` answers while it is held.
 * Measured once the task has ended: until then the engine keeps whatever a weak reference gave out. */
export async function retainedBytes(build: () => unknown): Promise<number> {
  const before = heapUsed();
  const held = build();
  await new Promise((resolve) => setTimeout(resolve, 0));
  const after = heapUsed();
  // Read after the measure, so that nothing frees what `build` answered before it.
  void [held];
  return after - before;
}

/** Calls `visit` with each version of a text that grows by `deltas`, as a streaming answer does: each a new
 * text, which the engine copies whole when it is first read. */
export function streamText(deltas: Iterable<string>, visit: (text: string) => void): void {
  let text = "";
  for (const delta of deltas) {
    text += delta;
    visit(text);
  }
}
