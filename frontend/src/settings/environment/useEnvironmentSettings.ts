// The environment section's state: the runtime's variables with the values the user chose to see.
import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { type EnvironmentVariable, RuntimeClient } from "../../foundation/runtime";
import { type SectionEntry, type SectionVisit, useSectionEntry } from "../frame/sectionVisit";
import { type UnsavedEditsScope, useUnsavedEdits } from "../frame/unsavedEdits";
import { copiedMarkMs } from "../shared/secretField/useSecretField";

const variableName = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** The name to save for the typed text (trimmed), or null when it is no valid variable name. */
export function validVariableName(text: string): string | null {
  const name = text.trim();
  return variableName.test(name) ? name : null;
}

export interface EnvironmentSettingsState {
  variables: readonly EnvironmentVariable[];
  /** Name → value of the rows shown in plain text. */
  revealed: ReadonlyMap<string, string>;
  /** Names whose value is being read for showing. */
  fetching: ReadonlySet<string>;
  copied: string | null;
  name: string;
  value: string;
  loading: boolean;
  saving: boolean;
  error: string | null;
  setName(text: string): void;
  setValue(text: string): void;
  save(): Promise<void>;
  remove(name: string): Promise<void>;
  toggleShown(name: string): Promise<void>;
  copy(name: string): Promise<void>;
}

const without = <T,>(map: ReadonlyMap<string, T>, name: string) => new Map([...map].filter(([key]) => key !== name));
const withoutName = (set: ReadonlySet<string>, name: string) => new Set([...set].filter((key) => key !== name));

/** `edits`: the settings frame's scope, which asks before the page closes over a typed variable. */
export function useEnvironmentSettings(visit: SectionVisit, edits?: UnsavedEditsScope): EnvironmentSettingsState {
  const { t } = useI18n();
  const [variables, setVariables] = useState<readonly EnvironmentVariable[]>([]);
  const [revealed, setRevealed] = useState<ReadonlyMap<string, string>>(new Map());
  const [fetching, setFetching] = useState<ReadonlySet<string>>(new Set());
  const [copied, setCopied] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [value, setValue] = useState("");
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const visitEntry = useRef<SectionEntry | null>(null);
  // The number of writes started per name: a value read before the latest write is no longer the stored one.
  const writes = useRef(new Map<string, number>());
  const writesOf = (target: string) => writes.current.get(target) ?? 0;
  useUnsavedEdits(name.trim() !== "" || value !== "", edits);
  const copiedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  // Shown values are dropped when the section is left as well, so no secret stays in the page unseen.
  const forgetValues = () => {
    setRevealed(new Map());
    setFetching(new Set());
    setCopied(null);
  };

  useSectionEntry(visit, ["environment"], (entry) => {
    visitEntry.current = entry;
    forgetValues();
    setLoading(true);
    RuntimeClient.environmentSettings()
      .then((reply) => {
        if (!entry.isCurrent()) return;
        setVariables(reply.variables);
        forgetValues();
        setError(null);
      })
      .catch((failure: unknown) => {
        if (entry.isCurrent()) setError(errorMessage(failure));
      })
      .finally(() => {
        if (entry.isCurrent()) setLoading(false);
      });
    return () => {
      visitEntry.current = null;
      forgetValues();
      setLoading(false);
    };
  });

  const applyList = (list: readonly EnvironmentVariable[], changed: string) => {
    setVariables(list);
    setRevealed((current) => without(current, changed));
    setCopied((current) => (current === changed ? null : current));
  };

  // Saves and deletes share one flag, which disables the form and every row.
  const write = async (request: () => Promise<{ variables: EnvironmentVariable[] }>, changed: string) => {
    writes.current.set(changed, writesOf(changed) + 1);
    setSaving(true);
    setError(null);
    try {
      applyList((await request()).variables, changed);
      return true;
    } catch (failure) {
      setError(errorMessage(failure));
      return false;
    } finally {
      setSaving(false);
    }
  };

  return {
    variables,
    revealed,
    fetching,
    copied,
    name,
    value,
    loading,
    saving,
    error,
    setName,
    setValue,
    async save() {
      const valid = validVariableName(name);
      if (valid === null) {
        setError(t("settings.environmentNameError"));
        return;
      }
      if (await write(() => RuntimeClient.saveEnvironmentVariable(valid, value), valid)) {
        setName("");
        setValue("");
      }
    },
    async remove(target) {
      await write(() => RuntimeClient.deleteEnvironmentVariable(target), target);
    },
    async toggleShown(target) {
      if (revealed.has(target)) {
        setRevealed((current) => without(current, target));
        return;
      }
      const entry = visitEntry.current;
      const written = writesOf(target);
      setFetching((current) => new Set(current).add(target));
      setError(null);
      try {
        const reply = await RuntimeClient.environmentVariableValue(target);
        if (entry?.isCurrent() && written === writesOf(target)) setRevealed((current) => new Map(current).set(target, reply.value));
      } catch (failure) {
        if (entry?.isCurrent()) setError(errorMessage(failure));
      } finally {
        if (entry?.isCurrent()) setFetching((current) => withoutName(current, target));
      }
    },
    async copy(target) {
      try {
        const text = revealed.get(target) ?? (await RuntimeClient.environmentVariableValue(target)).value;
        await navigator.clipboard.writeText(text);
        clearTimeout(copiedTimer.current);
        setCopied(target);
        copiedTimer.current = setTimeout(() => setCopied((current) => (current === target ? null : current)), copiedMarkMs);
      } catch {
        // A copy that fails says nothing: the value stays where it is and no mark appears.
      }
    },
  };
}
