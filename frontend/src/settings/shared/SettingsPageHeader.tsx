import type { ReactNode } from "react";

export interface SettingsPageHeaderProps {
  eyebrow: string;
  title: string;
  description: string;
  /** Further lines below the description. */
  children?: ReactNode;
}

/** The head of every settings section: a small eyebrow, the title and a line of description. */
export function SettingsPageHeader({ eyebrow, title, description, children }: SettingsPageHeaderProps) {
  return (
    <header className="settings-page-header">
      <span className="eyebrow">{eyebrow}</span>
      <h1>{title}</h1>
      <p>{description}</p>
      {children}
    </header>
  );
}
