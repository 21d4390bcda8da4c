import { useRef, type ReactNode } from "react";
import { useFocusTrap } from "./useFocusTrap";
import "./dialogs.css";

export interface ModalDialogProps {
  className: string;
  /** The id of the element that names the dialog. */
  labelledBy: string;
  role?: "dialog" | "alertdialog";
  /** Called on Escape; the dialog closes only when its caller stops rendering it. */
  onClose: () => void;
  children: ReactNode;
}

/** The frame of every modal dialog. It renders in place, inside the `.shell` that carries the colour
 * tokens, and the backdrop deliberately ignores clicks: only Escape or the dialog's buttons close it. */
export function ModalDialog({ className, labelledBy, role = "dialog", onClose, children }: ModalDialogProps) {
  const panelRef = useRef<HTMLElement>(null);
  useFocusTrap(panelRef, onClose);
  return (
    <div className="modal-backdrop qm-overlay" role="presentation">
      <section
        ref={panelRef}
        className={`${className} qm-dialog`}
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        tabIndex={-1}
      >
        {children}
      </section>
    </div>
  );
}
