// The editor text of the selected skill or agent: emptied on every new selection and savable only once the
// selection's own text has arrived, so no text is ever saved into a definition it was not read from. The text
// as read (or as last saved) tells whether the editor holds unsaved edits.
import { useCallback, useRef, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";

export interface DefinitionText {
  content: string;
  setContent(text: string): void;
  /** The text of the current selection has been applied: saving may write it back. */
  loaded: boolean;
  /** The editor differs from the text as read or as last saved. */
  dirty: boolean;
  /** Taken when a save starts: records the saved text as stored, unless the selection changed meanwhile. */
  savedAs(): (text: string) => void;
  /** Empties the editor and reads the text; a reply for an older selection is dropped. */
  load(read: () => Promise<{ content: string }>, onError: (message: string) => void): void;
  /** Empties the editor and drops any read in flight (no selection, or another project). */
  clear(): void;
}

export function useDefinitionText(): DefinitionText {
  const [content, setContent] = useState("");
  const [loaded, setLoaded] = useState(false);
  const [stored, setStored] = useState("");
  const generation = useRef(0);

  const clear = useCallback(() => {
    generation.current += 1;
    setContent("");
    setStored("");
    setLoaded(false);
  }, []);

  const load = useCallback(
    (read: () => Promise<{ content: string }>, onError: (message: string) => void) => {
      clear();
      const mine = generation.current;
      read().then(
        (reply) => {
          if (mine !== generation.current) return;
          setContent(reply.content);
          setStored(reply.content);
          setLoaded(true);
        },
        (failure: unknown) => {
          if (mine === generation.current) onError(errorMessage(failure));
        },
      );
    },
    [clear],
  );

  const savedAs = useCallback(() => {
    const mine = generation.current;
    return (text: string) => {
      if (mine === generation.current) setStored(text);
    };
  }, []);

  return { content, setContent, loaded, dirty: loaded && content !== stored, savedAs, load, clear };
}
