// The pieces that the skills and agents pages share: tabs, catalog pane, editor and install form parts.
import { Download, FileCodeCorner, Plus, RefreshCw, type LucideIcon } from "lucide-react";
import { type ReactNode, useId } from "react";
import { SettingsField } from "../shared/SettingsField";
import { Button } from "../../foundation/controls/Button";
import { IconButton } from "../../foundation/controls/IconButton";
import type { InstallInputs, InstallMethod } from "./installRequests";
import "./extensions.css";

export interface Tab<T extends string> {
  id: T;
  label: string;
  icon?: LucideIcon;
  disabled?: boolean;
}

/** A row of tab buttons (scopes or install methods); the current one is selected. */
export function TabRow<T extends string>({
  className,
  label,
  tabs,
  current,
  onSelect,
}: {
  className: "skill-scope-tabs" | "skill-source-tabs";
  label: string;
  tabs: readonly Tab<T>[];
  current: T;
  onSelect(id: T): void;
}) {
  return (
    <div className={className} role="tablist" aria-label={label}>
      {tabs.map(({ id, label: tabLabel, icon: Icon, disabled }) => (
        <button
          key={id}
          type="button"
          role="tab"
          className={id === current ? "qm-tab selected" : "qm-tab"}
          aria-selected={id === current}
          disabled={disabled}
          onClick={() => onSelect(id)}
        >
          {Icon && <Icon aria-hidden size={15} />}
          {tabLabel}
        </button>
      ))}
    </div>
  );
}

/** The page head with its eyebrow, title, description and the catalog's refresh button. */
export function ExtensionHeader({
  className,
  eyebrow,
  title,
  description,
  refreshLabel,
  loading,
  onRefresh,
}: {
  className: string;
  eyebrow: string;
  title: string;
  description: string;
  refreshLabel: string;
  loading: boolean;
  onRefresh(): void;
}) {
  return (
    <header className={`settings-page-header ${className}`}>
      <div>
        <span className="eyebrow">{eyebrow}</span>
        <h1>{title}</h1>
        <p>{description}</p>
      </div>
      <IconButton className="skill-icon-button" variant="outlined" label={refreshLabel} icon={RefreshCw} disabled={loading} onClick={onRefresh} />
    </header>
  );
}

export interface CatalogEntry {
  key: string;
  name: string;
  selected: boolean;
  meta: ReactNode;
  onClick(): void;
}

/** The left pane: the scope's heading with its count and add button, and the list of installed items. */
export function CatalogPane({
  heading,
  countText,
  emptyText,
  loading,
  entries,
  add,
}: {
  heading: string;
  /** The count line; loading shows the loading text instead. */
  countText: string;
  emptyText: string;
  loading: boolean;
  entries: readonly CatalogEntry[];
  add: { label: string; titled: boolean; onClick(): void } | null;
}) {
  const headingId = useId();
  return (
    <section className="skill-catalog qm-side-list" aria-labelledby={headingId}>
      <div className="skill-catalog-heading qm-header-bar">
        <h2 id={headingId}>{heading}</h2>
        <span className="skill-catalog-count">{countText}</span>
        {add && (
          <IconButton
            className="skill-catalog-add"
            variant="outlined"
            compact
            label={add.label}
            title={add.titled ? add.label : null}
            icon={Plus}
            size={15}
            onClick={add.onClick}
          />
        )}
      </div>
      <div className="skill-list">
        {!loading && entries.length === 0 && <p className="skill-empty">{emptyText}</p>}
        {entries.map((entry) => (
          <button
            key={entry.key}
            type="button"
            className={entry.selected ? "skill-list-item qm-list-row selected" : "skill-list-item qm-list-row"}
            aria-current={entry.selected || undefined}
            onClick={entry.onClick}
          >
            <span className="skill-list-name">
              <FileCodeCorner aria-hidden size={14} />
              <span>{entry.name}</span>
            </span>
            <span className="skill-list-meta">{entry.meta}</span>
          </button>
        ))}
      </div>
    </section>
  );
}

