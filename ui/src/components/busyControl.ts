import type { SyntheticEvent } from "react";

const drop = (event: SyntheticEvent) => {
  event.preventDefault();
  event.stopPropagation();
};

/**
 * The attributes of a control that takes no press while its action runs. It is marked aria-disabled
 * rather than disabled: a disabled control loses the focus to the page body, so the keyboard would lose its
 * place and the next Enter (a disconnect after a connect, say) would reach nothing. It stays focusable and
 * in the tab order, screen readers call it unavailable, and its clicks (Enter and Space on a button make
 * one) are dropped before its own handler, so the action cannot start twice. A control that opens or
 * moves on other keys checks its busy flag in those handlers itself.
 */
export function busyControl(busy: boolean) {
  return busy ? { "aria-disabled": true as const, onClickCapture: drop } : {};
}
