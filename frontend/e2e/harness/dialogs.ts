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
