// Transient message line.
import { useEffect, useRef, useState } from "react";

export const SNACKBAR_EXIT_MS = 200;

export function Snackbar({ message }: { message: string | null | undefined }) {
  const [shown, setShown] = useState<string | null>(typeof message === "string" ? message : null);
  const [mounted, setMounted] = useState(typeof message === "string");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (typeof message === "string") {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      setShown(message);
      setMounted(true);
      return;
    }
    timer.current = setTimeout(() => {
      timer.current = null;
      setMounted(false);
    }, SNACKBAR_EXIT_MS);
  }, [message]);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  if (!mounted || shown === null) return null;
  const open = typeof message === "string";
  return (
    <div className="snackbar" data-state={open ? "open" : "closed"} role="status" aria-live="polite">
      {open ? message : shown}
    </div>
  );
}
