import { useEffect, type RefObject } from "react";
import { screenControl, setMainControl } from "./focusGuard";

/**
 * Gives the focus to a screen's main control when the screen appears and nothing holds the focus: the
 * control that had it (Continue on the key form, Reload on the error screen) went with the previous
 * screen, and the keyboard would start again from the page body, where Enter and Space reach nothing.
 * A main control that cannot take the focus (the dial of a blocked account) gives it to the screen's
 * first control. The control stays the screen's main one: the focus goes there when it has nowhere else
 * to go (the core-download overlay ending over a screen that came while it showed).
 */
export function useArrivalFocus(target: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const stop = setMainControl(target);
    const active = document.activeElement;
    if (active === null || active === document.body) screenControl()?.focus();
    return stop;
  }, [target]);
}
