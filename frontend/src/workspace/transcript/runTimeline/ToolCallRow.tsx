// One tool call of the process list: its state, what it touched and, when it has lines, its result.
import { ChevronRight } from "lucide-react";
import { memo, useState } from "react";
import { newToolRow } from "./buildToolRows";
import { formatToolDuration } from "./toolRowParts";
import { ToolResultDetail } from "./ToolResultDetail";
import type { RowParts, ToolRow, ToolStatus, Translate } from "./timelineTypes";

export interface ToolCallRowProps {
  row: ToolRow;
  parts: RowParts | null;
  onOpenPath?: (path: string) => void;
  t: Translate;
}

export const toolRowIndent = 18;

const stateKeys = {
  running: "chat.toolStateRunning",
  completed: "chat.toolStateCompleted",
  failed: "chat.toolStateFailed",
} as const satisfies Record<ToolStatus, string>;

function ToolCallRowView({ row, parts, onOpenPath, t }: ToolCallRowProps) {
  const [open, setOpen] = useState(false);
  const lines = parts?.lines ?? [];
  const hasLines = lines.length > 0;
  const resultId = `tool-result-${row.callId}`;
  const headContent = (
    <>
      {hasLines && (
        <span className={open ? "run-tool-chevron open" : "run-tool-chevron"} aria-hidden="true">
          <ChevronRight size={14} strokeWidth={2.25} />
        </span>
      )}
      <span className={`run-tool-dot ${row.status}`} aria-hidden="true" />
      <span className="run-tool-label">
        {row.agent !== null && `${row.agent} · `}
        <strong>{row.name ?? t("chat.toolCall")}</strong>
      </span>
      <span className="run-tool-state">{t(stateKeys[row.status])}</span>
      {row.durationMs !== null && <span className="run-tool-duration">{formatToolDuration(row.durationMs)}</span>}
    </>
  );
  const path = parts?.path ?? null;
  return (
    <li className={`run-tool-row ${row.status}`} style={row.depth > 0 ? { marginInlineStart: row.depth * toolRowIndent } : undefined}>
      <div className="run-tool-summary">
        {hasLines ? (
          <button type="button" className="run-tool-head run-tool-toggle" aria-expanded={open} aria-controls={resultId} onClick={() => setOpen(!open)}>
            {headContent}
          </button>
        ) : (
          <div className="run-tool-head">{headContent}</div>
        )}
        {path !== null &&
          (onOpenPath ? (
            <button
              type="button"
              className="run-tool-path qm-link"
              title={t("chat.openReference", { value: path })}
              aria-label={t("chat.openReference", { value: path })}
              onClick={() => onOpenPath(path)}
            >
              {path}
            </button>
          ) : (
            <span className="run-tool-path-static">{path}</span>
          ))}
        {parts !== null && parts.meta !== "" && <span className="run-tool-meta">{parts.meta}</span>}
        {parts?.truncated && <span className="run-tool-truncated">{t("chat.toolOutputTruncated")}</span>}
        {row.detail === null && row.inputSummary !== null && <code className="run-timeline-tool-input">{row.inputSummary}</code>}
        {row.error !== null && <span className="run-timeline-error">{row.error}</span>}
      </div>
      {row.detail !== null && !hasLines && <ToolResultDetail detail={row.detail} toolName={row.name} t={t} />}
      {hasLines && (
        <pre className="run-tool-diff" id={resultId} hidden={!open}>
          {lines.map(({ sign, line }, index) => (
            <span key={index} className={sign === "+" ? "added" : sign === "-" ? "removed" : "context"}>
              {`${sign} ${line}\n`}
            </span>
          ))}
        </pre>
      )}
    </li>
  );
}

const rowFields = Object.keys(newToolRow("", 0)) as (keyof ToolRow)[];

/** Rows are rebuilt from all events on each new event; one whose fields are all the same draws nothing anew. */
export function sameToolRowProps(previous: ToolCallRowProps, next: ToolCallRowProps): boolean {
  return (
    previous.parts === next.parts &&
    previous.onOpenPath === next.onOpenPath &&
    previous.t === next.t &&
    rowFields.every((field) => previous.row[field] === next.row[field])
  );
}

export const ToolCallRow = memo(ToolCallRowView, sameToolRowProps);
