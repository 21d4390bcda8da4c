import { useEffect, useState } from "react";
import type { ResolvedTheme, ThemePreference } from "./appearanceOptions";

const lightSchemeQuery = "(prefers-color-scheme: light)";

function lightSchemeMedia(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(lightSchemeQuery)
    : null;
}

/** The system's colour scheme, followed live for as long as the caller is mounted. */
export function useSystemTheme(): ResolvedTheme {
  const [systemTheme, setSystemTheme] = useState<ResolvedTheme>(() => (lightSchemeMedia()?.matches ? "light" : "dark"));
  useEffect(() => {
    const media = lightSchemeMedia();
    if (!media) return;
    const follow = (event: MediaQueryListEvent) => setSystemTheme(event.matches ? "light" : "dark");
    // The scheme may have changed between the first render and this effect.
    setSystemTheme(media.matches ? "light" : "dark");
    media.addEventListener("change", follow);
    return () => media.removeEventListener("change", follow);
  }, []);
  return systemTheme;
}

export function resolveTheme(preference: ThemePreference, systemTheme: ResolvedTheme): ResolvedTheme {
  return preference === "system" ? systemTheme : preference;
}

/** The preference the theme button stores: always explicit, so a "system" preference stops following. */
export function toggledTheme(resolved: ResolvedTheme): ThemePreference {
  return resolved === "dark" ? "light" : "dark";
}
