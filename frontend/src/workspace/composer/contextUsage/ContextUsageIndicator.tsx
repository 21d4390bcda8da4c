// The ring at the end of the composer's status row: how full the model's context is, and manual compaction.
import { Gauge, LoaderCircle } from "lucide-react";
import { useId, type CSSProperties } from "react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { usageFigures, usageTooltip } from "./contextUsageFigures";
import { useContextUsage } from "./useContextUsage";
import "./contextUsage.css";

export interface ContextUsageIndicatorProps {
  conversationId: string;
  /** The composer's draft, untrimmed. */
  draft: string;
  conversationRevision: string;
  /** Profile id, model id and capability key joined by ":". */
  modelSelectionKey: string;
  canCompact: boolean;
  compacting: boolean;
  onCompact(): void;
}

export function ContextUsageIndicator({
  conversationId,
  draft,
  conversationRevision,
  modelSelectionKey,
  canCompact,
  compacting,
  onCompact,
}: ContextUsageIndicatorProps) {
  const { t } = useI18n();
  const tooltipId = useId();
  const state = useContextUsage(conversationId, draft, conversationRevision, modelSelectionKey);
  const { progress, thresholdReached } = usageFigures(state.usage);
  const tooltip = usageTooltip({ ...state, compacting, canCompact }, t);
  const label = t(compacting ? "chat.compactingContext" : "chat.compactContext");
  // Marked rather than disabled, so the keyboard can still reach it and bring up the tooltip that says why.
  const unavailable = !canCompact || compacting;

  let glyph;
  if (compacting) glyph = <LoaderCircle className="context-usage-spinner" size={14} aria-hidden="true" />;
  else if (progress === undefined) glyph = <Gauge size={14} aria-hidden="true" />;
  else {
    const ring = { "--context-usage-progress": `${progress * 100}%` } as CSSProperties;
    glyph = <span className="context-usage-ring" style={ring} aria-hidden="true" />;
  }

  return (
    <div className={`context-usage${thresholdReached ? " threshold-reached" : ""}`}>
      <button
        type="button"
        className="context-usage-trigger qm-icon-button qm-icon-button-compact"
        aria-label={label}
        aria-describedby={tooltipId}
        aria-busy={compacting}
        aria-disabled={unavailable}
        onClick={() => {
          if (!unavailable) onCompact();
        }}
      >
        {glyph}
      </button>
      <span className="context-usage-tooltip" id={tooltipId} role="tooltip">
        {tooltip}
      </span>
    </div>
  );
}
