// What a tool row shows of its detail: the path, a short meta text and the lines of its result.
import type { RowParts, ToolDetail, Translate } from "./timelineTypes";

const noParts: RowParts = { path: null, meta: "", truncated: false, lines: [] };

export function toolRowParts(detail: ToolDetail, t: Translate): RowParts {
  switch (detail.kind) {
    case "shell":
    case "search":
      return noParts;
    case "read":
      return {
        path: detail.path,
        meta: detail.lines !== undefined ? t("chat.toolLineCount", { lines: detail.lines }) : "",
        truncated: detail.truncated,
        lines: (detail.preview ?? []).map((line) => ({ sign: " ", line })),
      };
    case "write":
      return {
        path: detail.path,
        // A writer that does not count its lines leaves the count at 0; the lines it sent still tell.
        meta: `+${detail.added_lines !== 0 ? detail.added_lines : detail.added.length}`,
        truncated: detail.truncated,
        lines: detail.added.map((line) => ({ sign: "+", line })),
      };
    case "edit":
      return {
        path: detail.path,
        meta: `-${detail.removed.length} +${detail.added.length}`,
        truncated: detail.truncated,
        lines: [...detail.removed.map((line) => ({ sign: "-" as const, line })), ...detail.added.map((line) => ({ sign: "+" as const, line }))],
      };
  }
}

export function formatToolDuration(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)}ms` : `${(ms / 1000).toFixed(1)}s`;
}

/** `toolRowParts` that answers the same object for the same detail, so rows whose detail is unchanged stay drawn. */
export function cachedRowParts(t: Translate): (detail: ToolDetail | null) => RowParts | null {
  const cache = new WeakMap<ToolDetail, RowParts>();
  return (detail) => {
    if (detail === null) return null;
    let parts = cache.get(detail);
    if (!parts) cache.set(detail, (parts = toolRowParts(detail, t)));
    return parts;
  };
}
