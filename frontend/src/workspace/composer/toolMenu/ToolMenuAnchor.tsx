// One selector of the composer's tool row with its menu below it: toggled by its button, closed from outside.
import { useEffect, useRef, type ReactNode } from "react";
import { focusFirstMenuItem, handleMenuKeys } from "../../../foundation/menus/menuKeys";
import { useOutsideClose } from "../../../foundation/menus/useOutsideClose";

export interface ToolMenuAnchorProps {
  open: boolean;
  onToggle(): void;
  onClose(): void;
  label: string;
  title?: string;
  disabled: boolean;
  busy?: boolean;
  /** Lit when something is chosen in this menu. */
  selected?: boolean;
  pressed?: boolean;
  className?: string;
  content: ReactNode;
  menuId: string;
  menuRole: "menu" | "group";
  menuLabel: string;
  menuClassName?: string;
  /** False while the items wait for something (a read under way); the first is focused once it is true. */
  itemsReady?: boolean;
  children: ReactNode;
}

export function ToolMenuAnchor(props: ToolMenuAnchorProps) {
  const { open, onClose } = props;
  const anchorRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  useOutsideClose(anchorRef, onClose, { active: open });

  const { menuRole, itemsReady = true } = props;
  // Once per opening: later changes of the items must not pull the focus back to the first one.
  const focusedItem = useRef(false);
  useEffect(() => {
    if (!open) focusedItem.current = false;
    // A group of form controls keeps the focus on its selector; Tab walks into it.
    if (!open || menuRole !== "menu" || !itemsReady || focusedItem.current) return;
    const frame = requestAnimationFrame(() => {
      const active = document.activeElement;
      // The user may have moved on while the items were not ready.
      if (active !== document.body && active !== triggerRef.current && !menuRef.current?.contains(active)) return;
      focusFirstMenuItem(menuRef.current);
      focusedItem.current = menuRef.current?.contains(document.activeElement) ?? false;
    });
    return () => cancelAnimationFrame(frame);
  }, [open, menuRole, itemsReady]);

  const classes = ["composer-tool-button", props.className, props.selected && "selected"].filter(Boolean).join(" ");
  return (
    <div className="composer-tool-anchor" ref={anchorRef}>
      <button
        ref={triggerRef}
        type="button"
        className={classes}
        aria-label={props.label}
        title={props.title ?? props.label}
        aria-haspopup={props.menuRole === "menu" ? "menu" : "true"}
        aria-expanded={open}
        aria-controls={open ? props.menuId : undefined}
        aria-busy={props.busy || undefined}
        aria-pressed={props.pressed}
        disabled={props.disabled}
        onClick={props.onToggle}
      >
        {props.content}
      </button>
      {open && (
        <div
          ref={menuRef}
          id={props.menuId}
          className={["composer-tool-menu-panel", props.menuClassName].filter(Boolean).join(" ")}
          role={props.menuRole}
          aria-label={props.menuLabel}
          onKeyDown={(event) => handleMenuKeys(event, menuRef.current, onClose, triggerRef)}
        >
          {props.children}
        </div>
      )}
    </div>
  );
}

/** A loading, failure or empty line inside a menu. */
export function MenuNote({ alert = false, children }: { alert?: boolean; children: ReactNode }) {
  return (
    <p className={`composer-tool-menu-note${alert ? " error" : ""}`} role={alert ? "alert" : undefined}>
      {children}
    </p>
  );
}
