// Conversions between the server form's texts and the runtime's maps and lists. A failure throws an
// `McpInputError` naming the text to show, so nothing is sent.
import type { MessageParams } from "../../../foundation/i18n/interpolate";
import type { MessageKey } from "../../../foundation/i18n/messages";
import type { EnvRow } from "../mcpPageState";
import { nameInText } from "../../../foundation/i18n/nameInText";

export class McpInputError extends Error {
  constructor(
    readonly key: MessageKey,
    readonly params?: MessageParams,
  ) {
    super(key);
    this.name = "McpInputError";
  }
}

/** The non-empty lines of a text, trimmed; LF and CR LF both end a line. */
export function textLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

/** KEY=value lines as a map, key and value trimmed; a later key replaces an earlier one. */
export function keyValueMap(text: string): Record<string, string> {
  const map: Record<string, string> = {};
  for (const line of textLines(text)) {
    const equals = line.indexOf("=");
    if (equals <= 0) throw new McpInputError("mcp.keyValueRequired", { line });
    map[line.slice(0, equals).trim()] = line.slice(equals + 1).trim();
  }
  return map;
}

/** Environment rows as a map: names trimmed, required and unique; values exactly as typed. */
export function envRowsMap(rows: readonly EnvRow[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const row of rows) {
    const name = row.key.trim();
    if (name === "") throw new McpInputError("mcp.environmentVariableNameRequired");
    if (Object.hasOwn(map, name)) throw new McpInputError("mcp.environmentVariableNameDuplicate", { name: nameInText(name) });
    map[name] = row.value;
  }
  return map;
}

/** A map as KEY=value lines. */
export const headersText = (map: Readonly<Record<string, string>>) =>
  Object.entries(map)
    .map(([key, value]) => `${key}=${value}`)
    .join("\n");
