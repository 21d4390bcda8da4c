import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ScheduledTask } from "../../../foundation/runtime";
import { jsonBody, jsonReply, requestsTo, stubFetch, withTokens } from "../../../foundation/runtime/testing/fetchStub";
import { heldFetch as heldFetchAt, shownDate, task } from "../testing/scheduleTesting";
import { ScheduleItemMeta } from "./ScheduleItemMeta";
import { ScheduleToggle } from "./ScheduleToggle";
import { type ScheduleActionCallbacks, useScheduleActions } from "../../../foundation/schedules/useScheduleActions";

const heldFetch = () => {
  const { sent, answerAt } = heldFetchAt();
  return { sent, answer: answerAt };
};

interface BlockProps extends ScheduleActionCallbacks {
  schedule: ScheduledTask;
  onOpenChat?(): void;
  showSwitch?: boolean;
}

/** The status block as its owners use it: one actions instance and an error line fed back in. */
function Block({ schedule, onOpenChat, showSwitch, ...callbacks }: BlockProps) {
  const actions = useScheduleActions(callbacks);
  const [error, setError] = useState<string | null>(null);
  return (
    <ScheduleItemMeta
      schedule={schedule}
      actions={actions}
      onError={setError}
      error={error}
      onOpenChat={onOpenChat}
      showSwitch={showSwitch}
      extraActions={<button type="button">Extra</button>}
    />
  );
}

const button = (name: string) => screen.getByRole("button", { name });

