// What can take the keyboard focus inside a part of the page.
export const FOCUSABLE_SELECTOR = "button, [href], input, select, textarea, [tabindex]:not([tabindex='-1'])";

/** The elements of `panel` that can take the focus now, in document order. */
export function focusableIn(panel: HTMLElement): HTMLElement[] {
  return Array.from(panel.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)).filter(
    (element) =>
      !element.matches(":disabled") &&
      element.closest("[inert]") === null &&
      // A control the styles hide (the node sheet's close button) cannot take the focus.
      (typeof element.checkVisibility !== "function" || element.checkVisibility()),
  );
}

/** Where the focus starts in a panel: its first control, else the panel itself. */
export function firstControl(panel: HTMLElement): HTMLElement {
  return focusableIn(panel)[0] ?? panel;
}

/** True while `element` is in the document and can take the focus (not disabled, not behind an overlay). */
export function canTakeFocus(element: HTMLElement): boolean {
  return element.isConnected && !element.matches(":disabled") && element.closest("[inert]") === null;
}
