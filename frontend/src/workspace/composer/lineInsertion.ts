// Text of many lines handed to the text area as typed input (an input method's commit, a dictation or
// automation tool): the engine inserts it line by line, each line costing as much as the whole text laid
// out so far, so 3,000 lines take half a minute. Inserted as one replacement instead, it takes one layout.
// A paste or a drop is inserted whole by the engine itself and keeps its own undo step.

export interface TextInsertion {
  inputType: string;
  data: string | null;
}

/** The text to insert in one step, with its line breaks as the text area keeps them; null for input that the
 * engine inserts quickly itself. */
export function multiLineInsertion({ inputType, data }: TextInsertion): string | null {
  if (inputType !== "insertText" || data === null || !/[\r\n]/.test(data)) return null;
  return data.replace(/\r\n?/g, "\n");
}

/** Replaces the selection of `box` with `text`, leaves the caret after it and reports the change as input. */
export function insertAtSelection(box: HTMLTextAreaElement, text: string): void {
  box.setRangeText(text, box.selectionStart, box.selectionEnd, "end");
  // The engine's own insertion would show the caret; a replacement leaves the view where it was.
  if (box.selectionEnd === box.value.length) box.scrollTop = box.scrollHeight;
  box.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
}
