// Window drag regions of the page, live from its first paint (the entry installs them before the
// application has loaded).
import { currentWindow } from "../bridge/host";

/** Attribute that marks a window drag region. */
export const DRAG_REGION_ATTRIBUTE = "data-wexo-drag-region";

/**
 * Drag regions in the shell: a primary-button press on an element marked with the drag-region
 * attribute (outside any button) asks the host to start a window move; a double-click asks for the
 * maximize toggle (which the non-maximizable window ignores). Returns a remover.
 */
export function installDragRegions(doc: Document = document): () => void {
  const inRegion = (target: EventTarget | null) => {
    if (!(target instanceof Element)) return false;
    if (target.closest("button, input, select, textarea, a, [role='button']")) return false;
    return target.closest(`[${DRAG_REGION_ATTRIBUTE}]`) !== null;
  };
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || !inRegion(event.target)) return;
    if (event.detail === 2) {
      currentWindow.toggleMaximize().catch(() => undefined);
      return;
    }
    currentWindow.startDragging().catch(() => undefined);
  };
  doc.addEventListener("mousedown", onMouseDown);
  return () => doc.removeEventListener("mousedown", onMouseDown);
}
