import { useCallback, useEffect, useRef } from "react";

/**
 * A screen's own scheduler: every timer removes itself when it fires, and whatever is still
 * pending when the screen unmounts is cleared, so no callback runs against a dead screen.
 */
export function useTimers(): (fn: () => void, ms: number) => void {
  const pending = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const timers = pending.current;
    return () => {
      timers.forEach((handle) => clearTimeout(handle));
      timers.clear();
    };
  }, []);

  return useCallback((fn: () => void, ms: number) => {
    const handle = setTimeout(() => {
      pending.current.delete(handle);
      fn();
    }, ms);
    pending.current.add(handle);
  }, []);
}
