// A stand-in for the page's fetch that records every request and answers with real Response objects.
import { vi } from "vitest";
import { runtimeBaseUrl, writeTokenHeader } from "../connection";

export interface SentRequest {
  path: string;
  method: string;
  token: string | null;
  headers: Headers;
  body: BodyInit | null | undefined;
  init: RequestInit | undefined;
}

export type Answer = (request: SentRequest) => Response | Promise<Response>;

export function jsonReply(body: unknown, status = 200, statusText = ""): Response {
  return new Response(JSON.stringify(body), { status, statusText, headers: { "Content-Type": "application/json" } });
}

/** Replaces the global fetch; the returned list fills as requests are sent. Restore with vi.unstubAllGlobals. */
export function stubFetch(answer: Answer): SentRequest[] {
  const sent: SentRequest[] = [];
  const fetchStub = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const headers = new Headers(init?.headers);
    const request: SentRequest = {
      path: url.startsWith(runtimeBaseUrl) ? url.slice(runtimeBaseUrl.length) : url,
      method: init?.method ?? "GET",
      token: headers.get(writeTokenHeader),
      headers,
      body: init?.body,
      init,
    };
    sent.push(request);
    return answer(request);
  });
  vi.stubGlobal("fetch", fetchStub);
  return sent;
}

/** Answers the token request with the next token of the list and everything else with answer. */
export function withTokens(answer: Answer, tokens: string[] = ["token-1", "token-2", "token-3"]): Answer {
  let next = 0;
  return (request) =>
    request.path === "/runtime/request-token" ? jsonReply({ token: tokens[next++] }) : answer(request);
}

export const requestsTo = (sent: SentRequest[], path: string) => sent.filter((request) => request.path === path);

export function jsonBody(request: SentRequest | undefined): unknown {
  if (typeof request?.body !== "string") throw new Error("the request carries no JSON body");
  return JSON.parse(request.body) as unknown;
}
