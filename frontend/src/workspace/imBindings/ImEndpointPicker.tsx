// The discovered endpoints that this conversation could bind.
import { RefreshCw, X } from "lucide-react";
import { IconButton } from "../../foundation/controls/IconButton";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { ImDiscoveredEndpoint } from "../../foundation/runtime";
import { imChannelLabel, imProviderLabel, imSubjectLabel } from "./imEndpointLabels";

export interface ImEndpointPickerProps {
  endpoints: readonly ImDiscoveredEndpoint[];
  boundKeys: ReadonlySet<string>;
  loading: boolean;
  canBind: boolean;
  actionKey: string | null;
  busy: boolean;
  onRefresh(): void;
  onClose(): void;
  onBind(candidate: ImDiscoveredEndpoint): void;
}

export function ImEndpointPicker({ endpoints, boundKeys, loading, canBind, actionKey, busy, onRefresh, onClose, onBind }: ImEndpointPickerProps) {
  const { t } = useI18n();
  const candidates = endpoints.filter((candidate) => !boundKeys.has(candidate.endpoint_key));

  const candidateRow = (candidate: ImDiscoveredEndpoint) => {
    const { endpoint, binding } = candidate;
    return (
      <li key={candidate.endpoint_key} className="conversation-im-candidate">
        <div className="conversation-im-candidate-text">
          <span className="conversation-im-candidate-name">{endpoint.display_name || endpoint.subject_id}</span>
          <span className="conversation-im-meta">
            {[imProviderLabel(endpoint.provider, t), imChannelLabel(endpoint), imSubjectLabel(endpoint.subject_type, t)].join(" · ")}
          </span>
          {binding && (
            <span className="conversation-im-meta">
              {t("chat.imEndpointBoundTo", { name: candidate.binding_conversation_title || binding.conversation_id || "" })}
            </span>
          )}
        </div>
        <button type="button" className="conversation-im-button" disabled={binding !== null || !canBind || busy} onClick={() => onBind(candidate)}>
          {t(binding ? "chat.imAlreadyBound" : actionKey === candidate.endpoint_key ? "chat.imBinding" : "chat.imBind")}
        </button>
      </li>
    );
  };

  return (
    <section className="conversation-im-form" aria-label={t("chat.imAvailableEndpoints")}>
      <div className="conversation-im-form-heading">
        <h3>{t("chat.imAvailableEndpoints")}</h3>
        <IconButton className="conversation-im-icon" compact label={t("chat.imRefreshEndpoints")} icon={RefreshCw} size={14} disabled={loading || actionKey !== null} onClick={onRefresh} />
        <IconButton className="conversation-im-icon" compact label={t("common.close")} icon={X} size={14} onClick={onClose} />
      </div>
      {loading ? (
        <p className="conversation-im-empty">{t("common.loading")}</p>
      ) : candidates.length === 0 ? (
        <p className="conversation-im-empty">{t(endpoints.length === 0 ? "chat.imNoDiscoveredEndpoints" : "chat.imNoUnboundEndpoints")}</p>
      ) : (
        <ul className="conversation-im-list qm-plain-list">{candidates.map(candidateRow)}</ul>
      )}
    </section>
  );
}
