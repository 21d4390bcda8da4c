// The conversation's IM connections: its bindings and their join state, the endpoints it could bind, a
// first message that binds a recipient, and how the newest run's answer reached each chat.
import { Link, Link2Off, RefreshCw, Send, Unlink } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { ImBinding, Run } from "../../foundation/runtime";
import { useLatest } from "../conversationHandlers/useLatest";
import { deliveryKindKey, deliveryStatusKey, latestDeliveries } from "./imDeliveries";
import { imEndpointKey } from "./imEndpointKey";
import { imEndpointDescription, imEndpointName } from "./imEndpointLabels";
import { ImEndpointPicker } from "./ImEndpointPicker";
import { ImProactiveForm } from "./ImProactiveForm";
import { useImBindingActions } from "./useImBindingActions";
import { useImDeliveries } from "./useImDeliveries";
import { useImEndpoints } from "./useImEndpoints";
import { useImRecipients, type RecipientType } from "./useImRecipients";
import "./imBindings.css";

export interface ConversationImBindingsProps {
  conversationId: string;
  canBind: boolean;
  bindings: readonly ImBinding[];
  run: Run | null;
  onBindingsChanged(conversationId: string): Promise<void>;
}

export function ConversationImBindings({ conversationId, canBind, bindings, run, onBindingsChanged }: ConversationImBindingsProps) {
  const { t } = useI18n();
  const [error, setError] = useState("");
  const [notice, setNotice] = useState("");
  const [pickerOpen, setPickerOpen] = useState(false);
  const [proactiveOpen, setProactiveOpen] = useState(false);
  const [recipientType, setRecipientType] = useState<RecipientType>("all");
  const clearTexts = useCallback(() => {
    setError("");
    setNotice("");
  }, []);
  const report = useMemo(() => ({ clear: clearTexts, error: setError, notice: setNotice }), [clearTexts]);

  const endpoints = useImEndpoints(setError);
  const recipients = useImRecipients(setError, () => setError(""));
  const deliveries = useImDeliveries(conversationId, run, setError);

  const boundKeys = useMemo(() => bindings.map((binding) => imEndpointKey(binding.endpoint)), [bindings]);
  // The conversation and its set of bound keys, as one text: a new snapshot with the same bindings changes nothing.
  const boundState = bindingState(conversationId, boundKeys);
  const bound = useLatest({ conversationId, boundKeys });
  // The state that the panel's last action leads to; reaching it keeps that action's notice or error.
  const ownOutcome = useRef<string | null>(null);
  const expectBindings = useCallback(
    (change: (keys: Set<string>) => void) => {
      const keys = new Set(bound.current.boundKeys);
      change(keys);
      ownOutcome.current = bindingState(bound.current.conversationId, keys);
    },
    [bound],
  );

  const actions = useImBindingActions({
    conversationId,
    canBind,
    reloadEndpoints: endpoints.load,
    onBindingsChanged,
    onBound: () => setPickerOpen(false),
    expectBindings,
    report,
  });

  const { load: loadEndpoints, clear: clearEndpoints } = endpoints;
  const hasBindings = boundKeys.length > 0;
  useEffect(() => {
    // Another conversation, or bindings changed elsewhere, make the texts stale.
    if (ownOutcome.current !== boundState) clearTexts();
    ownOutcome.current = null;
    if (hasBindings) void loadEndpoints();
    else clearEndpoints();
  }, [boundState, hasBindings, clearTexts, loadEndpoints, clearEndpoints]);

  const discovered = new Map(endpoints.endpoints.map((entry) => [entry.endpoint_key, entry]));
  const boundByKey = new Map(bindings.map((binding) => [imEndpointKey(binding.endpoint), binding]));
  const busy = actions.busy;

  const togglePicker = () => {
    clearTexts();
    const opening = !pickerOpen;
    setPickerOpen(opening);
    if (opening) void endpoints.load();
  };
  const toggleProactive = () => {
    clearTexts();
    const opening = !proactiveOpen;
    setProactiveOpen(opening);
    if (opening) void recipients.loadBots(recipientType);
  };

  const summary = bindings.length === 0 ? t("chat.imNotConnected") : bindings.length === 1 ? t("chat.imEndpointSingle") : t("chat.imEndpointCount", { count: bindings.length });
  const shownDeliveries = latestDeliveries(deliveries);

  return (
    <section className="conversation-im-bindings" aria-label={t("chat.imBindings")} tabIndex={-1} data-im-bindings-panel={conversationId}>
      <div className="conversation-im-summary">
        <span className="conversation-im-title">{t("chat.imBindings")}</span>
        <span className="conversation-im-count">{summary}</span>
        <div className="conversation-im-actions">
          {bindings.length > 1 && (
            <button type="button" className="conversation-im-button" disabled={busy} onClick={() => void actions.unbindAll()}>
              <Link2Off size={14} aria-hidden />
              {t("chat.imUnbindAll")}
            </button>
          )}
          {canBind && (
            <>
              <button type="button" className="conversation-im-button" aria-expanded={pickerOpen} disabled={busy} onClick={togglePicker}>
                <Link size={14} aria-hidden />
                {t("chat.imBindEndpoint")}
              </button>
              <button type="button" className="conversation-im-button" aria-expanded={proactiveOpen} disabled={busy || actions.sending} onClick={toggleProactive}>
                <Send size={14} aria-hidden />
                {t("chat.imProactiveBind")}
              </button>
            </>
          )}
        </div>
      </div>

      {bindings.length > 0 && (
        <ul className="conversation-im-list qm-plain-list">
          {bindings.map((binding) => {
            const key = imEndpointKey(binding.endpoint);
            const found = discovered.get(key);
            return (
              <li key={key} className="conversation-im-binding">
                <span className="conversation-im-description">{imEndpointDescription(found?.endpoint ?? binding.endpoint, t)}</span>
                <span className={`conversation-im-state ${binding.state}`}>{t(binding.state === "active" ? "chat.imActive" : "chat.imJoining")}</span>
                {found?.join_error && (
                  <>
                    <span className="conversation-im-join-error" role="status">
                      {t("chat.imJoinDeliveryFailed", { error: found.join_error })}
                    </span>
                    <button type="button" className="conversation-im-button" disabled={busy} onClick={() => void actions.retryJoin(key)}>
                      <RefreshCw size={14} aria-hidden />
                      {t("chat.imRetryJoin")}
                    </button>
                  </>
                )}
                <button
                  type="button"
                  className="conversation-im-button"
                  aria-label={t("chat.imUnbindEndpointFor", { name: imEndpointName(binding.endpoint, t) })}
                  disabled={busy}
                  onClick={() => void actions.unbind(key)}
                >
                  <Unlink size={14} aria-hidden />
                  {t("chat.imUnbindEndpoint")}
                </button>
              </li>
            );
          })}
        </ul>
      )}

      {shownDeliveries.length > 0 && (
        <div className="conversation-im-deliveries">
          <h3>{t("chat.imRecentDeliveryStatus")}</h3>
          <ul className="conversation-im-list qm-plain-list">
            {shownDeliveries.map((delivery) => {
              const endpoint = discovered.get(delivery.endpoint_key)?.endpoint ?? boundByKey.get(delivery.endpoint_key)?.endpoint;
              return (
                <li key={delivery.endpoint_key} className="conversation-im-delivery">
                  <span className="conversation-im-description">{endpoint ? imEndpointDescription(endpoint, t) : t("chat.imUnknownEndpoint")}</span>
                  <span className="conversation-im-meta">{t(deliveryKindKey(delivery.kind))}</span>
                  <span className={`conversation-im-delivery-status ${delivery.status}`}>{t(deliveryStatusKey(delivery.status))}</span>
                  {delivery.error && <span className="conversation-im-meta conversation-im-delivery-error">{delivery.error}</span>}
                </li>
              );
            })}
          </ul>
        </div>
      )}

      {error && (
        <p className="conversation-im-error" role="alert">
          {error}
        </p>
      )}
      {notice && (
        <p className="conversation-im-notice" role="status">
          {notice}
        </p>
      )}

      {pickerOpen && (
        <ImEndpointPicker
          endpoints={endpoints.endpoints}
          boundKeys={new Set(boundKeys)}
          loading={endpoints.loading}
          canBind={canBind}
          actionKey={actions.actionKey}
          busy={busy}
          onRefresh={() => void endpoints.load()}
          onClose={() => setPickerOpen(false)}
          onBind={(candidate) => void actions.bind(candidate)}
        />
      )}
      {proactiveOpen && (
        <ImProactiveForm
          data={recipients}
          recipientType={recipientType}
          onRecipientTypeChange={setRecipientType}
          canBind={canBind}
          sending={actions.sending}
          busy={busy}
          onClose={() => setProactiveOpen(false)}
          onSubmit={actions.sendAndBind}
        />
      )}
    </section>
  );
}

function bindingState(conversationId: string, keys: Iterable<string>): string {
  return [conversationId, ...[...keys].sort()].join("\n");
}
