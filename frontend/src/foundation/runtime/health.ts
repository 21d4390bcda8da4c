// waitForRuntime: polls the runtime's health check with back-off until it reports itself ready.
import type { RuntimeConnection } from "./connection";
import { isObject } from "./records/check";

export const STARTUP_TIMEOUT_MESSAGE = "Local Runtime did not become ready before the startup timeout";
const DEFAULT_STARTUP_BUDGET_MS = 45_000;
const FIRST_DELAY_MS = 100;
const LONGEST_DELAY_MS = 1000;

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function isReady(connection: RuntimeConnection): Promise<boolean> {
  let response: Response;
  try {
    response = await connection.fetch(`${connection.baseUrl}/health`, { cache: "no-store" });
  } catch (error) {
    // No HTTP reply yet: the runtime is still starting.
    if (error instanceof TypeError) return false;
    throw error;
  }
  if (!response.ok) return false;
  const body: unknown = await response.json();
  return isObject(body) && body.ok === true;
}

export async function waitForRuntime(connection: RuntimeConnection, budgetMs = DEFAULT_STARTUP_BUDGET_MS): Promise<void> {
  // Outside the desktop shell nobody starts the runtime for the page.
  if (!connection.isInShell()) return;
  const deadline = Date.now() + budgetMs;
  let wait = FIRST_DELAY_MS;
  while (Date.now() < deadline) {
    if (await isReady(connection)) return;
    await delay(wait);
    wait = Math.min(wait * 2, LONGEST_DELAY_MS);
  }
  throw new Error(STARTUP_TIMEOUT_MESSAGE);
}
