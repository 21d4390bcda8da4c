// Reading the loosely shaped payloads of run events: texts, tool names, call identities and errors.
import { isObject, type JsonObject } from "../../../foundation/runtime/records/check";
import { approvalToolEntries, approvalToolSummary } from "../approvals/approvalTools";
import type { Translate } from "./timelineTypes";

/** The first of the keys whose value is a text with something other than blanks, trimmed. */
export function firstText(object: unknown, keys: readonly string[]): string | null {
  if (!isObject(object)) return null;
  for (const key of keys) {
    const value = object[key];
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  }
  return null;
}

/** "full_access" reads "Full Access". */
export function humanizeIdentifier(text: string): string {
  return text
    .replaceAll("_", " ")
    .split(" ")
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(" ");
}

export function toolEventName(payload: JsonObject): string | null {
  return firstText(payload.tool, ["name"]) ?? firstText(payload, ["tool_id", "tool", "name", "action"]);
}

/** The tool's name, after the tool's source when that is not the agent's own tool set. */
export function toolEventLabel(payload: JsonObject): string | null {
  const name = toolEventName(payload);
  if (name === null) return null;
  const source = firstText(payload.tool, ["source"]);
  return source !== null && source !== "deepagents.native" ? `${source}: ${name}` : name;
}

export function toolEventError(payload: JsonObject): string | null {
  return firstText(payload.error, ["message", "code"]) ?? firstText(payload, ["message", "code"]);
}

// Summaries that only describe the shape of the input say nothing worth showing.
const genericSummary = /^(object keys:|empty object|(text|bytes|list|tuple|set) \()/;

export function toolInputSummary(payload: JsonObject): string | null {
  const summary = firstText(payload.input, ["summary"]);
  return summary === null || genericSummary.test(summary.toLowerCase()) ? null : summary;
}

export function toolCallId(payload: JsonObject): string | null {
  return firstText(payload, ["tool_call_id"]) ?? firstText(payload.call, ["id"]) ?? firstText(payload, ["tool_id"]);
}

const isParentAgentName = (name: string) => name.toLowerCase() === "parent-agent";

/** "Main Agent: name" or "Child Agent: name" for a tool row. */
export function toolRowAgentLabel(payload: JsonObject, t: Translate): string | null {
  const role = firstText(payload, ["agent_role"]);
  const name = firstText(payload, ["agent_name"]);
  if (role === null && name === null) return null;
  const child = role === "child";
  const label = t(child ? "chat.childAgent" : "chat.parentAgent");
  return name !== null && (child || !isParentAgentName(name)) ? `${label}: ${name}` : label;
}

/** "Child Agent name", "Agent name" or "Main Agent" for a note. */
export function eventAgentLabel(payload: JsonObject, t: Translate): string | null {
  const role = firstText(payload, ["agent_role"]);
  const name = firstText(payload, ["agent_name"]);
  if (role === null && name === null) return null;
  if (role === "child") return name !== null ? `${t("chat.childAgent")} ${name}` : t("chat.childAgent");
  return name !== null && !isParentAgentName(name) ? `${t("chat.agent")} ${name}` : t("chat.parentAgent");
}

/** What an approval event asks to run: the tool's name, else a summary of the tools it lists. */
export function approvalToolLabel(payload: JsonObject, t: Translate): string | null {
  const fallback = t("chat.toolCall");
  const name = toolEventName(payload);
  if (name !== null) return name;
  if (Array.isArray(payload.tools) && payload.tools.length > 0) return approvalToolSummary(payload.tools, fallback);
  const actionPayload = isObject(payload.approval) ? payload.approval.action_payload : undefined;
  if (!isObject(actionPayload)) return null;
  const entries = approvalToolEntries(actionPayload);
  return entries.length > 0 ? approvalToolSummary(entries, fallback) : null;
}
