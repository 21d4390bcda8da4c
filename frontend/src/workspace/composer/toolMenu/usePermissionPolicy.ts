// The conversation's tool permission policy: read on every conversation or permission change and at every
// opening of the menu; a preset choice saves it.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { RuntimeClient, type PermissionPolicy, type PermissionPreset } from "../../../foundation/runtime";
import { currentPreset } from "./permissionState";

export interface PermissionPolicyState {
  policy: PermissionPolicy | null;
  loading: boolean;
  saving: boolean;
  error: string | null;
  /** Calls `close` once the preset is in force (saved, or already so); a failed save leaves the menu open. */
  choose(preset: PermissionPreset, close: () => void): Promise<void>;
}

export function usePermissionPolicy(conversationId: string, projectPolicyVersion: number, menuOpen: boolean): PermissionPolicyState {
  const { t } = useI18n();
  const [policy, setPolicy] = useState<PermissionPolicy | null>(null);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  // A failed read's error goes with the next successful read; a failed save's stays until the next choice.
  const [error, setError] = useState<{ text: string; fromRead: boolean } | null>(null);
  // Every read takes the next number; only the latest may store what it learnt.
  const reads = useRef(0);
  const savingRef = useRef(false);
  const shownConversation = useRef(conversationId);
  const translate = useRef(t);
  useLayoutEffect(() => {
    shownConversation.current = conversationId;
    translate.current = t;
  });

  const read = (keepPolicy: boolean): (() => void) => {
    const number = ++reads.current;
    const controller = new AbortController();
    if (!keepPolicy) {
      setPolicy(null);
      setError(null);
    }
    setLoading(true);
    RuntimeClient.conversationPermissionPolicy(conversationId, controller.signal).then(
      (answer) => {
        if (number !== reads.current) return;
        setPolicy(answer);
        setError((shown) => (shown?.fromRead ? null : shown));
        setLoading(false);
      },
      () => {
        if (number !== reads.current) return;
        setError({ text: translate.current("chat.unableLoadPolicy"), fromRead: true });
        setLoading(false);
      },
    );
    return () => {
      controller.abort();
      if (number !== reads.current) return;
      reads.current++;
      setLoading(false);
    };
  };

  useEffect(() => {
    if (!conversationId) {
      reads.current++;
      setPolicy(null);
      setError(null);
      setLoading(false);
      return;
    }
    return read(false);
    // `read` is rebuilt every render; these are what it reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [conversationId, projectPolicyVersion]);

  useEffect(() => {
    if (!menuOpen || saving || !conversationId) return;
    // The menu always shows the runtime's current policy; one loaded before stays when this read fails.
    return read(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [menuOpen, saving]);

  const choose = async (preset: PermissionPreset, close: () => void): Promise<void> => {
    if (!conversationId || !policy || savingRef.current) return;
    if (currentPreset(policy) === preset) {
      close();
      return;
    }
    const savedFor = conversationId;
    savingRef.current = true;
    setSaving(true);
    setError(null);
    try {
      const saved = await RuntimeClient.saveConversationPermissionPreset(savedFor, preset);
      if (shownConversation.current !== savedFor) return;
      // A read that started before the save would answer with the old policy.
      reads.current++;
      setPolicy(saved);
      setLoading(false);
      // In the same update as the end of the save, so the open menu does not read again first.
      close();
    } catch (failure) {
      if (shownConversation.current === savedFor) {
        const text = failure instanceof Error && failure.message ? failure.message : translate.current("chat.unableSavePermission");
        setError({ text, fromRead: false });
      }
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  return { policy, loading, saving, error: error?.text ?? null, choose };
}
