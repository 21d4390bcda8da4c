// The list and the bodies of a media profile page, as pure steps.
import type { AnyMediaProfile, MediaKind, MediaProfileSaveBody } from "./mediaKinds";

/** The fields the form holds of the selected profile. */
export interface MediaProfileForm {
  id: string;
  name: string;
  base_url: string;
  model: string;
  api_key_env: string;
  language: string;
  protocol: NonNullable<AnyMediaProfile["protocol"]>;
  is_active: boolean;
}

export function formOf(profile: AnyMediaProfile): MediaProfileForm {
  return {
    id: profile.id,
    name: profile.name,
    base_url: profile.base_url,
    model: profile.model,
    api_key_env: profile.api_key_env,
    language: profile.language ?? "",
    protocol: profile.protocol ?? "auto",
    is_active: profile.is_active,
  };
}

/** The save: the form's fields in order, `is_active` as the profile has it, `api_key` only when one was typed. */
export function mediaSaveBody(kind: MediaKind, form: MediaProfileForm, typedKey: string | undefined): MediaProfileSaveBody {
  return {
    id: form.id,
    name: form.name,
    base_url: form.base_url,
    model: form.model,
    api_key_env: form.api_key_env,
    ...(kind.hasLanguage && { language: form.language, protocol: form.protocol }),
    is_active: form.is_active,
    ...(typedKey !== undefined && typedKey !== "" && { api_key: typedKey }),
  };
}

/** The list after a save: the saved entry replaced, the others inactive when it is active. */
export function listAfterSave(kind: MediaKind, list: readonly AnyMediaProfile[], saved: AnyMediaProfile): AnyMediaProfile[] {
  const next = list.map((entry) => {
    if (entry.id === saved.id) return saved;
    return saved.is_active ? { ...entry, is_active: false } : entry;
  });
  return kind.appendsUnlisted && !list.some((entry) => entry.id === saved.id) ? [...next, saved] : next;
}

/** The list after an activation: active exactly for the activated profile. */
export function listAfterActivation(list: readonly AnyMediaProfile[], activated: AnyMediaProfile): AnyMediaProfile[] {
  return list.map((entry) => ({ ...entry, is_active: entry.id === activated.id }));
}
