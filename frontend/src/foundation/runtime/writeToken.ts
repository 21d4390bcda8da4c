// The write token: fetched once, shared by every caller waiting for it, kept in memory only.
import { errorDetailMessage, readErrorBody } from "./apiError";
import type { RuntimeConnection } from "./connection";
import { isObject } from "./records/check";

export const INVALID_TOKEN_MESSAGE = "Local Runtime returned an invalid request token";

export interface WriteTokenSource {
  fetchWriteToken(): Promise<string>;
  forgetWriteToken(): void;
}

export function createWriteTokenSource(connection: RuntimeConnection): WriteTokenSource {
  let cachedWriteToken: string | null = null;
  let writeTokenRequest: Promise<string> | null = null;

  async function requestToken(): Promise<string> {
    const response = await connection.fetch(`${connection.baseUrl}/runtime/request-token`);
    if (!response.ok) {
      throw new Error(errorDetailMessage(await readErrorBody(response), response.statusText));
    }
    const body: unknown = await response.json();
    const token = isObject(body) ? body.token : undefined;
    if (typeof token !== "string" || token === "") throw new Error(INVALID_TOKEN_MESSAGE);
    cachedWriteToken = token;
    return token;
  }

  return {
    fetchWriteToken() {
      if (cachedWriteToken !== null) return Promise.resolve(cachedWriteToken);
      writeTokenRequest ??= requestToken().finally(() => {
        writeTokenRequest = null;
      });
      return writeTokenRequest;
    },
    forgetWriteToken() {
      cachedWriteToken = null;
    },
  };
}
