// Counted tool results ("3 matches", "1 output line"), by the tool that produced them.
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import type { Translate } from "./timelineTypes";

export type ToolCountKind = "matches" | "results" | "outputLines";

export const toolCountKinds: Readonly<Record<string, ToolCountKind>> = {
  grep: "matches",
  glob: "results",
  fs_search: "results",
  ls: "outputLines",
};

const countKeys: Readonly<Record<ToolCountKind, { one: TranslationKey; other: TranslationKey }>> = {
  matches: { one: "chat.toolCountMatchesOne", other: "chat.toolCountMatches" },
  results: { one: "chat.toolCountResultsOne", other: "chat.toolCountResults" },
  outputLines: { one: "chat.toolCountOutputLinesOne", other: "chat.toolCountOutputLines" },
};

export function toolCountKind(toolName: string | null): ToolCountKind {
  return (toolName !== null && Object.hasOwn(toolCountKinds, toolName) ? toolCountKinds[toolName] : undefined) ?? "results";
}

export function toolCountKey(kind: ToolCountKind, count: number): TranslationKey {
  return count === 1 ? countKeys[kind].one : countKeys[kind].other;
}

export function toolCountText(kind: ToolCountKind, count: number, t: Translate): string {
  return t(toolCountKey(kind, count), { count });
}
