// The proactive form's data: the enabled Feishu bots and the recipients one of them can reach.
import { useCallback, useRef, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { RuntimeClient, type ImChannel, type ImRecipient, type ImSubjectType } from "../../foundation/runtime";
import { useLatest } from "../conversationHandlers/useLatest";

export type RecipientType = ImSubjectType | "all";

export function useImRecipients(onError: (message: string) => void, clearError: () => void) {
  const [bots, setBots] = useState<readonly ImChannel[]>([]);
  const [botsLoading, setBotsLoading] = useState(false);
  const [botId, setBotId] = useState<string | null>(null);
  const [recipients, setRecipients] = useState<readonly ImRecipient[]>([]);
  const [recipientsLoading, setRecipientsLoading] = useState(false);
  const [recipientId, setRecipientId] = useState<string | null>(null);
  const requestRef = useRef(0);
  const botIdRef = useLatest(botId);
  const callbacks = useLatest({ onError, clearError });

  const loadRecipients = useCallback(async (channelId: string | null, search = "", type: RecipientType = "all") => {
    const request = ++requestRef.current;
    if (channelId === null) {
      setRecipients([]);
      setRecipientsLoading(false);
      return;
    }
    setRecipientsLoading(true);
    try {
      const reply = await RuntimeClient.imFeishuRecipients(channelId, search, type);
      if (request !== requestRef.current) return;
      setRecipients(reply.recipients);
      setRecipientId((chosen) => (reply.recipients.some((recipient) => recipient.subject_id === chosen) ? chosen : null));
    } catch (error) {
      if (request === requestRef.current) callbacks.current.onError(errorMessage(error));
    } finally {
      if (request === requestRef.current) setRecipientsLoading(false);
    }
  }, [callbacks]);

  const loadBots = useCallback(
    async (type: RecipientType) => {
      setBotsLoading(true);
      callbacks.current.clearError();
      try {
        const { channels } = await RuntimeClient.imChannels();
        const enabled = channels.filter((channel) => channel.enabled);
        setBots(enabled);
        const chosen = enabled.some((channel) => channel.channel_id === botIdRef.current) ? botIdRef.current : (enabled[0]?.channel_id ?? null);
        setBotId(chosen);
        void loadRecipients(chosen, "", type);
      } catch (error) {
        callbacks.current.onError(errorMessage(error));
      } finally {
        setBotsLoading(false);
      }
    },
    [loadRecipients, botIdRef, callbacks],
  );

  const chooseBot = useCallback(
    (channelId: string, type: RecipientType) => {
      setBotId(channelId);
      setRecipientId(null);
      void loadRecipients(channelId, "", type);
    },
    [loadRecipients],
  );

  return { bots, botsLoading, botId, chooseBot, loadBots, recipients, recipientsLoading, recipientId, setRecipientId, loadRecipients };
}
