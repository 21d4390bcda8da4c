import type { ReactNode } from "react";

export interface WebSettingsGroupProps {
  headingId: string;
  title: string;
  description: string;
  /** The group's form is submitted (the page checks what it sends, the browser does not). */
  onSubmit(): void;
  children: ReactNode;
  /** Shown below the form. */
  after?: ReactNode;
}

/** One group of the web section: a titled card around its own form. */
export function WebSettingsGroup({ headingId, title, description, onSubmit, children, after }: WebSettingsGroupProps) {
  return (
    <section className="appearance-section qm-card web-settings-section" aria-labelledby={headingId}>
      <h2 id={headingId}>{title}</h2>
      <p className="web-settings-section-description">{description}</p>
      <form
        className="web-settings-group-form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
      >
        {children}
      </form>
      {after}
    </section>
  );
}
