// A box that draws only some of its controls (the node sheet's long list) knows its controls itself.
// The Tab trap of a dialog or sheet asks it for its first or last control whenever the focus enters it
// (from outside, or wrapping round the panel from inside it), so that Tab lands on its real first control
// and Shift+Tab on its real last one, not on whichever happen to be drawn. An overlay opened from one of
// its controls asks it, when it closes, for the control that stands for that one by then.
export type FocusEdge = "first" | "last";

export interface FocusBox {
  /** Draws (when needed) and returns the box's control at that end, or null when it has none. */
  edge(edge: FocusEdge): HTMLElement | null;
  /**
   * Called with a control of the box while it still holds the focus; returns what later draws (when
   * needed) and returns the control standing for it then, or null when none can.
   */
  keep(control: HTMLElement): () => HTMLElement | null;
}

const boxes = new WeakMap<Element, FocusBox>();

export function setFocusBox(element: Element, box: FocusBox | null): void {
  if (box) boxes.set(element, box);
  else boxes.delete(element);
}

/** The nearest such box around `element`, below `stop`. */
function boxAround(element: Element, stop: Element | null): { element: Element; box: FocusBox } | null {
  for (let at: Element | null = element; at && at !== stop; at = at.parentElement) {
    const box = boxes.get(at);
    if (box) return { element: at, box };
  }
  return null;
}

/**
 * Where the focus goes in place of `next`, the control found among those drawn, when a Tab move from
 * `from` reaches it through `edge`: `next` itself, unless `next` lies in such a box and the move enters
 * that box (it comes from outside it, or it wraps round the panel).
 */
export function enteredControl(next: HTMLElement, edge: FocusEdge, from: Element, panel: HTMLElement, wraps: boolean): HTMLElement {
  const around = boxAround(next, panel);
  if (!around || (around.element.contains(from) && !wraps)) return next;
  return around.box.edge(edge) ?? next;
}

/** For a control that opens an overlay: what finds its stand-in later, or null outside such a box. */
export function keepControl(control: HTMLElement): (() => HTMLElement | null) | null {
  return boxAround(control, null)?.box.keep(control) ?? null;
}
