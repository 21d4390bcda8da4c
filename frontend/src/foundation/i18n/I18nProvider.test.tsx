import { act, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PRODUCT_CONFIG } from "../productConfig";
import { I18nProvider } from "./I18nProvider";
import { useI18n } from "./useI18n";

const localeKey = PRODUCT_CONFIG.storage.locale;
const wrapper = ({ children }: { children: ReactNode }) => <I18nProvider>{children}</I18nProvider>;

function CancelLabel() {
  const { t, setPreference } = useI18n();
  return (
    <button type="button" onClick={() => setPreference("zh-CN")}>
      {t("common.cancel")}
    </button>
  );
}

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("I18nProvider", () => {
  it("uses a stored locale whatever the browser languages are", () => {
    localStorage.setItem(localeKey, "zh-CN");
    vi.stubGlobal("navigator", { languages: ["en-US"], language: "en-US" });
    const { result } = renderHook(() => useI18n(), { wrapper });
    expect(result.current.locale).toBe("zh-CN");
    expect(result.current.preference).toBe("zh-CN");
  });

  it("follows the browser languages for the preference system", () => {
    vi.stubGlobal("navigator", { languages: ["fr-CA", "zh-CN"], language: "fr-CA" });
    const { result } = renderHook(() => useI18n(), { wrapper });
    expect([result.current.preference, result.current.locale]).toEqual(["system", "zh-CN"]);
  });

  it("changes every text at once and stores the choice under the current key only", () => {
    render(<CancelLabel />, { wrapper });
    expect(screen.getByRole("button")).toHaveTextContent("Cancel");
    act(() => screen.getByRole("button").click());
    expect(screen.getByRole("button")).toHaveTextContent("取消");
    expect(localStorage.getItem(localeKey)).toBe("zh-CN");
    expect(localStorage.getItem(PRODUCT_CONFIG.migration.legacyLocale)).toBeNull();
  });

  it("names the active locale in the document's language, also after a change", () => {
    document.documentElement.lang = "en";
    localStorage.setItem(localeKey, "en-US");
    render(<CancelLabel />, { wrapper });
    expect(document.documentElement.lang).toBe("en-US");
    act(() => screen.getByRole("button").click());
    expect(document.documentElement.lang).toBe("zh-CN");
  });

  it("still applies a choice that storage refuses to keep", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    render(<CancelLabel />, { wrapper });
    act(() => screen.getByRole("button").click());
    expect(screen.getByRole("button")).toHaveTextContent("取消");
  });

  it("renders when storage cannot be read at all", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    render(<CancelLabel />, { wrapper });
    expect(screen.getByRole("button")).toHaveTextContent("Cancel");
  });

  it("keeps the context value while locale and preference stay the same", () => {
    const { result, rerender } = renderHook(() => useI18n(), { wrapper });
    const first = result.current;
    rerender();
    expect(result.current).toBe(first);
    act(() => first.setPreference("zh-CN"));
    expect(result.current).not.toBe(first);
    expect(result.current.t).not.toBe(first.t);
  });

  it("formats dates and numbers for the active locale and survives an invalid date", () => {
    localStorage.setItem(localeKey, "zh-CN");
    const { result } = renderHook(() => useI18n(), { wrapper });
    const options = { year: "numeric", month: "long", timeZone: "UTC" } as const;
    expect(result.current.formatDateTime("2024-03-05T10:00:00Z", options)).toBe("2024年3月");
    expect(result.current.formatNumber(1234.5)).toBe("1,234.5");
    expect(result.current.formatDateTime("not a date")).toBe("not a date");
  });
});

describe("outside the provider", () => {
  it("shows English and ignores a language choice", () => {
    render(<CancelLabel />);
    act(() => screen.getByRole("button").click());
    expect(screen.getByRole("button")).toHaveTextContent("Cancel");
    expect(localStorage.getItem(localeKey)).toBeNull();
  });
});
