// Runs an asynchronous call for each item with at most `limit` calls in flight.

export const CONCURRENCY_LIMIT_MESSAGE = "Concurrency limit must be a positive integer";

/** The results in item order. After the first failure no further item starts; the calls already in
 * flight run to their end, and then the whole call fails with that first error. */
export async function mapWithConcurrency<T, R>(
  items: readonly T[],
  limit: number,
  call: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
  if (!Number.isInteger(limit) || limit < 1) throw new Error(CONCURRENCY_LIMIT_MESSAGE);
  const results = new Array<R>(items.length);
  let next = 0;
  let failure: { error: unknown } | null = null;
  const worker = async () => {
    while (failure === null && next < items.length) {
      const index = next++;
      try {
        results[index] = await call(items[index]!, index);
      } catch (error) {
        failure ??= { error };
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  if (failure !== null) throw (failure as { error: unknown }).error;
  return results;
}
