// Leaving the page drops what only the page holds: while texts are unsaved, a reload of the page's own asks
// first, and so does every other way the page unloads (the window's close button among them).
import { useCallback, useEffect, useRef } from "react";

export interface PageLeaveTexts {
  /** The native confirmation before a reload of the page's own. */
  reload: string;
  /** What the engine's question shows when the page would unload otherwise. */
  unload: string;
}

/** Registers the unload question while `unsaved`; answers the rail's reload, which asks with the native confirmation
 * while `unsaved` and then reloads without asking again. */
export function usePageLeaveGuard(unsaved: boolean, texts: PageLeaveTexts): () => void {
  const agreed = useRef(false);
  const { reload: reloadQuestion, unload: unloadQuestion } = texts;
  useEffect(() => {
    if (!unsaved) return;
    const ask = (event: BeforeUnloadEvent) => {
      if (agreed.current) return;
      event.preventDefault();
      // Engines that ask only for a returned text show this one where they show any.
      event.returnValue = unloadQuestion;
    };
    window.addEventListener("beforeunload", ask);
    return () => window.removeEventListener("beforeunload", ask);
  }, [unsaved, unloadQuestion]);
  return useCallback(() => {
    if (unsaved && !window.confirm(reloadQuestion)) return;
    agreed.current = true;
    window.location.reload();
  }, [unsaved, reloadQuestion]);
}
