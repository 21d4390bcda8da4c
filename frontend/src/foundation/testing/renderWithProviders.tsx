// Renders a view inside the providers the application puts around it.
import { render, type RenderOptions, type RenderResult } from "@testing-library/react";
import type { ReactElement, ReactNode } from "react";
import { I18nContext, pseudoLocaleValue, type I18nContextValue } from "../i18n/i18nContext";

export interface Providers {
  /** The dictionary; the pseudo-locale by default, so that a test sees which key a text came from. */
  i18n?: I18nContextValue;
}

/** A wrapper for `render` and `renderHook`. */
export function withProviders({ i18n }: Providers = {}) {
  return function WithProviders({ children }: { children: ReactNode }) {
    return <I18nContext value={i18n ?? pseudoLocaleValue()}>{children}</I18nContext>;
  };
}

/** `render` inside `withProviders`; `rerender` takes the bare element too. */
export function renderWithProviders(element: ReactElement, { i18n, ...options }: Providers & Omit<RenderOptions, "wrapper"> = {}): RenderResult {
  return render(element, { ...options, wrapper: withProviders({ i18n }) });
}
