import { useLayoutEffect, useRef, type RefObject } from "react";

/** A ref that holds the value of the newest render, for work that outlives the render that began it. */
export function useLatest<T>(value: T): RefObject<T> {
  const latest = useRef(value);
  useLayoutEffect(() => {
    latest.current = value;
  });
  return latest;
}
