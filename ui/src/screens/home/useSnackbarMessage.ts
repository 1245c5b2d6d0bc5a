import { useEffect, useState } from "react";

export const SNACKBAR_SHOW_MS = 2600;

/**
 * The home screen's snackbar text. Each new text is shown for 2600 ms; setting the text that is
 * already shown does not restart the count (the state does not change, so the effect stays).
 */
export function useSnackbarMessage(): [string | null, (message: string) => void] {
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    if (message === null) return undefined;
    const timer = setTimeout(() => setMessage(null), SNACKBAR_SHOW_MS);
    return () => clearTimeout(timer);
  }, [message]);
  return [message, setMessage];
}
