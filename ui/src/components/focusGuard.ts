import type { RefObject } from "react";
import { enteredControl, keepControl } from "./focusEdges";
import { canTakeFocus, firstControl, focusableIn } from "./focusable";

// The keyboard must never lose its place. When the control holding the focus becomes disabled or leaves
// the document (a state change, a list update), the focus goes to the nearest control after it in the
// same layer (the open dialog or sheet, else the screen), else before it, else to the layer's main
// control. Engines differ in whether and when they report such a loss as a blur, so a mutation
// observer looks for it; it watches only while a control holds the focus, and its callback costs
// nothing more than two checks while that control is still in place (a scrolling list adds and removes
// rows all the time).

/** A position between nodes: before `next` inside `parent`, at its end when `next` is null. */
export interface Place {
  parent: Node;
  next: Node | null;
}

const FOLLOWING = 4; // Node.DOCUMENT_POSITION_FOLLOWING, without needing a DOM at load time.
const LAYER = '[role="dialog"], main';

/** True when `control` comes after `place` in document order. */
export function follows(control: Node, { parent, next }: Place): boolean {
  if (next) return next === control || (next.compareDocumentPosition(control) & FOLLOWING) !== 0;
  return !parent.contains(control) && (parent.compareDocumentPosition(control) & FOLLOWING) !== 0;
}

/** Where `control` sits, or sat: its removal among `records` tells where it was taken out. */
export function placeOf(control: Node, records: readonly MutationRecord[]): Place | null {
  if (control.isConnected) return control.parentNode && { parent: control.parentNode, next: control.nextSibling };
  for (const record of records) {
    for (const removed of Array.from(record.removedNodes)) {
      if (!removed.contains(control)) continue;
      const { target, nextSibling, previousSibling } = record;
      if (!target.isConnected) return null;
      if (nextSibling?.parentNode === target) return { parent: target, next: nextSibling };
      if (previousSibling?.parentNode === target) return { parent: target, next: previousSibling.nextSibling };
      // Its neighbours went too: whatever the parent holds now took its place.
      return { parent: target, next: target.firstChild };
    }
  }
  return null;
}

/** The live layer around a place (the open dialog or sheet, else the screen); null behind an overlay. */
function layerAt(node: Node): HTMLElement | null {
  const element = node instanceof Element ? node : node.parentElement;
  if (!element || element.closest("[inert]") !== null) return null;
  return element.closest<HTMLElement>(LAYER);
}

let mainControl: RefObject<HTMLElement | null> | null = null;

/** The screen names its main control (the dial, Reload): the last resort when the focus has nowhere to go. */
export function setMainControl(control: RefObject<HTMLElement | null>): () => void {
  mainControl = control;
  return () => {
    if (mainControl === control) mainControl = null;
  };
}

/**
 * Where the focus goes on the screen when it has nowhere else: the screen's main control, else, when that
 * cannot take it (the dial of a blocked account), the screen's first control that can. None behind an
 * overlay.
 */
export function screenControl(): HTMLElement | null {
  const control = mainControl?.current ?? null;
  if (!control) return null;
  if (canTakeFocus(control)) return control;
  const screen = control.closest<HTMLElement>("main");
  return (screen && focusableIn(screen).find((element) => element.tabIndex >= 0)) ?? null;
}

/** The layer's own main control: the screen's registered one, else the layer's first control, else the layer. */
function layerControl(layer: HTMLElement): HTMLElement {
  const main = screenControl();
  return main && layer.contains(main) ? main : firstControl(layer);
}

/** The control of `layer` that takes the focus in place of one lost at `place`. */
export function controlNear(place: Place, layer: HTMLElement): HTMLElement {
  // Tab's stops only: a radio group's unchecked options and script-only targets are not places to land.
  const controls = focusableIn(layer).filter((control) => control.tabIndex >= 0);
  const after = controls.findIndex((control) => follows(control, place));
  const next = after >= 0 ? controls[after] : controls.at(-1);
  if (!next) return layerControl(layer);
  // Entering a box that draws only some of its controls lands on its real first (or last) one.
  const from = place.parent instanceof Element ? place.parent : layer;
  return enteredControl(next, after >= 0 ? "first" : "last", from, layer, false);
}

/**
 * Gives the focus to the control standing in for `lost` in its layer, if that layer is the live one:
 * its stand-in in a box that redraws its controls, else the nearest control at its place.
 */
function handOn(lost: HTMLElement, place: Place): HTMLElement | null {
  const layer = layerAt(place.parent);
  if (!layer) return null;
  const standIn = lost.isConnected ? keepControl(lost)?.() : null;
  const target = standIn && canTakeFocus(standIn) ? standIn : controlNear(place, layer);
  target.focus();
  return target;
}

/**
 * For a control that something hands the focus back to (an overlay's opener): focuses it, or, when it
 * is disabled now, the nearest control at its place in its layer. False when neither could be done.
 */
export function focusNear(control: HTMLElement): boolean {
  if (canTakeFocus(control)) {
    control.focus();
    return true;
  }
  const place = control.isConnected ? placeOf(control, []) : null;
  return place !== null && handOn(control, place) !== null;
}

// The control that last took the focus, while it may still lose it to a state change.
let watched: HTMLElement | null = null;
let observer: MutationObserver | null = null;

const onBody = () => document.activeElement === null || document.activeElement === document.body;

/**
 * What holds the focus: the focused element, else a control that has just lost it to a state change
 * and has not been replaced yet (an overlay opening at that moment takes it as its opener).
 */
export function focusOwner(): HTMLElement | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) return active;
  return watched;
}

function watch(element: HTMLElement | null): void {
  watched = element;
  if (element === null) observer?.disconnect();
  else observer?.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled"] });
}

function check(records: MutationRecord[]): void {
  const lost = watched;
  if (lost === null || (lost.isConnected && !lost.matches(":disabled"))) return;
  // Some engines keep a control that became disabled as the active element for a while.
  if (!onBody() && document.activeElement !== lost) return;
  const place = placeOf(lost, records);
  watch(null);
  if (place) handOn(lost, place);
}

/** Starts watching the focus; returns the function that stops it. */
export function installFocusGuard(): () => void {
  observer = new MutationObserver(check);
  const onFocusIn = (event: FocusEvent) => {
    if (event.target instanceof HTMLElement && event.target !== document.body) watch(event.target);
  };
  // A control that is still there and enabled once the change is done lost the focus on purpose (a
  // click on the page background leaves it on the body). Some engines report a removal as a blur while
  // the control is still in the document, hence the look a moment later, before the observer's. The
  // window losing the focus keeps the control the active element.
  const onFocusOut = (event: FocusEvent) => {
    const blurred = watched;
    if (blurred === null || event.target !== blurred) return;
    queueMicrotask(() => {
      if (watched === blurred && blurred.isConnected && !blurred.matches(":disabled") && document.activeElement !== blurred) watch(null);
    });
  };
  document.addEventListener("focusin", onFocusIn, true);
  document.addEventListener("focusout", onFocusOut, true);
  if (document.activeElement instanceof HTMLElement && document.activeElement !== document.body) watch(document.activeElement);
  return () => {
    document.removeEventListener("focusin", onFocusIn, true);
    document.removeEventListener("focusout", onFocusOut, true);
    watch(null);
    observer = null;
  };
}
