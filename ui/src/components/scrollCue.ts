// Scroll bars are hidden everywhere, so a box that scrolls shows where it goes on: on a box of class
// `ui-scroll-cue` the styles draw a fade at each edge past which it holds more, which this marks
// with `is-more-above` and `is-more-below`.

/** Ref callback for a scrolling box of class `ui-scroll-cue`; returns the cleanup. */
export function scrollCue(box: HTMLElement | null): (() => void) | undefined {
  if (!box) return undefined;
  const update = () => {
    const hidden = box.scrollHeight - box.clientHeight;
    box.classList.toggle("is-more-above", hidden > 1 && box.scrollTop > 1);
    box.classList.toggle("is-more-below", hidden > 1 && box.scrollTop < hidden - 1);
  };
  box.addEventListener("scroll", update, { passive: true });
  // The box and its rows change size with the window and the language.
  const observer = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
  observer?.observe(box);
  for (const child of Array.from(box.children)) observer?.observe(child);
  update();
  return () => {
    box.removeEventListener("scroll", update);
    observer?.disconnect();
  };
}
