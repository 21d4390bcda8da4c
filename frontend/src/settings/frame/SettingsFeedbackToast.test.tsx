import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SETTINGS_FEEDBACK_EVENT } from "../../foundation/runtime";
import { SettingsFeedbackToast } from "./SettingsFeedbackToast";

const raise = (detail: string) => act(() => void window.dispatchEvent(new CustomEvent(SETTINGS_FEEDBACK_EVENT, { detail })));
const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const toastText = () => screen.queryByRole("status")?.textContent ?? null;

describe("the settings feedback toast", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows the latest kind until three seconds after the last event", () => {
    render(<SettingsFeedbackToast />);
    expect(toastText()).toBeNull();
    raise("saved");
    expect(toastText()).toBe("Saved");
    advance(1_000);
    raise("deleted");
    expect(toastText()).toBe("Deleted");
    advance(2_999);
    expect(toastText()).toBe("Deleted");
    advance(1);
    expect(toastText()).toBeNull();
  });

  it.each(["completed", "anything else"])("reads detail %j as a completed action", (detail) => {
    render(<SettingsFeedbackToast />);
    raise(detail);
    const toast = screen.getByRole("status");
    expect(toast).toHaveTextContent("Action completed");
    expect(toast).toHaveClass("settings-action-feedback");
    expect(toast).toHaveAttribute("aria-live", "polite");
    expect(toast.querySelector("svg")).toHaveAttribute("aria-hidden", "true");
  });

  it("drops its listener and its pending timer when unmounted", () => {
    const added = vi.spyOn(window, "addEventListener");
    const removed = vi.spyOn(window, "removeEventListener");
    const { unmount } = render(<SettingsFeedbackToast />);
    raise("saved");
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    const listener = added.mock.calls.find(([type]) => type === SETTINGS_FEEDBACK_EVENT)![1];
    expect(removed).toHaveBeenCalledWith(SETTINGS_FEEDBACK_EVENT, listener);
  });
});
