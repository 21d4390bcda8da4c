// The IM page's channel list, polled while the page is open, and the bindings persistence setting.
import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";
import { type FeishuChannelWrite, type ImChannel, RuntimeClient } from "../../foundation/runtime";
import { imFailureText } from "./imChannelRules";

export const imPollIntervalMs = 5_000;

export interface ImChannelsState {
  channels: readonly ImChannel[];
  /** True until the first load ends. */
  loading: boolean;
  error: string | null;
  adding: boolean;
  expanded: string | null;
  persist: boolean;
  persistLoading: boolean;
  persistSaving: boolean;
  startAdding(): void;
  cancelAdding(): void;
  toggleExpanded(channelId: string): void;
  save(channelId: string | null, body: FeishuChannelWrite): Promise<ImChannel>;
  setEnabled(channelId: string, enabled: boolean): Promise<ImChannel>;
  remove(channel: ImChannel): Promise<void>;
  togglePersist(): Promise<void>;
}

const replaced = (channels: readonly ImChannel[], channel: ImChannel) =>
  channels.some((entry) => entry.channel_id === channel.channel_id)
    ? channels.map((entry) => (entry.channel_id === channel.channel_id ? channel : entry))
    : [...channels, channel];

export function useImChannels(): ImChannelsState {
  const { t } = useI18n();
  const [channels, setChannels] = useState<readonly ImChannel[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [persist, setPersist] = useState(false);
  const [persistLoading, setPersistLoading] = useState(true);
  const [persistSaving, setPersistSaving] = useState(false);
  const mounted = useRef(false);
  const translate = useRef(t);
  useEffect(() => {
    translate.current = t;
  });

  useEffect(() => {
    mounted.current = true;
    const failureText = (failure: unknown) => imFailureText(failure, translate.current, "settings.imLoadError");
    setError(null);
    RuntimeClient.imChannels()
      .then((reply) => mounted.current && setChannels(reply.channels))
      .catch((failure: unknown) => mounted.current && setError(failureText(failure)))
      .finally(() => mounted.current && setLoading(false));
    RuntimeClient.applicationSettings()
      .then((reply) => mounted.current && setPersist(Boolean(reply.persist_im_bindings)))
      .catch((failure: unknown) => mounted.current && setError(failureText(failure)))
      .finally(() => mounted.current && setPersistLoading(false));
    // Silent: a failed poll changes neither the error line nor the loading state.
    const poll = setInterval(() => {
      RuntimeClient.imChannels().then(
        (reply) => mounted.current && setChannels(reply.channels),
        () => {},
      );
    }, imPollIntervalMs);
    return () => {
      mounted.current = false;
      clearInterval(poll);
    };
  }, []);

  return {
    channels,
    loading,
    error,
    adding,
    expanded,
    persist,
    persistLoading,
    persistSaving,
    startAdding() {
      setAdding(true);
      setExpanded(null);
    },
    cancelAdding() {
      setAdding(false);
    },
    toggleExpanded(channelId) {
      setExpanded((current) => (current === channelId ? null : channelId));
    },
    async save(channelId, body) {
      const saved = await RuntimeClient.saveImFeishuChannel(channelId, body);
      setChannels((current) => replaced(current, saved));
      setAdding(false);
      setExpanded(saved.channel_id);
      return saved;
    },
    async setEnabled(channelId, enabled) {
      const updated = await RuntimeClient.setImFeishuChannelEnabled(channelId, enabled);
      setChannels((current) => replaced(current, updated));
      return updated;
    },
    async remove(channel) {
      await RuntimeClient.deleteImFeishuChannel(channel.channel_id);
      setChannels((current) => current.filter((entry) => entry.channel_id !== channel.channel_id));
      setExpanded((current) => (current === channel.channel_id ? null : current));
    },
    async togglePersist() {
      setPersistSaving(true);
      setError(null);
      try {
        const reply = await RuntimeClient.saveApplicationSettings({ persist_im_bindings: !persist });
        if (mounted.current) setPersist(Boolean(reply.persist_im_bindings));
      } catch (failure) {
        if (mounted.current) setError(imFailureText(failure, t, "settings.imSaveError"));
      } finally {
        if (mounted.current) setPersistSaving(false);
      }
    },
  };
}