/** A status other than "ready", shown in the list. */
export const StatusChip = ({ status }: { status: string }) =>
  status === "ready" ? null : <span className={`skill-status ${status}`}>{status}</span>;

/** The definition file's editor, with its file name as the label. */
export function DefinitionEditor({
  fileName,
  label,
  value,
  readOnly,
  onChange,
}: {
  fileName: string;
  label: string;
  value: string;
  readOnly: boolean;
  onChange(text: string): void;
}) {
  return (
    <label className="skill-editor-label">
      {fileName}
      <textarea
        className="qm-field"
        aria-label={label}
        spellCheck={false}
        readOnly={readOnly}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}

export interface InstallFieldTexts {
  directory: string;
  directoryPlaceholder: string;
  repositoryUrl: string;
  repositoryPlaceholder: string;
  gitRef: string;
  subdirectory: string;
  subdirectoryPlaceholder: string;
}

/** One labelled text field of the install form. */
export function InstallInput({
  label,
  placeholder,
  value,
  required = false,
  onChange,
  onClick,
}: {
  label: string;
  placeholder: string;
  value: string;
  required?: boolean;
  onChange(text: string): void;
  onClick?(): void;
}) {
  return (
    <SettingsField label={label}>
      {(control) => (
        <input
          className="qm-field"
          {...control}
          required={required}
          spellCheck={false}
          placeholder={placeholder}
          value={value}
          onChange={(event) => onChange(event.target.value)}
          onClick={onClick}
        />
      )}
    </SettingsField>
  );
}

/** The install form's fields for the local and git methods (the link method is the skills page's own). */
export function InstallFields({
  inputs,
  texts,
  onChange,
  onChooseDirectory,
}: {
  inputs: InstallInputs;
  texts: InstallFieldTexts;
  onChange(change: Partial<InstallInputs>): void;
  onChooseDirectory(): void;
}) {
  if (inputs.method === "local") {
    return (
      <InstallInput
        label={texts.directory}
        placeholder={texts.directoryPlaceholder}
        value={inputs.localPath}
        required
        onChange={(localPath) => onChange({ localPath })}
        onClick={onChooseDirectory}
      />
    );
  }
  if (inputs.method !== "git") return null;
  return (
    <>
      <InstallInput
        label={texts.repositoryUrl}
        placeholder={texts.repositoryPlaceholder}
        value={inputs.repositoryUrl}
        required
        onChange={(repositoryUrl) => onChange({ repositoryUrl })}
      />
      <InstallInput label={texts.gitRef} placeholder="main" value={inputs.gitRef} onChange={(gitRef) => onChange({ gitRef })} />
      <InstallInput
        label={texts.subdirectory}
        placeholder={texts.subdirectoryPlaceholder}
        value={inputs.subdirectory}
        onChange={(subdirectory) => onChange({ subdirectory })}
      />
    </>
  );
}

/** The install form's frame: heading, method tabs, the method's fields and the submit button. */
export function InstallForm({
  eyebrow,
  heading,
  methodLabel,
  methods,
  method,
  onMethod,
  submitLabel,
  disabled,
  onSubmit,
  children,
}: {
  eyebrow: string;
  heading: string;
  methodLabel: string;
  methods: readonly Tab<InstallMethod>[];
  method: InstallMethod;
  onMethod(method: InstallMethod): void;
  submitLabel: string;
  disabled: boolean;
  onSubmit(): void;
  children: ReactNode;
}) {
  return (
    <form
      className="skill-install-form"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        if (!disabled) onSubmit();
      }}
    >
      <div className="skill-detail-heading">
        <span className="eyebrow">{eyebrow}</span>
        <h2>{heading}</h2>
      </div>
      <TabRow className="skill-source-tabs" label={methodLabel} tabs={methods} current={method} onSelect={onMethod} />
      {children}
      <Button type="submit" variant="primary" className="skill-command-button" disabled={disabled}>
        <Download aria-hidden size={15} />
        {submitLabel}
      </Button>
    </form>
  );
}
