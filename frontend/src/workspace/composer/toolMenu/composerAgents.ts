// How the agent menu's choices change the conversation's composer session.
import { agentsInEffect, type ComposerSession } from "../composerProps";

export type AgentChoiceMode = "direct" | "delegate";

/** `agent` null clears every agent; "delegate" adds (checked) or removes (unchecked) one delegate. */
export function chooseComposerAgent(
  session: ComposerSession,
  agent: string | null,
  mode: AgentChoiceMode,
  checked: boolean,
): ComposerSession {
  if (agent === null) return { ...session, selectedAgent: null, selectedAgents: [], agentMode: undefined };
  if (mode === "direct") return { ...session, selectedAgent: agent, selectedAgents: [agent], agentMode: "direct" };
  const current = session.agentMode === "delegate" ? agentsInEffect(session) : [];
  const agents = checked ? (current.includes(agent) ? [...current] : [...current, agent]) : current.filter((name) => name !== agent);
  return { ...session, selectedAgent: agents[0] ?? null, selectedAgents: agents, agentMode: agents.length > 0 ? "delegate" : undefined };
}
