// A box that draws only some of its controls (the node sheet's long list) knows its first and last
// control itself. The Tab trap of a dialog or sheet asks it whenever the focus enters it from outside,
// so that Tab lands on its real first control and Shift+Tab (or the wrap) on its real last one, not
// on whichever happen to be drawn.
export type FocusEdge = "first" | "last";

/** Draws (when needed) and returns the box's control at that end, or null when it has none. */
export type EdgeControl = (edge: FocusEdge) => HTMLElement | null;

const boxes = new WeakMap<Element, EdgeControl>();

export function setEdgeControl(box: Element, control: EdgeControl | null): void {
  if (control) boxes.set(box, control);
  else boxes.delete(box);
}

/**
 * Where the focus goes in place of `next`, the control found among those drawn, when it comes from
 * `from` through `edge`: `next` itself, unless `next` lies in such a box and `from` does not.
 */
export function enteredControl(next: HTMLElement, edge: FocusEdge, from: Element, panel: HTMLElement): HTMLElement {
  for (let at: Element | null = next; at && at !== panel; at = at.parentElement) {
    const control = boxes.get(at);
    if (control) return at.contains(from) ? next : (control(edge) ?? next);
  }
  return next;
}
