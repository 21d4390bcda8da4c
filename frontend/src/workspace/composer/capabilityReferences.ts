// The capability references a message carries, from what the composer session has chosen.
import { agentsInEffect, type ComposerSession } from "./composerProps";

export function capabilityReferences(session: ComposerSession): string[] {
  return [
    ...session.selectedMcpRefs,
    ...agentsInEffect(session).map((agent) => `agent:${agent}`),
    ...(session.webSearchEnabled ? ["builtin:web-access"] : []),
    ...(session.webResearchEnabled ? ["builtin:web-research"] : []),
  ];
}
