// The error of a runtime reply outside 2xx, and how its message and code are read from the body.
import { isObject } from "./records/check";

export class ApiError extends Error {
  override readonly name = "ApiError";
  readonly code: string | null;
  readonly status: number;

  constructor(message: string, code: string | null, status: number) {
    super(message);
    this.code = code;
    this.status = status;
  }
}

function nonEmptyString(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

function detailOf(body: unknown): unknown {
  return isObject(body) ? body.detail : undefined;
}

function listEntry(element: unknown): string | null {
  if (!isObject(element)) return null;
  const message = nonEmptyString(element.msg);
  if (message === null) return null;
  const location = Array.isArray(element.loc)
    ? element.loc.filter((part) => typeof part === "string" || typeof part === "number").join(".")
    : "";
  return location === "" ? message : `${location}: ${message}`;
}

export function errorDetailMessage(body: unknown, fallback: string): string {
  const detail = detailOf(body);
  const text = nonEmptyString(detail);
  if (text !== null) return text;
  if (Array.isArray(detail)) {
    const entries = detail.map(listEntry).filter((entry): entry is string => entry !== null);
    if (entries.length > 0) return entries.join("；");
  } else if (isObject(detail)) {
    const own = nonEmptyString(detail.detail) ?? nonEmptyString(detail.code);
    if (own !== null) return own;
  }
  return fallback;
}

export function errorDetailCode(body: unknown): string | null {
  const detail = detailOf(body);
  return isObject(detail) ? nonEmptyString(detail.code) : null;
}

/** The body parsed as JSON, or undefined when it is not JSON. */
export async function readErrorBody(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text()) as unknown;
  } catch {
    return undefined;
  }
}

export async function apiErrorFromResponse(response: Response): Promise<ApiError> {
  const body = await readErrorBody(response);
  return new ApiError(errorDetailMessage(body, response.statusText), errorDetailCode(body), response.status);
}
