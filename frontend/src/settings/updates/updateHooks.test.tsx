import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import productConfig from "../../../../product.config.json";
import { heldAnswer, installFakeShellBridge, removeFakeShellBridge, shellRefusal } from "../../foundation/testing/fakeShellBridge";
import type { UpdateCheckResult } from "./updateController";
import { usePendingUpdate } from "./usePendingUpdate";
import { startupFallbackDelayMs, startupIdleTimeoutMs, useStartupUpdateCheck } from "./useStartupUpdateCheck";

const keys = productConfig.storage;
const url = "https://u.example/quillmere/latest.json";
const offered: UpdateCheckResult = { available: true, version: "0.2.79", currentVersion: "0.2.78", body: "Fixes" };
const none: UpdateCheckResult = { available: false, version: null, currentVersion: null, body: null };
const progressText = '{"downloaded":50,"total":200}';

const stored = () => ({
  installing: localStorage.getItem(keys.updateInstalling),
  progress: localStorage.getItem(keys.updateProgress),
});

/** Lets every pending answer of the fake shell arrive. */
const settle = () => act(async () => {
  for (let round = 0; round < 10; round += 1) await Promise.resolve();
});

afterEach(() => {
  // Unmounted before the stubs go, as the hooks cancel their idle callback then.
  cleanup();
  removeFakeShellBridge();
  localStorage.clear();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("the start-up check", () => {
  let idle: { run: () => void; timeout: number | undefined } | null;
  const cancelIdle = vi.fn();
  beforeEach(() => {
    idle = null;
    cancelIdle.mockClear();
    vi.stubGlobal("requestIdleCallback", (run: () => void, options?: IdleRequestOptions) => {
      idle = { run, timeout: options?.timeout };
      return 7;
    });
    vi.stubGlobal("cancelIdleCallback", cancelIdle);
    localStorage.setItem(keys.updateUrl, url);
    localStorage.setItem(keys.updateProgress, progressText);
  });

  const runIdle = async () => {
    expect(idle?.timeout).toBe(startupIdleTimeoutMs);
    act(() => idle!.run());
    await settle();
  };

  it.each<[string, { flag: boolean; check: unknown; pending?: unknown }, { commands: string[]; installing: string | null; progress: string | null; result: UpdateCheckResult | null }]>([
    [
      "flag set, available, nothing pending: progress removed and the download resumed",
      { flag: true, check: offered, pending: null },
      { commands: ["check_update", "get_pending_update", "download_update"], installing: "1", progress: null, result: offered },
    ],
    [
      "flag set, available, one pending: only the progress removed",
      { flag: true, check: offered, pending: { version: "0.2.79", body: null } },
      { commands: ["check_update", "get_pending_update"], installing: "1", progress: null, result: offered },
    ],
    [
      "flag set, nothing available: flag and progress removed",
      { flag: true, check: none },
      { commands: ["check_update"], installing: null, progress: null, result: null },
    ],
    [
      "flag set, a null answer: flag and progress removed",
      { flag: true, check: null },
      { commands: ["check_update"], installing: null, progress: null, result: null },
    ],
    [
      "flag set, the check failing: nothing changed",
      { flag: true, check: shellRefusal("error sending request for url") },
      { commands: ["check_update"], installing: "1", progress: progressText, result: null },
    ],
    [
      "flag set, the pending query failing: no download",
      { flag: true, check: offered, pending: shellRefusal("Unable to resolve update storage directory") },
      { commands: ["check_update", "get_pending_update"], installing: "1", progress: progressText, result: offered },
    ],
    [
      "no flag, available: the result kept, no download",
      { flag: false, check: offered },
      { commands: ["check_update"], installing: null, progress: progressText, result: offered },
    ],
  ])("%s", async (_, given, expected) => {
    if (given.flag) localStorage.setItem(keys.updateInstalling, "1");
    const shell = installFakeShellBridge({
      answers: { check_update: given.check, get_pending_update: given.pending, download_update: "downloaded" },
    });
    const { result } = renderHook(() => useStartupUpdateCheck());
    await settle();
    expect(shell.commands()).toEqual([]);
    await runIdle();
    expect(shell.commands()).toEqual(expected.commands);
    for (const call of shell.invocations.filter((entry) => entry.cmd.endsWith("_update") && entry.cmd !== "get_pending_update")) {
      expect(call.args).toEqual({ url });
    }
    expect(stored()).toEqual({ installing: expected.installing, progress: expected.progress });
    expect(result.current).toEqual(expected.result);
  });

  it("records every progress event while mounted, and stops listening at unmount", async () => {
    const shell = installFakeShellBridge({ answers: { check_update: none } });
    const { unmount } = renderHook(() => useStartupUpdateCheck());
    await settle();
    act(() => shell.emit("update-download-progress", { downloaded: 7, total: null }));
    expect(localStorage.getItem(keys.updateProgress)).toBe('{"downloaded":7,"total":null}');
    unmount();
    await settle();
    expect(shell.listenerCount("update-download-progress")).toBe(0);
  });

  it("makes no check when unmounted before the idle callback", async () => {
    const shell = installFakeShellBridge({ answers: { check_update: offered } });
    const { unmount } = renderHook(() => useStartupUpdateCheck());
    await settle();
    unmount();
    expect(cancelIdle).toHaveBeenCalledWith(7);
    expect(shell.commands()).toEqual([]);
  });

  it("drops a check answered after unmount", async () => {
    localStorage.setItem(keys.updateInstalling, "1");
    const shell = installFakeShellBridge({ answers: { check_update: heldAnswer } });
    const { result, unmount } = renderHook(() => useStartupUpdateCheck());
    await settle();
    await runIdle();
    unmount();
    shell.settle("check_update", none);
    await settle();
    expect(result.current).toBeNull();
    expect(stored()).toEqual({ installing: "1", progress: progressText });
    expect(shell.commands()).toEqual(["check_update"]);
  });

  it("falls back to a five-second timer without idle callbacks", async () => {
    vi.stubGlobal("requestIdleCallback", undefined);
    vi.useFakeTimers();
    const shell = installFakeShellBridge({ answers: { check_update: offered } });
    const { result } = renderHook(() => useStartupUpdateCheck());
    await settle();
    act(() => void vi.advanceTimersByTime(startupFallbackDelayMs - 1));
    expect(shell.commands()).toEqual([]);
    act(() => void vi.advanceTimersByTime(1));
    await settle();
    expect(shell.commands()).toEqual(["check_update"]);
    expect(result.current).toEqual(offered);
  });
});

describe("the pending update", () => {
  beforeEach(() => {
    localStorage.setItem(keys.updateInstalling, "1");
    localStorage.setItem(keys.updateProgress, progressText);
  });

  it("asks at mount, removes the progress when one is pending, and follows update-downloaded", async () => {
    const shell = installFakeShellBridge({ answers: { get_pending_update: null } });
    const { result } = renderHook(() => usePendingUpdate());
    await settle();
    expect(result.current.ready).toEqual({ ready: false, update: null });
    expect(stored().progress).toBe(progressText);
    act(() => shell.emit("update-downloaded", { version: "0.2.79", body: "Fixes" }));
    expect(result.current.ready).toEqual({ ready: true, update: { version: "0.2.79", body: "Fixes" } });
    expect(stored().progress).toBeNull();
  });

  it("drops a query answer that arrives after the downloaded event", async () => {
    const shell = installFakeShellBridge({ answers: { get_pending_update: heldAnswer } });
    const { result } = renderHook(() => usePendingUpdate());
    await settle();
    act(() => shell.emit("update-downloaded", { version: "0.2.79", body: null }));
    shell.settle("get_pending_update", null);
    await settle();
    expect(result.current.ready.update).toEqual({ version: "0.2.79", body: null });
  });

  it("installs, clears the flag and the progress, then restarts", async () => {
    const shell = installFakeShellBridge({ answers: { get_pending_update: { version: "0.2.79", body: null }, install_downloaded: null, "plugin:process|restart": null } });
    const { result } = renderHook(() => usePendingUpdate());
    await settle();
    await act(() => result.current.restart());
    expect(shell.commands()).toEqual(["get_pending_update", "install_downloaded", "plugin:process|restart"]);
    expect(stored()).toEqual({ installing: null, progress: null });
  });

  it.each<[string, Record<string, unknown>, { error: string; pending: unknown; installing: string | null }]>([
    [
      "the install refused while the update stays valid",
      { install_downloaded: shellRefusal("Another update operation is already in progress"), get_pending_update: { version: "0.2.79", body: null } },
      { error: "Another update operation is already in progress", pending: { version: "0.2.79", body: null }, installing: "1" },
    ],
    [
      "the install refused and nothing pending any more",
      { install_downloaded: shellRefusal("Pending update archive failed validation"), get_pending_update: null },
      { error: "Pending update archive failed validation", pending: null, installing: null },
    ],
    [
      "the install refused without a text, the query failing",
      { install_downloaded: shellRefusal(""), get_pending_update: shellRefusal("Unable to resolve update storage directory") },
      { error: "Unable to install the downloaded update", pending: null, installing: null },
    ],
    [
      "the restart refused",
      { install_downloaded: null, "plugin:process|restart": shellRefusal("Command plugin:process|restart is not allowed"), get_pending_update: { version: "0.2.79", body: null } },
      { error: "Command plugin:process|restart is not allowed", pending: { version: "0.2.79", body: null }, installing: null },
    ],
  ])("reports a failed restart: %s", async (_, answers, expected) => {
    installFakeShellBridge({ answers: { get_pending_update: { version: "0.2.79", body: null } } });
    const { result } = renderHook(() => usePendingUpdate());
    await settle();
    const shell = installFakeShellBridge({ answers });
    let failure: unknown;
    await act(() => result.current.restart().catch((error: unknown) => void (failure = error)));
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(expected.error);
    expect(result.current.ready.update).toEqual(expected.pending);
    expect(stored().installing).toBe(expected.installing);
    expect(shell.commands().at(-1)).toBe("get_pending_update");
  });
});

describe("outside the shell", () => {
  it("no hook sends anything", async () => {
    const invoke = vi.fn();
    expect(window.__QUILLMERE_SHELL__).toBeUndefined();
    vi.stubGlobal("requestIdleCallback", invoke);
    const startup = renderHook(() => useStartupUpdateCheck());
    const pending = renderHook(() => usePendingUpdate());
    await settle();
    await act(() => pending.result.current.restart());
    expect(invoke).not.toHaveBeenCalled();
    expect(startup.result.current).toBeNull();
    expect(pending.result.current.ready.ready).toBe(false);
  });
});
