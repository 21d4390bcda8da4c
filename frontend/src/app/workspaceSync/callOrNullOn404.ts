import { ApiError } from "../../foundation/runtime";

/** The operation's result, or none when the runtime answers 404 (what was asked for is gone); every
 * other failure passes on. */
export async function callOrNullOn404<T>(operation: () => Promise<T>): Promise<T | null> {
  try {
    return await operation();
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) return null;
    throw error;
  }
}
