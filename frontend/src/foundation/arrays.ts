/**
 * Appends `items` to `target` in order. A spread into `push` hands each item to the call as an argument, and
 * past some hundred thousand of them (the blocks of a long text) the call overflows the stack.
 */
export function appendAll<T>(target: T[], items: Iterable<T>): void {
  for (const item of items) target.push(item);
}
