// Bind, unbind, unbind all, retry a join notice and the proactive send. The four endpoint actions
// exclude each other, and a proactive send waits for them; refs decide at once, state draws the controls.
import { useCallback, useRef, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { RuntimeClient, type ImDiscoveredEndpoint, type ImProactiveBindRequest } from "../../foundation/runtime";
import { useLatest } from "../conversationHandlers/useLatest";
import { imEndpointKey } from "./imEndpointKey";

export interface ImPanelReport {
  /** Clears the error and the notice. */
  clear(): void;
  error(message: string): void;
  notice(message: string): void;
}

export interface ImBindingActionOptions {
  conversationId: string;
  canBind: boolean;
  reloadEndpoints(): Promise<void>;
  onBindingsChanged(conversationId: string): Promise<void>;
  /** Closes the endpoint picker after a bind. */
  onBound(): void;
  /** Says, once the runtime made a change, which bound keys it leads to: their arrival is this action's
   * own outcome, so it leaves the action's notice or error in place. */
  expectBindings(change: (keys: Set<string>) => void): void;
  report: ImPanelReport;
}

export function useImBindingActions({ conversationId, canBind, reloadEndpoints, onBindingsChanged, onBound, expectBindings, report }: ImBindingActionOptions) {
  const { t } = useI18n();
  const [actionKey, setActionKey] = useState<string | null>(null);
  const [unbindingAll, setUnbindingAll] = useState(false);
  const [sending, setSending] = useState(false);
  const running = useRef({ actionKey: null as string | null, unbindingAll: false, sending: false });
  const latest = useLatest({ conversationId, canBind, reloadEndpoints, onBindingsChanged, onBound, expectBindings, report });

  const endpointActionRuns = () => running.current.actionKey !== null || running.current.unbindingAll;

  const joinNotice = useCallback(
    (status: string, error: string | null) => {
      if (status === "failed") latest.current.report.notice(t("chat.imJoinDeliveryFailed", { error: error || t("chat.imUnknownDeliveryError") }));
      else if (status === "skipped_unbound") latest.current.report.notice(t("chat.imEndpointUnboundDuringJoin"));
    },
    [t, latest],
  );

  /** Runs one endpoint action under its key (none: unbind all); ignored while another runs. */
  const exclusive = useCallback(async (key: string | null, action: () => Promise<void>) => {
    if (endpointActionRuns()) return;
    const all = key === null;
    running.current = { ...running.current, actionKey: key, unbindingAll: all };
    if (all) setUnbindingAll(true);
    else setActionKey(key);
    latest.current.report.clear();
    try {
      await action();
    } catch (error) {
      latest.current.report.error(errorMessage(error));
    } finally {
      running.current = { ...running.current, actionKey: null, unbindingAll: false };
      setActionKey(null);
      setUnbindingAll(false);
    }
  }, [latest]);

  const reloadBoth = () => {
    const { reloadEndpoints: endpoints, onBindingsChanged: bindings, conversationId: id } = latest.current;
    return Promise.all([endpoints(), bindings(id)]);
  };

  const bind = (candidate: ImDiscoveredEndpoint) => {
    if (!latest.current.canBind || candidate.binding) return Promise.resolve();
    return exclusive(candidate.endpoint_key, async () => {
      const reply = await RuntimeClient.bindImEndpoint(latest.current.conversationId, candidate.endpoint_key);
      latest.current.expectBindings((keys) => keys.add(candidate.endpoint_key));
      joinNotice(reply.join_status, reply.error);
      latest.current.onBound();
      await reloadBoth();
    });
  };

  const unbind = (key: string) =>
    exclusive(key, async () => {
      await RuntimeClient.unbindImEndpoint(latest.current.conversationId, key);
      latest.current.expectBindings((keys) => keys.delete(key));
      await reloadBoth();
    });

  const unbindAll = () =>
    exclusive(null, async () => {
      await RuntimeClient.unbindImEndpoint(latest.current.conversationId);
      latest.current.expectBindings((keys) => keys.clear());
      await reloadBoth();
    });

  const retryJoin = (key: string) =>
    exclusive(key, async () => {
      const reply = await RuntimeClient.retryImJoin(latest.current.conversationId, key);
      joinNotice(reply.join_status, reply.error);
      await latest.current.reloadEndpoints();
    });

  /** Answers whether the recipient was bound, so the form can empty itself and close. */
  const sendAndBind = async (request: ImProactiveBindRequest): Promise<boolean> => {
    if (!latest.current.canBind || endpointActionRuns() || running.current.sending) return false;
    running.current = { ...running.current, sending: true };
    setSending(true);
    latest.current.report.clear();
    try {
      const reply = await RuntimeClient.proactiveBindImEndpoint(latest.current.conversationId, request);
      latest.current.expectBindings((keys) => keys.add(imEndpointKey({ provider: "feishu", ...request })));
      latest.current.report.notice(t(reply.transferred ? "chat.imProactiveTransferred" : "chat.imProactiveBound"));
      void latest.current.onBindingsChanged(latest.current.conversationId).catch((error: unknown) => latest.current.report.error(errorMessage(error)));
      return true;
    } catch (error) {
      latest.current.report.error(errorMessage(error));
      return false;
    } finally {
      running.current = { ...running.current, sending: false };
      setSending(false);
    }
  };

  return { actionKey, unbindingAll, sending, busy: actionKey !== null || unbindingAll, bind, unbind, unbindAll, retryJoin, sendAndBind };
}
