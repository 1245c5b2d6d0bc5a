// A key acts once per press. A held key repeats, and a control that keeps the focus through its action
// (the dial while it connects) would take the repeats that come after the action as new presses: a
// connect, then a disconnect, then a connect again; the key form's Enter would go on to press home's
// dial. Chromium and WebKitGTK (under the X server's own repeat: further key-downs, one key-up) mark the
// repeats, but the page does not rest on the flag alone: it keeps which keys are down itself, and a
// key-down of a key already down is a repeat whatever its flag says. The repeats of the keys that press
// controls (Enter, Space, Escape) reach nothing.
//
// Nor is the flag always right: WebKitGTK marks every key-down of a key as a repeat until it has seen the
// key's release, and a release made while another window has the focus (Return on Close hides the window
// on its key-down) never reaches it. So once the window has lost the focus, the page no longer knows which
// keys are down, and the first key-down of each key after that is a press, marked or not.

const PRESSING = new Set(["Enter", " ", "Escape"]);

const down = new Set<string>();
// The keys seen to go down since the window last lost the focus; null while it never has. A page that has
// just loaded lost nothing: a marked key-down there is a key held from before the load (Enter held on the
// error screen's Reload) and must not press what the new page shows.
let seenSinceBlur: Set<string> | null = null;
const repeats = new WeakSet<Event>();

// The physical key: Enter and the keypad's Enter are two keys, and a key keeps its code whatever the
// modifiers make of its value.
const keyOf = (event: KeyboardEvent) => event.code || event.key;

// Space held in a text field types spaces.
const typesSpace = (event: KeyboardEvent) =>
  event.key === " " && event.target instanceof HTMLElement && (event.target.tagName === "INPUT" || event.target.tagName === "TEXTAREA" || event.target.isContentEditable);

/** True for a key-down of a key that was already down: a control that acts on other keys ignores it. */
export function isKeyRepeat(event: KeyboardEvent): boolean {
  return repeats.has(event);
}

/**
 * Starts tracking the keys; returns the function that stops it. Installed before the application's own
 * listeners, so that a dropped repeat reaches none of them.
 */
export function installKeyPresses(target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    const key = keyOf(event);
    const lostTrack = seenSinceBlur !== null && !seenSinceBlur.has(key);
    seenSinceBlur?.add(key);
    if (!down.has(key) && (!event.repeat || lostTrack)) {
      down.add(key);
      return;
    }
    repeats.add(event);
    if (!PRESSING.has(event.key) || typesSpace(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  const onKeyUp = (event: KeyboardEvent) => {
    down.delete(keyOf(event));
  };
  // A key released while another window had the focus sends its key-up there.
  const forget = () => {
    down.clear();
    seenSinceBlur = new Set();
  };
  target.addEventListener("keydown", onKeyDown, true);
  target.addEventListener("keyup", onKeyUp, true);
  target.addEventListener("blur", forget);
  return () => {
    target.removeEventListener("keydown", onKeyDown, true);
    target.removeEventListener("keyup", onKeyUp, true);
    target.removeEventListener("blur", forget);
    down.clear();
    seenSinceBlur = null;
  };
}
