import { act, render, screen } from "@testing-library/react";
import { RuntimeClient, type ContextUsage } from "../../../foundation/runtime";
import { deferred, type Deferred } from "../../../foundation/testing/deferred";
import { ContextUsageIndicator, type ContextUsageIndicatorProps } from "./ContextUsageIndicator";

vi.mock("../../../foundation/runtime", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../foundation/runtime")>()),
  RuntimeClient: { contextUsage: vi.fn() },
}));

const client = vi.mocked(RuntimeClient);
let answers: { conversationId: string; draft: string; signal: AbortSignal; answer: Deferred<ContextUsage> }[];

const baseProps: ContextUsageIndicatorProps = {
  conversationId: "c1",
  draft: "",
  conversationRevision: "r1",
  modelSelectionKey: "p:m:[]",
  canCompact: true,
  compacting: false,
  onCompact: vi.fn(),
};

function renderIndicator(fields: Partial<ContextUsageIndicatorProps> = {}) {
  const view = render(<ContextUsageIndicator {...baseProps} {...fields} />);
  return { ...view, update: (more: Partial<ContextUsageIndicatorProps>) => view.rerender(<ContextUsageIndicator {...baseProps} {...fields} {...more} />) };
}

const tooltip = () => document.querySelector(".context-usage-tooltip")!.textContent;
const container = () => document.querySelector(".context-usage")!;
const trigger = () => screen.getByRole<HTMLButtonElement>("button");
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const answer = async (index: number, usage: ContextUsage) => act(async () => answers[index]!.answer.resolve(usage));
const usageOf = (prompt: number) => ({ estimated_prompt_tokens: prompt, context_window: 1000, auto_compact_threshold: 0.85 });

beforeEach(() => {
  vi.useFakeTimers();
  answers = [];
  client.contextUsage.mockReset();
  client.contextUsage.mockImplementation((conversationId: string, draft = "", signal?: AbortSignal) => {
    const answer = deferred<ContextUsage>();
    answers.push({ conversationId, draft, signal: signal!, answer });
    return answer.promise;
  });
});
afterEach(() => vi.useRealTimers());

it("sends one request 300 ms after the last of five key strokes, and aborts the superseded one", async () => {
  const { update } = renderIndicator();
  await advance(300);
  expect(answers.map((entry) => entry.draft)).toEqual([""]);
  for (const draft of ["h", "he", "hel", "hell", "hello"]) {
    update({ draft });
    await advance(100);
  }
  expect(answers).toHaveLength(1);
  expect(answers[0]!.signal.aborted).toBe(true);
  await advance(199);
  expect(answers).toHaveLength(1);
  await advance(1);
  expect(answers.map((entry) => entry.draft)).toEqual(["", "hello"]);
  expect(answers[1]!.signal.aborted).toBe(false);
});

it("keeps the last usage through a draft change and drops it with a conversation change", async () => {
  const { update } = renderIndicator();
  await advance(300);
  await answer(0, usageOf(900));
  expect(tooltip()).toBe("Est. 900 / 1k context | 90%\nAuto compact: 85%\nClick to compact context");
  expect(container().classList.contains("threshold-reached")).toBe(true);
  expect(container().querySelector<HTMLElement>(".context-usage-ring")!.style.getPropertyValue("--context-usage-progress")).toBe("90%");

  update({ draft: "more" });
  await advance(300);
  expect(tooltip()).toMatch(/^Est\. 900 /);
  // The late answer for the old draft must not land once the conversation changed.
  update({ conversationId: "c2", draft: "more" });
  expect(answers[1]!.signal.aborted).toBe(true);
  await answer(1, usageOf(10));
  expect(tooltip()).toBe("Estimating context\nClick to compact context");
  expect(container().classList.contains("threshold-reached")).toBe(false);
  await advance(300);
  expect(answers[2]!.conversationId).toBe("c2");
});

it("keeps the last usage on a failure, and says the estimate is unavailable when there is none", async () => {
  const { update } = renderIndicator();
  await advance(300);
  await act(async () => answers[0]!.answer.reject(new Error("down")));
  expect(tooltip()).toBe("Context estimate unavailable\nClick to compact context");

  update({ conversationRevision: "r2" });
  await advance(300);
  await answer(1, usageOf(100));
  update({ conversationRevision: "r3" });
  await advance(300);
  await act(async () => answers[2]!.answer.reject(new Error("down")));
  expect(tooltip()).toBe("Est. 100 / 1k context | 10%\nAuto compact: 85%\nClick to compact context");
});

it("refuses compaction while a run is active or while compacting, yet stays reachable by the keyboard for its tooltip", async () => {
  const onCompact = vi.fn();
  const { update } = renderIndicator({ canCompact: false, onCompact });
  await advance(300);
  await answer(0, usageOf(100));
  // The tooltip shows while focus is within the indicator.
  act(() => trigger().focus());
  expect(document.activeElement).toBe(trigger());
  expect(trigger().getAttribute("aria-disabled")).toBe("true");
  expect(tooltip()).toMatch(/\nManual compaction is unavailable$/);
  act(() => trigger().click());
  expect(onCompact).not.toHaveBeenCalled();

  update({ canCompact: true, onCompact });
  expect(trigger().getAttribute("aria-disabled")).toBe("false");
  expect(trigger().getAttribute("aria-label")).toBe("Compact context");
  act(() => trigger().click());
  expect(onCompact).toHaveBeenCalledTimes(1);

  update({ canCompact: true, compacting: true, onCompact });
  expect(trigger().getAttribute("aria-disabled")).toBe("true");
  act(() => trigger().click());
  expect(onCompact).toHaveBeenCalledTimes(1);
  expect(trigger().getAttribute("aria-busy")).toBe("true");
  expect(trigger().getAttribute("aria-label")).toBe("Compacting context");
  expect(container().querySelector(".context-usage-spinner")).not.toBeNull();
  expect(tooltip()).toMatch(/\nCompacting context$/);
});

it("shows a gauge without a ring when the limit is unknown", async () => {
  renderIndicator();
  await advance(300);
  await answer(0, { estimated_prompt_tokens: 1200, context_window: 0 });
  expect(tooltip()).toBe("Est. 1.2k | Context limit unknown\nClick to compact context");
  expect(container().querySelector(".context-usage-ring")).toBeNull();
  expect(container().querySelector("svg")).not.toBeNull();
});
