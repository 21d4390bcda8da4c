// Building blocks of requests: path segments, the three query encodings and request bodies.

/** Component encoding: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) escaped, so a value stays one path segment or query value. */
export const encodeComponent = (value: string): string => encodeURIComponent(value);

type QueryValue = string | null | undefined;

/** Optional component-encoded parameters, left out when absent or empty; no "?" when none is sent. */
export function componentQuery(params: ReadonlyArray<readonly [string, QueryValue]>): string {
  const sent = params.filter((param): param is readonly [string, string] => typeof param[1] === "string" && param[1] !== "");
  return sent.length === 0 ? "" : `?${sent.map(([name, value]) => `${name}=${encodeURIComponent(value)}`).join("&")}`;
}

/**
 * Optional parameters in form encoding (space as "+"), left out when absent or empty. A few runtime reads
 * keep their "?" even when no parameter is sent, hence keepMark.
 */
export function formQuery(params: ReadonlyArray<readonly [string, QueryValue]>, keepMark: boolean): string {
  const search = new URLSearchParams();
  for (const [name, value] of params) if (typeof value === "string" && value !== "") search.append(name, value);
  const text = search.toString();
  return text === "" && !keepMark ? "" : `?${text}`;
}

export function jsonRequest(method: "POST" | "PUT" | "PATCH", body: object, signal?: AbortSignal): RequestInit {
  const init: RequestInit = { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
  if (signal) init.signal = signal;
  return init;
}

/** A write without body: no body and no content type. */
export function bodilessRequest(method: "POST" | "DELETE"): RequestInit {
  return { method };
}
