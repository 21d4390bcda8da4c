import { createI18nValue } from "../../../foundation/i18n/i18nContext";
import type { ContextUsage } from "../../../foundation/runtime";
import { formatTokenCount, usageFigures, usageTooltip, type TooltipState } from "./contextUsageFigures";

const { t } = createI18nValue("en-US", "system", () => {});
const zh = createI18nValue("zh-CN", "system", () => {}).t;
const idle: Omit<TooltipState, "usage"> = { loading: false, failed: false, compacting: false, canCompact: true };
const statusOf = (usage: ContextUsage | null, state: Partial<TooltipState> = {}) =>
  usageTooltip({ ...idle, usage, ...state }, t).split("\n").slice(0, -1).join("\n");

describe("formatTokenCount", () => {
  it.each([
    [1500, "1.5k"],
    [2000, "2k"],
    [999.6, "1000"],
    [0, "0"],
    [128000, "128k"],
    [undefined, "Unavailable"],
  ])("%s gives %s", (value, text) => {
    expect(formatTokenCount(value, "Unavailable")).toBe(text);
  });
});

describe("the usage figures", () => {
  it.each<[string, ContextUsage, string, { progress?: number; thresholdReached: boolean }]>([
    [
      "a window of 0 with 1200 prompt tokens has no limit and no ring",
      { estimated_prompt_tokens: 1200, context_window: 0, usage_ratio: 0.5, auto_compact_threshold: 0.85 },
      "Est. 1.2k | Context limit unknown\nAuto compact: 85%",
      { progress: undefined, thresholdReached: false },
    ],
    [
      "a ratio of 1.3 reads 130% with a full ring and reaches the threshold",
      { estimated_prompt_tokens: 1300, context_window: 1000, usage_ratio: 1.3, auto_compact_threshold: 0.85 },
      "Est. 1.3k / 1k context | 130%\nAuto compact: 85%",
      { progress: 1, thresholdReached: true },
    ],
    [
      "a threshold of 1 is ignored",
      { estimated_prompt_tokens: 990, context_window: 1000, auto_compact_threshold: 1 },
      "Est. 990 / 1k context | 99%",
      { progress: 0.99, thresholdReached: false },
    ],
    [
      "a threshold of 0 is ignored",
      { estimated_prompt_tokens: 10, context_window: 1000, auto_compact_threshold: 0 },
      "Est. 10 / 1k context | 1%",
      { progress: 0.01, thresholdReached: false },
    ],
    [
      "only is_estimate false reads as measured",
      { estimated_prompt_tokens: 500, context_window: 1000, is_estimate: false },
      "Used 500 / 1k context | 50%",
      { progress: 0.5, thresholdReached: false },
    ],
    [
      "an is_estimate of another kind is an estimate",
      { estimated_prompt_tokens: 500, is_estimate: "false" as unknown as boolean },
      "Est. 500 | Context limit unknown",
      { progress: undefined, thresholdReached: false },
    ],
    [
      "measured without a limit",
      { estimated_prompt_tokens: 500, is_estimate: false },
      "Used 500 | Context limit unknown",
      { progress: undefined, thresholdReached: false },
    ],
    [
      "a ratio that is not accepted falls back to prompt over limit",
      { estimated_prompt_tokens: 250, context_window: 1000, usage_ratio: -1 },
      "Est. 250 / 1k context | 25%",
      { progress: 0.25, thresholdReached: false },
    ],
    [
      "a limit without prompt or ratio has no ratio",
      { context_window: 1000, estimated_prompt_tokens: Number.NaN },
      "Est. Unavailable / 1k context",
      { progress: undefined, thresholdReached: false },
    ],
  ])("%s", (_, usage, status, figures) => {
    expect(statusOf(usage)).toBe(status);
    expect(usageFigures(usage)).toMatchObject(figures);
  });

  it("reads the empty conversation of the stand-in runtime in both languages", () => {
    const usage = { estimated_prompt_tokens: 0, context_window: 128000, usage_ratio: 0, auto_compact_threshold: 0.85, is_estimate: true };
    expect(statusOf(usage)).toBe("Est. 0 / 128k context | 0%\nAuto compact: 85%");
    expect(usageTooltip({ ...idle, usage }, zh)).toMatch(/^估计 0 \/ 128k/);
  });
});

describe("the tooltip", () => {
  it.each<[string, Partial<TooltipState>, string]>([
    ["loading without a usage", { usage: null, loading: true }, "Estimating context\nClick to compact context"],
    ["failed without a usage", { usage: null, loading: true, failed: true }, "Context estimate unavailable\nClick to compact context"],
    ["idle without a usage", { usage: null }, "Context estimate unavailable\nClick to compact context"],
    ["compacting", { usage: null, compacting: true }, "Context estimate unavailable\nCompacting context"],
    ["compaction impossible", { usage: null, canCompact: false }, "Context estimate unavailable\nManual compaction is unavailable"],
  ])("%s", (_, state, text) => {
    expect(usageTooltip({ ...idle, usage: null, ...state }, t)).toBe(text);
  });
});
