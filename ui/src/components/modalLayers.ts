import { keepControl } from "./focusEdges";
import { firstControl } from "./focusable";
import { focusNear, focusOwner, screenControl } from "./focusGuard";

// Who owns the focus while dialogs and sheets are open. The open overlays form a stack: the newest
// one is live, everything behind it is inert, and a closing overlay gives the focus back to the
// control that opened it.
export interface ModalLayer {
  /** The overlay element; kept after it unmounts so that later layers can still trace their opener. */
  root: HTMLElement | null;
  open: boolean;
  /** From opening until the overlay unmounts: a reopening during the exit keeps its opener. */
  holding: boolean;
  opener: HTMLElement | null;
  /** The layer the opener sat in, when it sat in one. */
  openerLayer: ModalLayer | null;
  /** Finds what stands for the opener once it is gone, when it sat in a box that redraws its controls. */
  standIn: (() => HTMLElement | null) | null;
}

const mounted = new Set<ModalLayer>();
const stack: ModalLayer[] = [];
const inerted = new Set<HTMLElement>();
const listeners = new Set<() => void>();

export function createLayer(): ModalLayer {
  return { root: null, open: false, holding: false, opener: null, openerLayer: null, standIn: null };
}

export function subscribeLayers(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** True while a newer open overlay lies over this open one. */
export function isCovered(layer: ModalLayer): boolean {
  return layer.open && stack.indexOf(layer) < stack.length - 1;
}

export function attachRoot(layer: ModalLayer, root: HTMLElement | null): void {
  if (!root || root === layer.root) return;
  layer.root = root;
  mounted.add(layer);
  refresh();
}

export function openLayer(layer: ModalLayer): void {
  if (!layer.holding) {
    layer.holding = true;
    // A control that has just been disabled or taken away by the change that opens the overlay (the
    // dial of an account found blocked) still counts: the focus goes back near it.
    layer.opener = focusOwner();
    layer.openerLayer = null;
    for (const other of mounted) {
      if (other !== layer && layer.opener && other.root?.contains(layer.opener)) layer.openerLayer = other;
    }
    layer.standIn = layer.opener && keepControl(layer.opener);
  }
  layer.open = true;
  remove(layer);
  stack.push(layer);
  refresh();
}

function closeLayer(layer: ModalLayer): void {
  layer.open = false;
  remove(layer);
  refresh();
}

/**
 * The overlay closes, or is gone (its component was removed): the focus goes back as soon as the
 * overlay below has rendered itself live (it is inert while covered). The exit plays on inert, so
 * waiting for its end would leave the focus on the page body meanwhile.
 */
export function leaveLayer(layer: ModalLayer): void {
  const wasHolding = layer.holding;
  layer.holding = false;
  closeLayer(layer);
  if (!wasHolding) return;
  queueMicrotask(() => {
    if (!layer.open) giveFocusBack(layer);
  });
}

/** The overlay's exit has ended or its component was removed. */
export function releaseLayer(layer: ModalLayer): void {
  mounted.delete(layer);
  leaveLayer(layer);
}

function remove(layer: ModalLayer): void {
  const at = stack.indexOf(layer);
  if (at >= 0) stack.splice(at, 1);
}

function giveFocusBack(layer: ModalLayer): void {
  // An opener inside an overlay that has closed since (Replace inside the settings dialog) stands
  // for that overlay's own opener.
  let owner = layer;
  while (owner.openerLayer && !owner.openerLayer.open) owner = owner.openerLayer;
  const current = document.activeElement;
  if (current && current !== document.body && !layer.root?.contains(current)) return;
  const top = stack[stack.length - 1];
  const opener = owner.opener;
  if (opener?.isConnected && !opener.matches(":disabled")) {
    if (!top || top.root?.contains(opener)) opener.focus();
    return;
  }
  // The opener went away meanwhile (a list update took its row) or can no longer take the focus: what
  // stands for it now, else the start of the overlay it sat in, if that is the top one. On the screen,
  // with no overlay left: the control nearest to where it was, else (also when nothing had the focus as
  // the overlay opened: a blocked account's dialog at start-up) the screen's own.
  const held = owner.openerLayer;
  if (!held && !top) {
    if (!opener || !focusNear(opener)) screenControl()?.focus();
    return;
  }
  if (!opener || !held || held !== top) return;
  const panel = held.root?.querySelector<HTMLElement>('[role="dialog"]');
  (owner.standIn?.() ?? (panel ? firstControl(panel) : null))?.focus();
}

// Live regions (the snackbar, drawn above the overlays) keep speaking; other overlays follow their
// own covered state.
function keepsLive(element: HTMLElement): boolean {
  if (element.hasAttribute("aria-live")) return true;
  for (const layer of mounted) if (layer.root === element) return true;
  return false;
}

function refresh(): void {
  for (const element of inerted) element.removeAttribute("inert");
  inerted.clear();
  const top = stack[stack.length - 1]?.root;
  // What lies behind the overlay: the box it covers (its offset parent), not the window's title bar
  // outside that box.
  const covers = top?.offsetParent ?? document.body;
  for (let node = top; node?.parentElement && node !== covers && node !== document.body; node = node.parentElement) {
    for (const sibling of Array.from(node.parentElement.children)) {
      if (sibling === node || !(sibling instanceof HTMLElement) || sibling.hasAttribute("inert") || keepsLive(sibling)) continue;
      sibling.setAttribute("inert", "");
      inerted.add(sibling);
    }
  }
  for (const listener of listeners) listener();
}
