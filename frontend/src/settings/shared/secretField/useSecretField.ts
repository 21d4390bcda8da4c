// The state of a field that edits a stored secret (an API key) without the page ever holding the secret
// unless the user asks to see or copy it.
import { useEffect, useRef, useState } from "react";
import { maskedSecret } from "../maskedSecret";

export const copiedMarkMs = 2_000;

export interface SecretFieldOptions {
  /**
   * Which stored secret the field stands for (a profile id, a provider name); a stored read answered after
   * it changed, or after a `reset`, is dropped.
   */
  identity: string | null;
  /** Reads the stored secret in clear, through a read that carries the write token. */
  readStored(): Promise<string>;
  /** A failed stored read or clipboard write. */
  onError(error: unknown): void;
  /** A reveal of the stored secret starts (callers that clear their error then). */
  onReveal?(): void;
}

interface SecretFieldState {
  text: string;
  /** The text is the mask, or the revealed stored secret: it stands for the stored secret and is never sent. */
  masked: boolean;
  /** The text shows in plain. */
  shown: boolean;
  /** Cleared for removal: the caller's save asks to clear the stored secret. */
  armed: boolean;
  copied: boolean;
  configured: boolean;
  storedLength: number;
}

export interface SecretField extends Readonly<SecretFieldState> {
  /** The typed key for the caller's body rules: nothing while masked or empty. */
  typedKey: string | undefined;
  /** The field stands for what is stored now: after a load and after a save. */
  reset(configured: boolean, storedLength: number): void;
  focus(): void;
  blur(): void;
  type(text: string): void;
  copy(): Promise<void>;
  toggleShown(): Promise<void>;
  toggleArmed(): void;
}

const emptyState: SecretFieldState = {
  text: "",
  masked: false,
  shown: false,
  armed: false,
  copied: false,
  configured: false,
  storedLength: 0,
};

function storedState(configured: boolean, storedLength: number): SecretFieldState {
  return { ...emptyState, text: configured ? maskedSecret(storedLength) : "", masked: configured, configured, storedLength };
}

export function useSecretField(options: SecretFieldOptions): SecretField {
  const [state, setState] = useState<SecretFieldState>(emptyState);
  const latest = useRef(options);
  const stateRef = useRef(state);
  const resets = useRef(0);
  const copiedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => {
    latest.current = options;
    stateRef.current = state;
  });
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const update = (change: (current: SecretFieldState) => SecretFieldState) => {
    stateRef.current = change(stateRef.current);
    setState(stateRef.current);
  };

  // Resolves to null when the field no longer stands for the secret that was asked for.
  const readStored = async (): Promise<string | null> => {
    const identity = latest.current.identity;
    const reset = resets.current;
    const value = await latest.current.readStored();
    return identity === latest.current.identity && reset === resets.current ? value : null;
  };

  return {
    ...state,
    typedKey: state.masked || state.text === "" ? undefined : state.text,
    reset(configured, storedLength) {
      resets.current += 1;
      clearTimeout(copiedTimer.current);
      update(() => storedState(configured, storedLength));
    },
    focus() {
      if (stateRef.current.masked) update((current) => ({ ...current, text: "", masked: false, shown: false }));
    },
    blur() {
      // An armed clear stays empty: the mask would promise a secret that the save is about to remove.
      update((current) =>
        current.text === "" && current.configured && !current.armed
          ? { ...current, text: maskedSecret(current.storedLength), masked: true, shown: false }
          : current,
      );
    },
    type(text) {
      update((current) => ({ ...current, text, masked: false, armed: false }));
    },
    async copy() {
      const current = stateRef.current;
      if (current.text === "") return;
      try {
        const value = current.masked ? await readStored() : current.text;
        if (value === null) return;
        await navigator.clipboard.writeText(value);
        clearTimeout(copiedTimer.current);
        update((now) => ({ ...now, copied: true }));
        copiedTimer.current = setTimeout(() => update((now) => ({ ...now, copied: false })), copiedMarkMs);
      } catch (error) {
        latest.current.onError(error);
      }
    },
    async toggleShown() {
      const current = stateRef.current;
      if (current.shown) {
        update((now) => ({ ...now, shown: false }));
        return;
      }
      if (!current.masked || !current.configured) {
        update((now) => ({ ...now, shown: true }));
        return;
      }
      latest.current.onReveal?.();
      try {
        const value = await readStored();
        // Masked stays on: the revealed secret is not sent back, and focusing empties it.
        if (value !== null) update((now) => ({ ...now, text: value, shown: true }));
      } catch (error) {
        latest.current.onError(error);
      }
    },
    toggleArmed() {
      update((current) => {
        if (!current.configured) return current;
        return current.armed
          ? { ...current, text: maskedSecret(current.storedLength), masked: true, shown: false, armed: false }
          : { ...current, text: "", masked: false, shown: false, armed: true };
      });
    },
  };
}
