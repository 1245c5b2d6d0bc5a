import { useEffect, useState } from "react";

export const SNACKBAR_SHOW_MS = 2600;

/**
 * The key of the home screen's snackbar message. Each new message is shown for 2600 ms; setting
 * the one already shown does not restart the count (the state does not change, so the effect
 * stays). Keys rather than texts: a notice given just before a language switch is shown in the
 * new language once its table has loaded.
 */
export function useSnackbarMessage(): [string | null, (messageKey: string) => void] {
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    if (message === null) return undefined;
    const timer = setTimeout(() => setMessage(null), SNACKBAR_SHOW_MS);
    return () => clearTimeout(timer);
  }, [message]);
  return [message, setMessage];
}
