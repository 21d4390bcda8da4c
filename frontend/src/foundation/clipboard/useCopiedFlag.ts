// Copying a text to the clipboard and showing "copied" for a moment afterwards.
import { useCallback, useEffect, useRef, useState } from "react";

export const copiedFlagMs = 2000;

/** `copy` writes the text; on success `copied` holds for two seconds, and a failure changes nothing. */
export function useCopiedFlag(): { copied: boolean; copy(text: string): Promise<void> } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = useCallback(async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => setCopied(false), copiedFlagMs);
  }, []);
  return { copied, copy };
}
