import { useCallback, useMemo, useRef, useState } from "react";

export interface BusyFlag {
  busy: boolean;
  /** Reads the flag synchronously: two quick clicks land before the re-render that shows it. */
  isBusy: () => boolean;
  setBusy: (value: boolean) => void;
}

/** A busy flag that both renders and guards an action against re-entry. */
export function useBusy(): BusyFlag {
  const [busy, setState] = useState(false);
  const ref = useRef(false);
  const isBusy = useCallback(() => ref.current, []);
  const setBusy = useCallback((value: boolean) => {
    ref.current = value;
    setState(value);
  }, []);
  return useMemo(() => ({ busy, isBusy, setBusy }), [busy, isBusy, setBusy]);
}
