import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { resolveTheme, toggledTheme, useSystemTheme } from "./useResolvedTheme";

function stubColourScheme(light: boolean) {
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const media = {
    matches: light,
    addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.delete(listener),
  };
  vi.stubGlobal("matchMedia", vi.fn(() => media));
  return {
    listeners,
    change(nextLight: boolean) {
      media.matches = nextLight;
      for (const listener of listeners) listener({ matches: nextLight } as MediaQueryListEvent);
    },
  };
}

afterEach(() => vi.unstubAllGlobals());

describe("useSystemTheme", () => {
  it("follows the colour scheme live and stops listening on unmount", () => {
    const scheme = stubColourScheme(true);
    const { result, unmount } = renderHook(() => useSystemTheme());
    expect(result.current).toBe("light");
    act(() => scheme.change(false));
    expect(result.current).toBe("dark");
    unmount();
    expect(scheme.listeners.size).toBe(0);
  });
});

describe("theme rules", () => {
  it.each([
    ["system", "light", "light"],
    ["system", "dark", "dark"],
    ["dark", "light", "dark"],
    ["light", "dark", "light"],
  ] as const)("preference %s with system %s resolves to %s", (preference, system, expected) => {
    expect(resolveTheme(preference, system)).toBe(expected);
  });

  it("toggles to an explicit theme", () => {
    expect([toggledTheme("dark"), toggledTheme("light")]).toEqual(["light", "dark"]);
  });
});
