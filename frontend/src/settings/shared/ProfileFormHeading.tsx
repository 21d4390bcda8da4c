import type { ReactNode } from "react";

/** The head of a profile form: an eyebrow, the title and, on the right, the profile's actions. */
export function ProfileFormHeading({ eyebrow, title, actions }: { eyebrow: string; title: string; actions?: ReactNode }) {
  return (
    <div className="form-heading">
      <div>
        <span className="eyebrow">{eyebrow}</span>
        <h2>{title}</h2>
      </div>
      {actions && <div className="profile-actions">{actions}</div>}
    </div>
  );
}
