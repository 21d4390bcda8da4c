import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type SecretFieldOptions, useSecretField } from "./useSecretField";
import { deferred, type Deferred } from "../../../foundation/testing/deferred";

function setup(identity: string | null = "profile-1") {
  const reads: Deferred<string>[] = [];
  const onError = vi.fn();
  const readStored = vi.fn(() => {
    reads.push(deferred<string>());
    return reads.at(-1)!.promise;
  });
  const hook = renderHook((options: SecretFieldOptions) => useSecretField(options), {
    initialProps: { identity, readStored, onError },
  });
  act(() => hook.result.current.reset(true, 12));
  return { hook, field: () => hook.result.current, reads, readStored, onError };
}

type Setup = ReturnType<typeof setup>;

/** Starts an action inside act and hands back its promise, to await once its read has been answered. */
function start(action: () => Promise<void>): Promise<void> {
  let pending!: Promise<void>;
  act(() => {
    pending = action();
  });
  return pending;
}

async function answer(read: ReturnType<typeof deferred>, outcome: { value: string } | { error: unknown }, pending: Promise<void>) {
  await act(async () => {
    if ("value" in outcome) read.resolve(outcome.value);
    else read.reject(outcome.error);
    await pending;
  });
}

describe("the stored-secret field", () => {
  const clipboard = { writeText: vi.fn(async () => {}) };
  beforeEach(() => Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true }));
  afterEach(() => clipboard.writeText.mockClear());

  it("shows the mask of the stored length and sends nothing while masked", () => {
    const { field } = setup();
    expect(field()).toMatchObject({ text: "************", masked: true, shown: false, typedKey: undefined });
  });

  it("empties the mask on focus and brings it back when left empty", () => {
    const { field } = setup();
    act(() => field().focus());
    expect(field()).toMatchObject({ text: "", masked: false, typedKey: undefined });
    act(() => field().blur());
    expect(field()).toMatchObject({ text: "************", masked: true });
  });

  it("hands over a typed key, and keeps it when the field is left", () => {
    const { field } = setup();
    act(() => field().focus());
    act(() => field().type(" sk-new "));
    act(() => field().blur());
    expect(field()).toMatchObject({ text: " sk-new ", masked: false, typedKey: " sk-new " });
  });

  it("reveals the stored secret with masked kept on, so a save sends nothing and focus empties it", async () => {
    const { field, reads } = setup();
    const pending = start(() => field().toggleShown());
    await answer(reads[0]!, { value: "sk-stored-key" }, pending);
    expect(field()).toMatchObject({ text: "sk-stored-key", shown: true, masked: true, typedKey: undefined });
    act(() => field().focus());
    expect(field()).toMatchObject({ text: "", shown: false, masked: false });
  });

  it("stays hidden and reports a failed read", async () => {
    const { field, reads, onError } = setup();
    const failure = new Error("Forbidden");
    const pending = start(() => field().toggleShown());
    await answer(reads[0]!, { error: failure }, pending);
    expect(field()).toMatchObject({ text: "************", shown: false });
    expect(onError).toHaveBeenCalledWith(failure);
  });

  it("arms a clear that empties the field, and disarms back to the mask", () => {
    const { field } = setup();
    act(() => field().toggleArmed());
    expect(field()).toMatchObject({ text: "", masked: false, armed: true, typedKey: undefined });
    act(() => field().blur());
    expect(field()).toMatchObject({ text: "", armed: true });
    act(() => field().toggleArmed());
    expect(field()).toMatchObject({ text: "************", masked: true, armed: false });
    act(() => field().toggleArmed());
    act(() => field().type("k"));
    expect(field()).toMatchObject({ armed: false, typedKey: "k" });
  });

  it.each([
    ["its identity changed", (field: Setup) => field.hook.rerender({ identity: "profile-2", readStored: field.readStored, onError: field.onError })],
    ["it was reset", (field: Setup) => act(() => field.field().reset(true, 4))],
  ])("drops a read answered after %s", async (_, change) => {
    const setupResult = setup();
    const { field, reads } = setupResult;
    const reveal = start(() => field().toggleShown());
    change(setupResult);
    await answer(reads[0]!, { value: "sk-old-secret" }, reveal);
    expect(field().text).not.toBe("sk-old-secret");
    expect(field().shown).toBe(false);
  });

  it("copies the stored secret while masked and the text otherwise, with a mark for two seconds", async () => {
    vi.useFakeTimers();
    try {
      const { field, reads } = setup();
      const pending = start(() => field().copy());
      await answer(reads[0]!, { value: "sk-stored-key" }, pending);
      expect(clipboard.writeText).toHaveBeenLastCalledWith("sk-stored-key");
      expect(field()).toMatchObject({ copied: true, text: "************" });
      act(() => void vi.advanceTimersByTime(2_000));
      expect(field().copied).toBe(false);
      act(() => field().type("typed"));
      await act(() => field().copy());
      expect(clipboard.writeText).toHaveBeenLastCalledWith("typed");
      expect(reads).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
