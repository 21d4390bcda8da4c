// The raw tool traffic a model sometimes emits as its answer, which is never shown as text.

type JsonObject = Record<string, unknown>;

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A directory listing, a tool call or result, or a named call with arguments. */
export function isToolPayload(value: unknown): boolean {
  if (!isJsonObject(value)) return false;
  if (Array.isArray(value.entries) && typeof value.path === "string" && typeof value.truncated === "boolean") return true;
  if ("tool_calls" in value || "tool_call" in value || "tool_result" in value) return true;
  return typeof value.name === "string" && ("args" in value || "arguments" in value);
}
