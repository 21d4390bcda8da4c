// A page's catalog with ordered loads: only the latest load applies its reply, its failure and its end.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";

export interface SequencedCatalog<C> {
  catalog: C | null;
  loading: boolean;
  /** Resolves true when this load's reply was applied; a failure goes to the page's error line. */
  load(): Promise<boolean>;
  /** Forgets the catalog shown (another project); a load in flight still applies when it is the latest. */
  forget(): void;
}

export function useSequencedCatalog<C>(read: () => Promise<C>, setError: (message: string | null) => void): SequencedCatalog<C> {
  const [catalog, setCatalog] = useState<C | null>(null);
  const [loading, setLoading] = useState(true);
  const sequence = useRef(0);
  const latest = useRef({ read, setError });
  useEffect(() => {
    latest.current = { read, setError };
  });
  // A load that ends after the page has gone changes nothing.
  useEffect(
    () => () => {
      sequence.current += 1;
    },
    [],
  );

  const load = useCallback(async () => {
    const mine = ++sequence.current;
    setLoading(true);
    latest.current.setError(null);
    try {
      const reply = await latest.current.read();
      if (mine !== sequence.current) return false;
      setCatalog(reply);
      return true;
    } catch (failure) {
      if (mine === sequence.current) latest.current.setError(errorMessage(failure));
      return false;
    } finally {
      if (mine === sequence.current) setLoading(false);
    }
  }, []);

  const forget = useCallback(() => setCatalog(null), []);
  return { catalog, loading, load, forget };
}