beforeEach(() => {
  vi.spyOn(window, "confirm").mockReturnValue(true);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// The first render of a file is slow on a loaded machine.
describe("the status block", () => {
  it.each<[string, Record<string, unknown>, string, string | null, string | null, string | undefined]>([
    ["a task that never ran", {}, "Has not run yet", null, null, undefined],
    [
      "a start on schedule",
      { last_status: "started", last_run_at: "2025-01-02T09:00:00Z", outcome: "ok" },
      `Ran on schedule · ${shownDate("2025-01-02T09:00:00Z")}`,
      null,
      null,
      undefined,
    ],
    ["a missed run caught up", { last_status: "missed" }, "Caught up", null, null, undefined],
    ["a skipped start", { last_status: "skipped" }, "Skipped", null, null, undefined],
    ["a start that failed", { last_status: "error", outcome: "failed" }, "Could not start", "Last run failed", null, undefined],
    ["an interrupted start", { last_status: "interrupted" }, "Interrupted by an app restart", null, null, undefined],
    [
      "a run waiting for approval",
      { last_status: "started", outcome: "needs_approval" },
      "Ran on schedule",
      "Waiting for your approval",
      null,
      "A Run is still going in this task's chat; send a message there if you want to queue one",
    ],
    [
      "a run still going",
      { last_status: "starting", outcome: "running" },
      "Starting",
      "Running now",
      null,
      "A Run is still going in this task's chat; send a message there if you want to queue one",
    ],
    [
      "an archived chat",
      { chat_active: false },
      "Has not run yet",
      null,
      "This task's chat is archived (or its project is archived or removed), so the task does not run. Restore it, then enable the task again.",
      "Its chat or project is archived, so this task can neither be enabled nor run on demand.",
    ],
  ])("shows %s", (_, change, statusText, badge, reason, runNowTooltip) => {
    const schedule = task(change);
    const { container } = render(<Block schedule={schedule} />);
    const status = container.querySelector(".schedule-status")!;
    expect(status).toHaveTextContent(statusText, { normalizeWhitespace: false });
    expect(status).toHaveClass(String(change.last_status ?? "none"));
    const badges = screen.queryAllByRole("status").filter((element) => element.classList.contains("schedule-attention"));
    expect(badges.map((element) => element.textContent)).toEqual(badge ? [badge] : []);
    if (badge) expect(badges[0]).toHaveClass(String(change.outcome));
    expect([...container.querySelectorAll(".schedule-reason")].map((element) => element.textContent)).toEqual(reason ? [reason] : []);
    expect(button("Run now")).toHaveProperty("disabled", runNowTooltip !== undefined);
    expect(button("Run now").getAttribute("title") ?? undefined).toBe(runNowTooltip);
    expect(button("Delete")).toBeEnabled();
    expect(button("Run history")).toBeEnabled();
  });

  it("shows the next run of a task that is on, and that a task that is off will not run", () => {
    const { rerender, container } = render(<Block schedule={task()} />);
    expect(container.querySelector(".schedule-item-meta")).toHaveTextContent(`Next run: ${shownDate("2025-01-02T09:00:00Z")}`);
    rerender(<Block schedule={task({ enabled: false })} />);
    expect(container.querySelector(".schedule-item-meta")).toHaveTextContent("Turned off; it will not run on its own");
  });

  it("shows the last error as a reason line", () => {
    const { container } = render(<Block schedule={task({ last_error: "The model refused" })} />);
    expect(container.querySelector(".schedule-reason")).toHaveTextContent("The model refused");
  });

  it("orders the actions with the extra ones before Delete", () => {
    render(<Block schedule={task()} onOpenChat={() => {}} />);
    const row = screen.getByRole("button", { name: "Delete" }).parentElement!;
    expect(row).toHaveClass("schedule-item-actions");
    expect(within(row).getAllByRole("button").map((element) => element.textContent)).toEqual([
      "Run now",
      "Run history",
      "Open the task chat",
      "Extra",
      "Delete",
    ]);
    expect(button("Delete")).toHaveClass("danger");
  });

  it("offers no chat button without an opener", () => {
    render(<Block schedule={task()} />);
    expect(screen.queryByRole("button", { name: "Open the task chat" })).toBeNull();
  });
});

describe("the actions", () => {
  it("turns a task off with a body holding only enabled and hands the answer on", async () => {
    const answered = task({ enabled: false, name: "Answered" });
    const sent = stubFetch(withTokens(() => jsonReply(answered)));
    const onToggled = vi.fn();
    render(<Block schedule={task()} onToggled={onToggled} showSwitch />);
    await userEvent.click(screen.getByRole("switch", { name: "Daily" }));
    const [patch] = requestsTo(sent, "/schedules/t1");
    expect(patch!.method).toBe("PATCH");
    expect(jsonBody(patch)).toEqual({ enabled: false });
    expect(onToggled).toHaveBeenCalledWith(answered);
  });

  it("requests a run, then reports the task it was given", async () => {
    const sent = stubFetch(withTokens(() => jsonReply({ run_id: "r9" })));
    const onStarted = vi.fn();
    const schedule = task();
    render(<Block schedule={schedule} onStarted={onStarted} />);
    await userEvent.click(button("Run now"));
    expect(requestsTo(sent, "/schedules/t1/run").map((request) => [request.method, request.body])).toEqual([["POST", undefined]]);
    expect(onStarted).toHaveBeenCalledWith(schedule);
  });

  it("sends nothing when the delete prompt is declined and leaves the task idle", async () => {
    vi.mocked(window.confirm).mockReturnValue(false);
    const sent = stubFetch(withTokens(() => jsonReply({})));
    const onDeleted = vi.fn();
    render(<Block schedule={task()} onDeleted={onDeleted} />);
    await userEvent.click(button("Delete"));
    expect(window.confirm).toHaveBeenCalledWith("Delete this scheduled task? Its chat history is kept.");
    expect(sent).toEqual([]);
    expect(onDeleted).not.toHaveBeenCalled();
    expect(button("Delete")).toBeEnabled();
    expect(button("Run now")).toBeEnabled();
  });

  it("marks the task busy while the prompt is open and until the deletion answers", async () => {
    const { answer } = heldFetch();
    const busyDuringPrompt: boolean[] = [];
    vi.mocked(window.confirm).mockImplementation(() => {
      busyDuringPrompt.push(button("Delete").hasAttribute("disabled"), button("Run now").hasAttribute("disabled"));
      return true;
    });
    const onDeleted = vi.fn();
    render(<Block schedule={task()} onDeleted={onDeleted} showSwitch />);
    await userEvent.click(button("Delete"));
    expect(busyDuringPrompt).toEqual([true, true]);
    expect(screen.getByRole("switch")).toBeDisabled();
    await answer("/schedules/t1", jsonReply({}));
    expect(onDeleted).toHaveBeenCalledTimes(1);
    expect(button("Delete")).toBeEnabled();
  });

  it.each([
    ["Run now", "/schedules/t1/run"],
    ["Delete", "/schedules/t1"],
  ])("shows the failure of %s in the error line and clears it on the next action", async (name, path) => {
    let fail = true;
    stubFetch(withTokens((request) => (request.path === path && fail ? jsonReply({ detail: "Runtime says no" }, 409) : jsonReply({}))));
    render(<Block schedule={task()} />);
    await userEvent.click(button(name));
    expect(await screen.findByRole("alert")).toHaveTextContent("Runtime says no");
    expect(button(name)).toBeEnabled();
    fail = false;
    await userEvent.click(button(name));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("lets the failure reach the caller of the hook", async () => {
    stubFetch(withTokens(() => jsonReply({ detail: "Gone" }, 404)));
    let actions: ReturnType<typeof useScheduleActions> | undefined;
    function Probe() {
      actions = useScheduleActions();
      return null;
    }
    render(<Probe />);
    await act(async () => {
      await expect(actions!.toggleEnabled(task())).rejects.toThrow("Gone");
    });
    expect(actions!.busyIds.size).toBe(0);
  });
});

describe("ScheduleToggle", () => {
  function Toggle({ schedule, label }: { schedule: ScheduledTask; label?: boolean }) {
    const actions = useScheduleActions();
    const [error, setError] = useState<string | null>("earlier");
    return (
      <>
        <ScheduleToggle schedule={schedule} actions={actions} onError={setError} label={label} />
        <output>{error ?? "none"}</output>
      </>
    );
  }

  it.each<[string, Record<string, unknown>, boolean, string, boolean]>([
    ["on", {}, true, "Enabled", false],
    ["off", { enabled: false }, false, "Disabled", false],
    ["in an archived chat", { chat_active: false }, true, "Its chat or project is archived, so this task can neither be enabled nor run on demand.", true],
  ])("is labelled by the task's name %s", (_, change, checked, tooltip, disabled) => {
    render(<Toggle schedule={task(change)} />);
    const control = screen.getByRole("switch", { name: "Daily" });
    expect(control).toHaveAttribute("aria-checked", String(checked));
    expect(control).toHaveClass("settings-toggle");
    expect(control.classList.contains("enabled")).toBe(checked);
    expect(control).toHaveAttribute("title", tooltip);
    expect(control).toHaveProperty("disabled", disabled);
    expect(control.parentElement).toHaveClass("schedule-switch");
    expect(control.parentElement).toHaveTextContent(/^$/);
  });

  it("carries the state's word when labelled", () => {
    render(<Toggle schedule={task({ enabled: false })} label />);
    expect(screen.getByRole("switch").parentElement).toHaveClass("schedule-dialog-switch");
    expect(screen.getByRole("switch").parentElement).toHaveTextContent("Disabled");
  });

  it("clears the error when clicked and reports a failure", async () => {
    let answer!: (response: Response) => void;
    stubFetch(withTokens(() => new Promise<Response>((resolve) => (answer = resolve))));
    render(<Toggle schedule={task()} />);
    await userEvent.click(screen.getByRole("switch"));
    expect(screen.getByRole("status")).toHaveTextContent("none");
    expect(screen.getByRole("switch")).toBeDisabled();
    await act(async () => answer(jsonReply({ detail: "Locked" }, 409)));
    expect(screen.getByRole("status")).toHaveTextContent("Locked");
    expect(screen.getByRole("switch")).toBeEnabled();
  });
});

describe("the run history", () => {
  const run = (change: Record<string, unknown>) => ({ id: `r-${JSON.stringify(change)}`, status: "succeeded", started_at: null, finished_at: null, ...change });

  it("loads ten runs on showing and names each status", async () => {
    const { sent, answer } = heldFetch();
    render(<Block schedule={task()} />);
    expect(sent).toEqual([]);
    await userEvent.click(button("Run history"));
    expect(button("Run history")).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    await answer("/schedules/t1/runs?limit=10", jsonReply({
      runs: [
        run({ status: "succeeded", started_at: "2025-01-02T09:00:00Z", finished_at: "2025-01-02T09:01:00Z" }),
        run({ status: "failed", started_at: "2025-01-03T09:00:00Z", error_message: "boom" }),
        run({ status: "cancelled" }),
        run({ status: "interrupted" }),
        run({ status: "waiting_approval" }),
        run({ status: "queued" }),
      ],
    }));
    const items = screen.getAllByRole("listitem");
    expect(items.map((item) => item.querySelector(".schedule-run-status")!.textContent)).toEqual([
      "Succeeded",
      "Run failed",
      "Stopped",
      "Interrupted",
      "Waiting for approval",
      "Running",
    ]);
    expect(items[5]!.querySelector(".schedule-run-status")).toHaveClass("queued");
    expect(items.map((item) => item.querySelector("time")?.textContent ?? null)).toEqual([
      shownDate("2025-01-02T09:01:00Z"),
      shownDate("2025-01-03T09:00:00Z"),
      null,
      null,
      null,
      null,
    ]);
    expect(items[1]!.querySelector(".schedule-run-error")).toHaveTextContent("boom");
  });

  it("says so when there are no runs, and shows a failure in place of the list", async () => {
    const { answer } = heldFetch();
    render(<Block schedule={task()} />);
    await userEvent.click(button("Run history"));
    await answer("/schedules/t1/runs?limit=10", jsonReply({ runs: [] }));
    expect(screen.getByText("No runs yet.")).toBeInTheDocument();
    await userEvent.click(button("Run history"));
    await userEvent.click(button("Run history"));
    await answer("/schedules/t1/runs?limit=10", jsonReply({ detail: "History is gone" }, 500));
    expect(screen.getByRole("alert")).toHaveTextContent("History is gone");
  });

  it("drops an answer that comes after hiding, and loads anew on showing", async () => {
    const { sent, answer } = heldFetch();
    render(<Block schedule={task()} />);
    await userEvent.click(button("Run history"));
    await userEvent.click(button("Run history"));
    expect(screen.queryByText("Run history", { selector: "strong" })).toBeNull();
    await userEvent.click(button("Run history"));
    expect(requestsTo(sent, "/schedules/t1/runs?limit=10")).toHaveLength(2);
    await answer("/schedules/t1/runs?limit=10", jsonReply({ runs: [run({ status: "failed" })] }));
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    await answer("/schedules/t1/runs?limit=10", jsonReply({ runs: [run({ status: "succeeded" })] }));
    expect(screen.getByText("Succeeded")).toBeInTheDocument();
    expect(screen.queryByText("Run failed")).toBeNull();
  });

  it("loads again for another task and drops the earlier task's answer", async () => {
    const { answer } = heldFetch();
    const { rerender } = render(<Block schedule={task()} />);
    await userEvent.click(button("Run history"));
    rerender(<Block schedule={task({ id: "t2" })} />);
    await answer("/schedules/t1/runs?limit=10", jsonReply({ runs: [run({ status: "failed" })] }));
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    await answer("/schedules/t2/runs?limit=10", jsonReply({ runs: [] }));
    expect(screen.getByText("No runs yet.")).toBeInTheDocument();
  });
});
