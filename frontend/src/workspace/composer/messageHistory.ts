// Recalling earlier messages with the arrow keys, as a shell recalls commands.

/** Where browsing stands: the recalled entry and the draft that was in the box when browsing began. */
export interface HistoryCursor {
  index: number;
  keptDraft: string;
}

export interface HistoryKey {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export interface HistoryCaret {
  value: string;
  selectionStart: number;
  selectionEnd: number;
}

export interface HistoryStep {
  draft: string;
  cursor: HistoryCursor | null;
}

/**
 * The draft and cursor after an arrow key, or null when the key is not one for browsing; the caller then
 * prevents the default and puts the caret at the end in the next frame.
 */
export function navigateMessageHistory(
  event: HistoryKey,
  box: HistoryCaret,
  history: readonly string[],
  cursor: HistoryCursor | null,
): HistoryStep | null {
  if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return null;
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return null;
  if (history.length === 0 || box.selectionStart !== box.selectionEnd) return null;
  if (event.key === "ArrowUp") {
    if (box.selectionStart !== 0) return null;
    const index = cursor === null ? 0 : Math.min(cursor.index + 1, history.length - 1);
    return { draft: history[index]!, cursor: { index, keptDraft: cursor?.keptDraft ?? box.value } };
  }
  if (box.selectionStart !== box.value.length || cursor === null) return null;
  const index = cursor.index - 1;
  if (index < 0) return { draft: cursor.keptDraft, cursor: null };
  return { draft: history[index]!, cursor: { index, keptDraft: cursor.keptDraft } };
}
