import type { Page, Request } from "playwright-core";

/// Whether the page's request goes to the runtime path with that method.
export const isRuntimeRequest = (request: Request, method: string, path: string) =>
  request.method() === method && new URL(request.url()).pathname === path;

/// Every request of the page that matches, from now on.
export function recordRequests(page: Page, method: string, path: string): Request[] {
  const seen: Request[] = [];
  page.on("request", (request) => {
    if (isRuntimeRequest(request, method, path)) seen.push(request);
  });
  return seen;
}
