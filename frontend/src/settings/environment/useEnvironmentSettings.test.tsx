import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { RuntimeClient } from "../../foundation/runtime";
import { deferred } from "../../foundation/testing/deferred";
import { useEnvironmentSettings } from "./useEnvironmentSettings";

afterEach(() => vi.restoreAllMocks());

const listed = (length: number) => ({ variables: [{ name: "TOKEN", value_length: length }] });

async function openSection() {
  vi.spyOn(RuntimeClient, "environmentSettings").mockResolvedValue(listed(3));
  const hook = renderHook(() => useEnvironmentSettings({ section: "environment", number: 0 }));
  await waitFor(() => expect(hook.result.current.variables).toEqual(listed(3).variables));
  return hook;
}

describe("showing a variable's value", () => {
  it.each([
    ["saved again", (state: ReturnType<typeof useEnvironmentSettings>) => state.save()],
    ["deleted", (state: ReturnType<typeof useEnvironmentSettings>) => state.remove("TOKEN")],
  ])("drops the answer of a read that the variable, %s meanwhile, made old", async (_case, write) => {
    const hook = await openSection();
    const read = deferred<{ value: string }>();
    vi.spyOn(RuntimeClient, "environmentVariableValue").mockReturnValue(read.promise);
    vi.spyOn(RuntimeClient, "saveEnvironmentVariable").mockResolvedValue(listed(7));
    vi.spyOn(RuntimeClient, "deleteEnvironmentVariable").mockResolvedValue({ variables: [] });
    let shown!: Promise<void>;
    act(() => {
      shown = hook.result.current.toggleShown("TOKEN");
    });
    act(() => {
      hook.result.current.setName("TOKEN");
      hook.result.current.setValue("new-secret");
    });
    await act(() => write(hook.result.current));
    await act(async () => {
      read.resolve({ value: "old" });
      await shown;
    });
    expect(hook.result.current.revealed.has("TOKEN")).toBe(false);
    expect(hook.result.current.fetching.size).toBe(0);
  });

  it("shows the answer of a read that no write overtook", async () => {
    const hook = await openSection();
    vi.spyOn(RuntimeClient, "environmentVariableValue").mockResolvedValue({ value: "abc" });
    await act(() => hook.result.current.toggleShown("TOKEN"));
    expect(hook.result.current.revealed.get("TOKEN")).toBe("abc");
  });
});
