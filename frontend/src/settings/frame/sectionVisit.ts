// The entry signal of the settings page: which section is current and how many times the current
// section has changed, so that each built-in section can load on entry and drop late replies.
import { useEffect, useEffectEvent, useState } from "react";
import { defaultSettingsSection, type SettingsSection } from "./settingsSections";

/** The current section and the number of its visit (0 at mount, raised on every change of section). */
export interface SectionVisit {
  readonly section: SettingsSection;
  readonly number: number;
}

/** One entry into a section: live until the section is left, the page closes or the entry restarts. */
export interface SectionEntry {
  /** False once this entry ended: a reply that arrives then must change nothing. */
  isCurrent(): boolean;
}

/**
 * The page's navigation state: set once from `initialSection` ("models" when absent), afterwards only by
 * `select`, which also reports every choice (the current section included) to `onSectionChange`.
 */
export function useSectionNavigation(
  initialSection: SettingsSection | undefined,
  onSectionChange: (section: SettingsSection) => void,
): { visit: SectionVisit; select(section: SettingsSection): void } {
  const [visit, setVisit] = useState<SectionVisit>(() => ({ section: initialSection ?? defaultSettingsSection, number: 0 }));
  const select = (section: SettingsSection) => {
    setVisit((current) => (current.section === section ? current : { section, number: current.number + 1 }));
    onSectionChange(section);
  };
  return { visit, select };
}

/**
 * Runs `enter` each time one of `sections` becomes current (and at mount when it is), and again whenever
 * `restartKey` changes while it is current. `enter` may return a function that runs when that entry ends.
 * The entry's `isCurrent` turns false when the user leaves, the key changes or the page closes.
 */
export function useSectionEntry(
  visit: SectionVisit,
  sections: readonly SettingsSection[],
  enter: (entry: SectionEntry) => void | (() => void),
  restartKey: unknown = null,
): void {
  const entered = sections.includes(visit.section) ? visit.number : null;
  const onEnter = useEffectEvent(enter);
  useEffect(() => {
    if (entered === null) return;
    let live = true;
    const leave = onEnter({ isCurrent: () => live });
    return () => {
      live = false;
      leave?.();
    };
  }, [entered, restartKey]);
}
