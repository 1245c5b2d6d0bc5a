// Scroll bars are hidden everywhere, so a box that scrolls shows where it goes on: on a box of class
// `ui-scroll-cue` the styles draw a fade at each edge past which it holds more, which this marks
// with `is-more-above` and `is-more-below`. A fade is as tall as the content really hidden past its
// edge (the box's own padding is not content), up to its full height, so a box that hides a few pixels
// does not wash out the control at its end; a control that takes the focus from the keyboard is
// scrolled clear of the fades.

/** The full height of a fade, as the styles draw it. */
export const CUE_HEIGHT = 40;
const CUE_LEAST = 10;

const visibleFocus = (element: Element) => {
  try {
    return element.matches(":focus-visible");
  } catch {
    // An engine that does not know the selector.
    return true;
  }
};

/**
 * The height of the box's visible part, and where an element lies from its top edge, in the box's own
 * pixels: a dialog that pops in is scaled for a moment, and its boxes on screen with it.
 */
function boxView(box: HTMLElement) {
  const rect = box.getBoundingClientRect();
  const scale = box.offsetHeight > 0 && rect.height > 0 ? rect.height / box.offsetHeight : 1;
  const origin = rect.top + box.clientTop * scale;
  const place = (element: Element) => {
    const at = element.getBoundingClientRect();
    return { top: (at.top - origin) / scale, bottom: (at.bottom - origin) / scale };
  };
  return { view: box.clientHeight, place };
}

/** Ref callback for a scrolling box of class `ui-scroll-cue`; returns the cleanup. */
export function scrollCue(box: HTMLElement | null): (() => void) | undefined {
  if (!box) return undefined;
  const update = () => {
    const style = getComputedStyle(box);
    const above = box.scrollTop - (parseFloat(style.paddingTop) || 0);
    const below = box.scrollHeight - box.clientHeight - box.scrollTop - (parseFloat(style.paddingBottom) || 0);
    // Nor does a fade reach over a row that is shown whole: it ends where the nearest such row begins.
    const { view, place } = boxView(box);
    let roomAbove = CUE_HEIGHT;
    let roomBelow = CUE_HEIGHT;
    for (const row of Array.from(box.children)) {
      const { top, bottom } = place(row);
      if (bottom - top === 0 || top < -0.5 || bottom > view + 0.5) continue;
      roomAbove = Math.min(roomAbove, top);
      roomBelow = Math.min(roomBelow, view - bottom);
    }
    // Never so low that it no longer shows while something is hidden: the least covers a row's padding.
    const height = (hidden: number, room: number) => `${Math.round(Math.max(0, Math.min(hidden, Math.max(CUE_LEAST, room))))}px`;
    box.classList.toggle("is-more-above", above > 1);
    box.classList.toggle("is-more-below", below > 1);
    box.style.setProperty("--cue-above", height(above, roomAbove));
    box.style.setProperty("--cue-below", height(below, roomBelow));
  };
  // A mouse click does not scroll: the press would land elsewhere than it started.
  const onFocus = (event: FocusEvent) => {
    const control = event.target;
    if (!(control instanceof Element) || control === box || !visibleFocus(control)) return;
    const { view, place } = boxView(box);
    const { top, bottom } = place(control);
    // Where the box cannot scroll that far it has reached its end, and the fade there is gone.
    if (top < CUE_HEIGHT) box.scrollTop -= CUE_HEIGHT - top;
    else if (bottom > view - CUE_HEIGHT) box.scrollTop += Math.min(bottom - (view - CUE_HEIGHT), top - CUE_HEIGHT);
  };
  box.addEventListener("scroll", update, { passive: true });
  box.addEventListener("focusin", onFocus);
  // The box and its rows change size with the window and the language.
  const observer = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
  observer?.observe(box);
  for (const child of Array.from(box.children)) observer?.observe(child);
  update();
  return () => {
    box.removeEventListener("scroll", update);
    box.removeEventListener("focusin", onFocus);
    observer?.disconnect();
  };
}
