// A menu's list, fetched afresh each time the menu opens and again when the project changes while it is open.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

export interface MenuList<T> {
  /** Null before the first answer, after a failure and without a project. */
  items: readonly T[] | null;
  loading: boolean;
  failed: boolean;
}

export function useMenuList<T>(open: boolean, projectId: string | null, load: (projectId: string) => Promise<readonly T[]>): MenuList<T> {
  const [items, setItems] = useState<readonly T[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  const requests = useRef(0);
  const loadRef = useRef(load);
  useLayoutEffect(() => {
    loadRef.current = load;
  });

  useEffect(() => {
    const number = ++requests.current;
    if (!open || projectId === null) {
      setLoading(false);
      if (projectId === null) setItems(null);
      return;
    }
    setLoading(true);
    setFailed(false);
    loadRef.current(projectId).then(
      (answer) => {
        if (number !== requests.current) return;
        setItems(answer);
        setLoading(false);
      },
      () => {
        if (number !== requests.current) return;
        setItems(null);
        setFailed(true);
        setLoading(false);
      },
    );
  }, [open, projectId]);

  return { items, loading, failed };
}
