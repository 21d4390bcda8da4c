// What the indicator shows of a context usage reply; the reply is read unchecked, so every field is judged here.
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../../foundation/i18n/interpolate";
import type { ContextUsage } from "../../../foundation/runtime";

type Translate = (key: TranslationKey, params?: MessageParams) => string;

const finiteAtLeast = (value: unknown, minimum: number): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= minimum;

/** The reply's fields as far as they are usable; anything else reads as absent. */
export interface AcceptedUsage {
  prompt?: number;
  limit?: number;
  ratio?: number;
  threshold?: number;
  measured: boolean;
}

export function acceptUsage(usage: ContextUsage): AcceptedUsage {
  const { estimated_prompt_tokens: prompt, context_window: limit, usage_ratio: ratio, auto_compact_threshold: threshold } = usage;
  return {
    prompt: finiteAtLeast(prompt, 0) ? prompt : undefined,
    limit: finiteAtLeast(limit, 0) && limit > 0 ? limit : undefined,
    ratio: finiteAtLeast(ratio, 0) ? ratio : undefined,
    threshold: finiteAtLeast(threshold, 0) && threshold > 0 && threshold < 1 ? threshold : undefined,
    measured: usage.is_estimate === false,
  };
}

/** The share of the window in use, or undefined when it cannot be told. */
export function contextUsageRatio(usage: ContextUsage | null): number | undefined {
  if (!usage) return undefined;
  const { prompt, limit, ratio } = acceptUsage(usage);
  if (limit === undefined) return undefined;
  if (ratio !== undefined) return ratio;
  if (prompt === undefined) return undefined;
  return Math.max(0, prompt / limit);
}

export interface UsageFigures {
  /** The ring's fill, 0 to 1; undefined draws no ring. */
  progress?: number;
  thresholdReached: boolean;
  /** Not clamped: a conversation over its window reads above 100%. */
  ratioText?: string;
  threshold?: number;
}

export function usageFigures(usage: ContextUsage | null): UsageFigures {
  const ratio = contextUsageRatio(usage);
  const threshold = usage ? acceptUsage(usage).threshold : undefined;
  return {
    progress: ratio === undefined ? undefined : Math.min(1, Math.max(0, ratio)),
    thresholdReached: ratio !== undefined && threshold !== undefined && ratio >= threshold,
    ratioText: ratio === undefined ? undefined : `${Math.round(ratio * 100)}%`,
    threshold,
  };
}

export function formatTokenCount(value: number | undefined, absentText: string): string {
  if (value === undefined) return absentText;
  if (value < 1000) return String(Math.round(value));
  return `${(value / 1000).toFixed(1).replace(/\.0$/, "")}k`;
}

export function usageLine(usage: ContextUsage, t: Translate): string {
  const { prompt, limit, measured } = acceptUsage(usage);
  const promptText = formatTokenCount(prompt, t("common.unavailable"));
  if (limit === undefined) {
    return t(measured ? "chat.contextMeasuredUnknown" : "chat.contextEstimateUnknown", { prompt: promptText });
  }
  const { ratioText } = usageFigures(usage);
  return t(measured ? "chat.contextMeasured" : "chat.contextEstimate", {
    prompt: promptText,
    limit: formatTokenCount(limit, t("common.unavailable")),
    ratio: ratioText === undefined ? "" : ` | ${ratioText}`,
  });
}

export interface TooltipState {
  usage: ContextUsage | null;
  loading: boolean;
  failed: boolean;
  compacting: boolean;
  canCompact: boolean;
}

/** The status part and the action part, one line break apart. */
export function usageTooltip({ usage, loading, failed, compacting, canCompact }: TooltipState, t: Translate): string {
  let status: string;
  if (usage) {
    const { threshold } = usageFigures(usage);
    status = usageLine(usage, t);
    if (threshold !== undefined) status += `\n${t("chat.autoCompact", { threshold: Math.round(threshold * 100) })}`;
  } else {
    status = t(!failed && loading ? "chat.estimatingContext" : "chat.contextEstimateUnavailable");
  }
  const action = t(compacting ? "chat.compactingContext" : canCompact ? "chat.clickCompactContext" : "chat.manualCompactionUnavailable");
  return `${status}\n${action}`;
}
