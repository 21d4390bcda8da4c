// The notes of the timeline: which events are worth a line, and that line.
import { isObject, type JsonObject } from "../../../foundation/runtime/records/check";
import type { RunEvent } from "../../../foundation/runtime";
import { approvalToolLabel, eventAgentLabel, firstText } from "./payloadFields";
import type { Translate } from "./timelineTypes";

export const noteEventKinds: ReadonlySet<string> = new Set([
  "approval_required",
  "approval_resolved",
  "skill.loaded",
  "context_compacted",
  "vision_input_rejected",
  "model_usage",
  "error",
  "runtime",
]);

const noteRuntimePhases: ReadonlySet<string> = new Set(["mcp_loaded", "agent_loaded"]);

export function isNoteEvent(event: RunEvent): boolean {
  if (!noteEventKinds.has(event.kind)) return false;
  return event.kind !== "runtime" || (typeof event.payload.phase === "string" && noteRuntimePhases.has(event.payload.phase));
}

const optionalNumber = (value: unknown): number | null => (typeof value === "number" ? value : null);

export function mcpLoadedText(payload: JsonObject, t: Translate): string {
  const servers = (Array.isArray(payload.servers) ? payload.servers : []).flatMap((server) => {
    if (!isObject(server) || typeof server.server_id !== "string") return [];
    const toolCount = optionalNumber(server.tool_count);
    const parts = [toolCount !== null ? String(toolCount) : null, firstText(server, ["transport"])].filter((part) => part !== null);
    return [parts.length > 0 ? `${server.server_id} (${parts.join(", ")})` : server.server_id];
  });
  const serverText = servers.length > 0 ? servers.join(", ") : t("chat.mcpServers");
  const toolCount = optionalNumber(payload.tool_count);
  const count = toolCount !== null ? ` - ${toolCount} tools` : "";
  const agent = eventAgentLabel(payload, t);
  return agent !== null ? t("chat.agentMcpLoaded", { agent, servers: serverText, count }) : t("chat.mcpLoaded", { servers: serverText, count });
}

function agentLoadedText(payload: JsonObject, t: Translate): string {
  const name = firstText(payload, ["name"]);
  const mode = firstText(payload, ["mode"]);
  return `${t("chat.agentLoaded")}${name !== null ? `: ${name}` : ""}${mode !== null ? ` (${mode})` : ""}`;
}

// The browser's own number format, whatever language the page shows.
const usageNumber = (value: unknown) => (typeof value === "number" ? new Intl.NumberFormat().format(value) : "-");

function usageText(payload: JsonObject, t: Translate): string {
  const { input_tokens: input, output_tokens: output, total_tokens: total } = payload;
  if (![input, output, total].some((value) => typeof value === "number")) return t("chat.usageRecorded");
  return t("chat.usageLine", { input: usageNumber(input), output: usageNumber(output), total: usageNumber(total) });
}

function approvalDecision(payload: JsonObject): string | null {
  return firstText(payload, ["decision"]) ?? firstText(payload, ["status"]) ?? firstText(payload.approval, ["decision"]) ?? firstText(payload.approval, ["status"]);
}

function skillLoadedText(payload: JsonObject, t: Translate): string {
  const name = firstText(payload, ["name"]);
  const scope = firstText(payload, ["scope"]);
  const agent = eventAgentLabel(payload, t);
  if (name === null) return t("chat.skillLoaded", { name: "", scope: "" });
  if (agent !== null) return t("chat.agentSkillLoaded", { agent, scope: scope !== null ? `${scope} ` : "", name });
  return t("chat.skillLoaded", { name, scope: scope !== null ? ` (${scope})` : "" });
}

const colonBefore = (text: string | null) => (text !== null ? `: ${text}` : "");

export function describeRunEvent(event: RunEvent, t: Translate): string {
  const { payload } = event;
  switch (event.kind) {
    case "runtime":
      return payload.phase === "mcp_loaded" ? mcpLoadedText(payload, t) : agentLoadedText(payload, t);
    case "context_compacted":
      return t("chat.contextCompacted");
    case "model_usage":
      return usageText(payload, t);
    case "approval_required":
      return t("chat.approvalRequested", { tool: colonBefore(approvalToolLabel(payload, t)) });
    case "approval_resolved":
      return t("chat.approvalResolved", { decision: colonBefore(approvalDecision(payload)) });
    case "skill.loaded":
      return skillLoadedText(payload, t);
    case "vision_input_rejected":
      return firstText(payload, ["message"]) ?? t("chat.imageInputRejected");
    case "error":
      return t("chat.runFailedDetail", { message: colonBefore(firstText(payload, ["message", "code"])) });
    default:
      return event.kind;
  }
}
