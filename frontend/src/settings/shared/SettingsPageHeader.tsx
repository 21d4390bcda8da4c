import "./shared.css";

/** The head of every settings section: a small eyebrow, the title and a line of description. */
export function SettingsPageHeader({ eyebrow, title, description }: { eyebrow: string; title: string; description: string }) {
  return (
    <header className="settings-page-header">
      <span className="eyebrow">{eyebrow}</span>
      <h1>{title}</h1>
      <p>{description}</p>
    </header>
  );
}
