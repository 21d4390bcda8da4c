// runtimeRequest: the one request function behind every request-and-reply operation.
import { apiErrorFromResponse } from "./apiError";
import { type RuntimeConnection, writeMethods, writeTokenHeader } from "./connection";
import { emitSettingsFeedback } from "./settingsFeedback";
import { createWriteTokenSource } from "./writeToken";

/** Turns a parsed reply into the value handed to the caller, or throws the invalid-reply error. */
export type Reader<T> = (value: unknown) => T;

export interface RequestConfig<T> {
  /** Carry the write token on a read that reveals a stored secret. */
  forceToken?: boolean;
  reader?: Reader<T>;
}

export interface RuntimeTransport {
  readonly connection: RuntimeConnection;
  /**
   * Sends one request to the runtime and resolves to the reader's result, or to the parsed JSON as the
   * runtime sent it when no reader is given. Rejects with ApiError for a reply outside 2xx, with the
   * platform's network or abort error, the JSON parse error, or the reader's error.
   */
  runtimeRequest<T>(path: string, options?: RequestInit, config?: RequestConfig<T>): Promise<T>;
  fetchWriteToken(): Promise<string>;
}

export function createTransport(connection: RuntimeConnection): RuntimeTransport {
  const tokens = createWriteTokenSource(connection);

  async function send<T>(path: string, options: RequestInit | undefined, config: RequestConfig<T>, repeated: boolean): Promise<T> {
    const method = (options?.method ?? "GET").toUpperCase();
    const carriesToken = config.forceToken === true || writeMethods.has(method);
    let init = options;
    if (carriesToken) {
      const headers = new Headers(options?.headers);
      headers.set(writeTokenHeader, await tokens.fetchWriteToken());
      init = { ...options, headers };
    }
    const response = await connection.fetch(`${connection.baseUrl}${path}`, init);
    if (response.status === 403 && carriesToken && !repeated) {
      // The runtime may have restarted with a new token: fetch it again and repeat once.
      tokens.forgetWriteToken();
      return send(path, options, config, true);
    }
    if (!response.ok) throw await apiErrorFromResponse(response);
    const parsed: unknown = await response.json();
    // Without a reader the reply is handed on as the runtime sent it.
    const result = config.reader ? config.reader(parsed) : (parsed as T);
    emitSettingsFeedback(connection.feedbackTarget(), path, method);
    return result;
  }

  return {
    connection,
    runtimeRequest: (path, options, config = {}) => send(path, options, config, false),
    fetchWriteToken: tokens.fetchWriteToken,
  };
}
