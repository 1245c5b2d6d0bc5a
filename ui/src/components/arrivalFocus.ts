import { useEffect, type RefObject } from "react";

/**
 * Gives the focus to a screen's main control when the screen appears and nothing holds the focus: the
 * control that had it (Continue on the key form, Reload on the error screen) went with the previous
 * screen, and the keyboard would start again from the page body, where Enter and Space reach nothing.
 */
export function useArrivalFocus(target: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) target.current?.focus();
  }, [target]);
}
