// The process view of one run under the message that started it: its state, what it was allowed to do and,
// when expanded, its tool calls, reasoning and notable events in the order they happened.
import { ChevronDown } from "lucide-react";
import { memo, useCallback, useLayoutEffect, useMemo, useRef } from "react";
import { Button } from "../../../foundation/controls/Button";
import type { ChatDensity } from "../../../foundation/appearance/appearanceOptions";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { Approval, Run } from "../../../foundation/runtime";
import { activeRunStatuses } from "../../runs/runStatuses";
import { capabilitySummaryText, permissionText } from "./capabilitySummary";
import { NoteItem, ReasoningItem } from "./ProcessItems";
import { liveReasoningKey, timelineItems } from "./timelineItems";
import { showsProcessToggle, useTimelineExpansion } from "./timelineExpansion";
import { runTimelineTitle } from "./timelineTitle";
import { ToolCallRow } from "./ToolCallRow";
import { cachedRowParts } from "./toolRowParts";
import { useRunTimelineEvents } from "./useRunTimelineEvents";
import "./runTimeline.css";

export interface RunTimelineProps {
  run: Run;
  approvals: readonly Approval[];
  onOpenPath?(path: string): void;
  density?: ChatDensity;
}

export const RunTimeline = memo(function RunTimeline({ run, approvals, onOpenPath, density = "standard" }: RunTimelineProps) {
  const { t } = useI18n();
  const active = activeRunStatuses.has(run.status);
  const [expanded, setExpanded] = useTimelineExpansion(run.id, run.status, density);
  const { events, loaded, loading, loadError } = useRunTimelineEvents(run.id, run.status, active, expanded);

  const items = useMemo(() => timelineItems(events, t), [events, t]);
  const liveKey = liveReasoningKey(items, active);
  const partsOf = useMemo(() => cachedRowParts(t), [t]);

  // The rows keep one opener, so a new opener from the parent does not draw every row again.
  const openPathRef = useRef(onOpenPath);
  useLayoutEffect(() => {
    openPathRef.current = onOpenPath;
  });
  const openPath = useCallback((path: string) => openPathRef.current?.(path), []);

  const { tone, title } = runTimelineTitle(run.status);
  const summary = capabilitySummaryText(run, t);
  const permissions = run.capability_summary?.tool_permissions ?? [];
  const needsApproval = approvals.some((approval) => approval.run_id === run.id && approval.status === "pending");
  const showsToggle = showsProcessToggle({
    active,
    itemCount: items.length,
    expanded,
    loaded,
    sideEffectEventCount: run.side_effect_event_count,
  });

  return (
    <section className={`run-timeline qm-card ${tone}`} data-run-id={run.id} aria-label={t("chat.runTimeline", { sequence: run.sequence })}>
      <div className="run-timeline-header">
        <div className="run-timeline-summary">
          <div className="run-timeline-title">
            {active && <span className="pulse" aria-hidden="true" />}
            <strong>{t(title)}</strong>
            {needsApproval && <span className="run-timeline-badge qm-badge">{t("chat.approvalNeeded")}</span>}
          </div>
          {(active || run.error_message) && (
            <div className="run-timeline-detail-line">
              {summary}
              {run.error_message ? ` · ${run.error_message}` : ""}
            </div>
          )}
        </div>
        {showsToggle && (
          <Button className="run-timeline-toggle" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
            {expanded ? t("chat.hideProcess", { count: items.length }) : t("chat.showProcess")}
            <ChevronDown size={14} strokeWidth={2.25} aria-hidden="true" />
          </Button>
        )}
      </div>
      {expanded && (
        <div className="run-timeline-process">
          {(permissions.length > 0 || run.error_message) && (
            <div className="run-timeline-process-meta">
              <span className="run-timeline-capabilities">{summary}</span>
              {permissions.length > 0 && (
                <ul className="run-timeline-permissions qm-plain-list" aria-label={t("chat.permissions")}>
                  {permissions.map((permission) => (
                    <li key={permission.id} className={`run-timeline-permission ${permission.decision}`}>
                      {permissionText(permission, t)}
                    </li>
                  ))}
                </ul>
              )}
              {run.error_message && <p className="run-timeline-error">{run.error_message}</p>}
            </div>
          )}
          {loading && items.length === 0 && <p className="run-timeline-status">{t("chat.loadingEventLog")}</p>}
          {/* A log that could not be read says nothing about what the run recorded. */}
          {loaded && !loading && items.length === 0 && loadError === null && <p className="run-timeline-status">{t("chat.noToolEvents")}</p>}
          {items.length > 0 && (
            <ol className="run-tool-rows qm-plain-list">
              {items.map((item) =>
                item.row ? (
                  <ToolCallRow key={item.key} row={item.row} parts={partsOf(item.row.detail)} onOpenPath={onOpenPath ? openPath : undefined} t={t} />
                ) : item.reasoning ? (
                  <ReasoningItem key={item.key} block={item.reasoning} live={item.key === liveKey} t={t} />
                ) : (
                  <NoteItem key={item.key} event={item.event} t={t} />
                ),
              )}
            </ol>
          )}
          {loadError !== null && <p className="run-timeline-error">{loadError}</p>}
        </div>
      )}
    </section>
  );
});
