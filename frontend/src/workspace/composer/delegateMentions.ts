// Completing a typed "@" mention of a chosen agent while the agents work in delegate mode.
import type { AgentMode } from "../../foundation/runtime";

const trailingMention = /(^|\s)@([\p{L}\p{N}-]*)$/u;

/** The chosen agents whose names start with the mention the draft ends with; none outside delegate mode. */
export function delegateMentionCandidates(draft: string, agents: readonly string[], mode: AgentMode | undefined): string[] {
  if (mode !== "delegate") return [];
  const match = trailingMention.exec(draft);
  if (!match) return [];
  const typed = match[2]!.toLowerCase();
  return agents.filter((agent) => agent.toLowerCase().startsWith(typed));
}

/** The draft with its trailing mention replaced by the agent's full name and one space. */
export function completeDelegateMention(draft: string, agent: string): string {
  const match = trailingMention.exec(draft);
  if (!match) return draft;
  return `${draft.slice(0, match.index)}${match[1]}@${agent} `;
}
