// The result of a command or a search, for rows that have no lines to show.
import { toolCountKind, toolCountText } from "./toolCounts";
import type { ToolDetail, Translate } from "./timelineTypes";

export interface ToolResultDetailProps {
  detail: ToolDetail;
  toolName: string | null;
  t: Translate;
}

export function ToolResultDetail({ detail, toolName, t }: ToolResultDetailProps) {
  if (detail.kind === "shell") {
    const { exit_code: exitCode, output_lines: outputLines } = detail;
    if (exitCode === null && outputLines === null) return null;
    return (
      <div className="run-tool-detail run-tool-shell">
        {exitCode !== null && <span className={`run-tool-exit ${exitCode === 0 ? "ok" : "failed"}`}>{t("chat.toolExitCode", { code: exitCode })}</span>}
        {outputLines !== null && <span className="run-tool-count">{toolCountText("outputLines", outputLines, t)}</span>}
      </div>
    );
  }
  if (detail.kind === "search") {
    const { pattern, matches } = detail;
    if (pattern === null && matches === null) return null;
    return (
      <div className="run-tool-detail run-tool-search">
        {pattern !== null && <code className="run-tool-pattern">{pattern}</code>}
        {matches !== null && <span className="run-tool-count">{toolCountText(toolCountKind(toolName), matches, t)}</span>}
      </div>
    );
  }
  return null;
}
