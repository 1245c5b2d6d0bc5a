import { useEffect, type RefObject } from "react";
import { setMainControl } from "./focusGuard";

/**
 * Gives the focus to a screen's main control when the screen appears and nothing holds the focus: the
 * control that had it (Continue on the key form, Reload on the error screen) went with the previous
 * screen, and the keyboard would start again from the page body, where Enter and Space reach nothing.
 * The control stays the screen's main one: the focus goes there when it has nowhere else to go (the
 * core-download overlay ending over a screen that came while it showed).
 */
export function useArrivalFocus(target: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) target.current?.focus();
    return setMainControl(target);
  }, [target]);
}
