import type { Dialog, Page } from "playwright-core";

/** Answers the page's next native prompt (accepting or refusing it); the returned list receives its text. */
export function answerNextDialog(page: Page, accept: boolean): string[] {
  const prompts: string[] = [];
  page.once("dialog", (dialog: Dialog) => {
    prompts.push(dialog.message());
    void (accept ? dialog.accept() : dialog.dismiss());
  });
  return prompts;
}

/**
 * Answers every native prompt of the page with `answer` (changeable at any time) and keeps the texts in
 * order, so that a test sees each question asked, and any it did not expect.
 */
export function answerDialogs(page: Page): { answer: boolean; texts: string[] } {
  const state = { answer: false, texts: [] as string[] };
  page.on("dialog", (dialog: Dialog) => {
    state.texts.push(dialog.message());
    void (state.answer ? dialog.accept() : dialog.dismiss());
  });
  return state;
}
