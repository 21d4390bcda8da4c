// The agent a delegate-mode message names with "@", if any.
import type { AgentMode } from "../../foundation/runtime";

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** The first chosen agent, in the chosen order, that the content mentions; its name as chosen, not as typed. */
export function findExplicitDelegate(content: string, agents: readonly string[], mode: AgentMode | undefined): string | undefined {
  if (mode !== "delegate") return undefined;
  return agents.find((agent) => new RegExp(`(?:^|\\s)@${escapeRegExp(agent)}(?=$|[\\s.,!?，。！？])`, "iu").test(content));
}
