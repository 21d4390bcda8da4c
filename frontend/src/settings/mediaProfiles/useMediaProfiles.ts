// The state of one media profile page: its built-in profiles, the selected one's form and key, one write at a time.
import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { RuntimeClient } from "../../foundation/runtime";
import { useUnsavedEdits } from "../frame/unsavedEdits";
import { type SecretField, useSecretField } from "../shared/secretField/useSecretField";
import type { AnyMediaProfile, MediaKind } from "./mediaKinds";
import { formOf, listAfterActivation, listAfterSave, type MediaProfileForm, mediaSaveBody } from "./mediaProfileList";

export interface MediaProfilesState {
  profiles: readonly AnyMediaProfile[];
  form: MediaProfileForm | null;
  keyField: SecretField;
  loading: boolean;
  /** The last load failed: its message stands where the empty text would. */
  loadFailed: boolean;
  saving: boolean;
  error: string | null;
  /** Shows a listed profile in the form; nothing selected without one. */
  select(profile: AnyMediaProfile | undefined): void;
  setLanguage(language: string): void;
  save(): Promise<void>;
  activate(): Promise<void>;
  openConsole(): Promise<void>;
}

export function useMediaProfiles(kind: MediaKind): MediaProfilesState {
  const [profiles, setProfiles] = useState<readonly AnyMediaProfile[]>([]);
  const [form, setForm] = useState<MediaProfileForm | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadFailed, setLoadFailed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const selectedId = form?.id ?? null;
  const selected = useRef(selectedId);
  useEffect(() => {
    selected.current = selectedId;
  });

  // The key is read for the profile selected when the user asked; an answer after another selection is dropped.
  const keyField = useSecretField({
    identity: selectedId,
    readStored: async () => (await kind.apiKey(selected.current!)).api_key,
    onError: (failure) => setError(errorMessage(failure)),
  });
  const resetKey = keyField.reset;
  const stored = profiles.find((profile) => profile.id === selectedId);
  const mayDiscard = useUnsavedEdits(form !== null && (keyField.typedKey !== undefined || form.language !== (stored?.language ?? "")));

  const select = (profile: AnyMediaProfile | undefined) => {
    setForm(profile ? formOf(profile) : null);
    resetKey(profile?.api_key_configured ?? false, profile?.api_key_length ?? 0);
  };

  useEffect(() => {
    let live = true;
    kind
      .list()
      .then((list) => {
        if (!live) return;
        const builtin = list.filter(kind.isBuiltin);
        setProfiles(builtin);
        select(builtin[0]);
        setError(null);
        setLoadFailed(false);
      })
      .catch((failure: unknown) => {
        if (!live) return;
        setError(errorMessage(failure));
        setLoadFailed(true);
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [kind]); // eslint-disable-line react-hooks/exhaustive-deps

  // Saves and activations share the saving state: one write at a time.
  const write = async (request: () => Promise<AnyMediaProfile>, apply: (reply: AnyMediaProfile) => void) => {
    setSaving(true);
    setError(null);
    try {
      apply(await request());
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };


  return {
    profiles,
    form,
    keyField,
    loading,
    loadFailed,
    saving,
    error,
    select(profile) {
      if (mayDiscard()) select(profile);
    },
    setLanguage(language) {
      setForm((now) => (now ? { ...now, language } : now));
    },
    async save() {
      if (!form || !stored) return;
      const body = mediaSaveBody(kind, form, keyField.typedKey);
      await write(
        () => kind.save(body),
        (reply) => {
          setProfiles((list) => listAfterSave(kind, list, reply));
          select(reply);
        },
      );
    },
    async activate() {
      if (!form) return;
      const id = form.id;
      await write(
        () => kind.activate(id),
        (reply) => {
          setProfiles((list) => listAfterActivation(list, reply));
          // Activation changes nothing the user types: a language or a key not yet saved stays in the form.
          if (selected.current === reply.id) setForm((now) => ({ ...formOf(reply), language: now?.language ?? "" }));
          else select(reply);
        },
      );
    },
    async openConsole() {
      const profile = stored;
      if (!profile) return;
      try {
        await RuntimeClient.openExternalUrl(kind.consolePage({ ...profile, protocol: form?.protocol }));
      } catch (failure) {
        setError(errorMessage(failure));
      }
    },
  };
}
