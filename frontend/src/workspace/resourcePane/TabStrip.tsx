import { Plus, X } from "lucide-react";
import { type CSSProperties, useId, useLayoutEffect, useRef } from "react";
import { nameInText } from "../../foundation/i18n/nameInText";
import { useI18n } from "../../foundation/i18n/useI18n";
import { elementByDataAttribute } from "../../foundation/dom/elementByDataAttribute";
import { resourceTabIcon } from "./resourceTabIcon";
import type { ResourceTab } from "./store/resourceStore";
import { useTabListScroll } from "./useTabListScroll";

export interface TabStripProps {
  tabs: ResourceTab[];
  activeId: string | null;
  onActivate(tabId: string): void;
  /** Answers whether the tab closed (the user may keep a tab with unsaved edits). */
  onClose(tabId: string): boolean;
  onAddWebTab(): void;
}

/** The add button, as the place the focus goes once no tab is left. */
const addButton = Symbol("add button");

/** Characters of its name a tab always shows: it shrinks no further, and the strip scrolls instead. */
const charactersKept = 10;
const characters = new Intl.Segmenter(undefined, { granularity: "grapheme" });
/** Characters as wide as they are high: CJK ideographs, kana, Hangul, full-width forms, emoji. */
const wideCharacter = /[\p{scx=Han}\p{scx=Hiragana}\p{scx=Katakana}\p{scx=Hangul}\u3000-\u303F\uFF01-\uFF60\uFFE0-\uFFE6\p{Extended_Pictographic}]/u;

/** The columns of a tab's icon and label: the label shrinks to its first characters and the ellipsis after
 * them (a character about a `ch` wide, a wide one and the ellipsis an `em`, and a `ch` to spare), and a
 * name no longer than that never shrinks. */
function tabColumns(label: string): CSSProperties {
  let count = 0;
  let wide = 0;
  for (const { segment } of characters.segment(label)) {
    if (count === charactersKept) return { gridTemplateColumns: `auto minmax(calc(${charactersKept - wide + 1}ch + ${wide + 1}em), max-content)` };
    count += 1;
    if (wideCharacter.test(segment)) wide += 1;
  }
  return { gridTemplateColumns: "auto max-content" };
}

export function TabStrip({ tabs, activeId, onActivate, onClose, onAddWebTab }: TabStripProps) {
  const { t } = useI18n();
  const ids = useId();
  const stripRef = useRef<HTMLDivElement>(null);
  const addRef = useRef<HTMLButtonElement>(null);
  // Where the focus goes after Delete closed the focused tab: the tab that took its place, else the one
  // before it, else the add button.
  const focusAfterClose = useRef<string | typeof addButton | null>(null);
  useLayoutEffect(() => {
    const target = focusAfterClose.current;
    if (target === null) return;
    focusAfterClose.current = null;
    if (target === addButton) addRef.current?.focus();
    else if (stripRef.current) elementByDataAttribute(stripRef.current, "data-tab-id", target)?.focus();
  });

  const listRef = useRef<HTMLDivElement>(null);
  const edges = useTabListScroll(listRef, activeId, tabs.map((tab) => `${tab.id}\u0000${tab.name}`).join("\u0000"));

  const tabElementId = (index: number) => `${ids}-tab-${index}`;
  // The list holds only its tabs, which it owns by reference. Each close button stays beside its tab but
  // outside the list, where assistive technology and speech control reach it by its name.
  return (
    <div className="resource-tabs" ref={stripRef}>
      <div
        className="resource-tab-owner"
        role="tablist"
        aria-label={t("preview.openResources")}
        aria-owns={tabs.length > 0 ? tabs.map((_, index) => tabElementId(index)).join(" ") : undefined}
      />
      {/* A shadow falls over an edge that more tabs lie beyond. */}
      <div className={`resource-tab-scroller${edges.before ? " more-before" : ""}${edges.after ? " more-after" : ""}`}>
        <div className="resource-tab-list" ref={listRef}>
          {tabs.map((tab, index) => {
            const Icon = resourceTabIcon(tab);
            const active = tab.id === activeId;
            const label = nameInText(tab.name);
            const closeLabel = t("preview.close", { name: label });
            return (
              <div key={tab.id} className={`resource-tab${active ? " active" : ""}`}>
                <button
                  type="button"
                  role="tab"
                  id={tabElementId(index)}
                  data-tab-id={tab.id}
                  className="resource-tab-button"
                  aria-selected={active}
                  aria-keyshortcuts="Delete"
                  title={label}
                  style={tabColumns(label)}
                  onClick={() => onActivate(tab.id)}
                  onKeyDown={(event) => {
                    if (event.key !== "Delete") return;
                    event.preventDefault();
                    const neighbour = tabs[index + 1] ?? tabs[index - 1];
                    if (onClose(tab.id)) focusAfterClose.current = neighbour?.id ?? addButton;
                  }}
                >
                  <Icon aria-hidden="true" size={14} />
                  <span className="resource-tab-name">{label}</span>
                </button>
                {/* Out of the tab order: the keyboard closes a tab with Delete on the tab itself. */}
                <button type="button" className="resource-tab-close" title={closeLabel} aria-label={closeLabel} tabIndex={-1} onClick={() => onClose(tab.id)}>
                  <X aria-hidden="true" size={13} />
                </button>
              </div>
            );
          })}
        </div>
      </div>
      <button ref={addRef} type="button" className="resource-tab-add" title={t("preview.openWebPage")} aria-label={t("preview.openWebPage")} onClick={onAddWebTab}>
        <Plus aria-hidden="true" size={15} />
      </button>
    </div>
  );
}
