import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installKeyPresses, isKeyRepeat } from "./keyPresses";

// What reaches a listener of the page for each key-down of a sequence: "acts" when it arrives unmarked,
// "repeat" when it arrives marked as a repeat, "-" when it is dropped.
function run(target: HTMLElement, steps: Array<[type: "keydown" | "keyup" | "blur", key?: string, repeat?: boolean]>): string[] {
  const seen: string[] = [];
  const listener = (event: KeyboardEvent) => seen.push(isKeyRepeat(event) ? "repeat" : "acts");
  document.addEventListener("keydown", listener);
  for (const [type, key = "", repeat = false] of steps) {
    if (type === "blur") {
      window.dispatchEvent(new Event("blur"));
      continue;
    }
    const before = seen.length;
    target.dispatchEvent(new KeyboardEvent(type, { key, code: key === " " ? "Space" : key, repeat, bubbles: true, cancelable: true }));
    if (type === "keydown" && seen.length === before) seen.push("-");
  }
  document.removeEventListener("keydown", listener);
  return seen;
}

describe("installKeyPresses", () => {
  let stop: () => void;
  let button: HTMLButtonElement;
  let field: HTMLInputElement;
  beforeEach(() => {
    stop = installKeyPresses();
    document.body.innerHTML = "<button>b</button><input>";
    button = document.querySelector("button")!;
    field = document.querySelector("input")!;
  });
  afterEach(() => stop());

  it.each([
    ["Enter's repeats, marked or not, are dropped until the key-up", () => button, [["keydown", "Enter"], ["keydown", "Enter", true], ["keydown", "Enter"], ["keyup", "Enter"], ["keydown", "Enter"]], ["acts", "-", "-", "acts"]],
    // WebKitGTK marks a key's key-downs as repeats until it sees the key-up, which went to the other window.
    ["a key-up missed while the window was elsewhere does not hold the next press back", () => button, [["keydown", "Escape"], ["blur"], ["keydown", "Escape", true], ["keydown", "Escape", true], ["keyup", "Escape"], ["keydown", "Escape"]], ["acts", "acts", "-", "acts"]],
    ["after a blur each key's first key-down is a press, whatever went down before it", () => button, [["keydown", "Enter"], ["keydown", " "], ["blur"], ["keydown", " ", true], ["keyup", " "], ["keydown", "Enter", true], ["keydown", "Enter", true]], ["acts", "acts", "acts", "acts", "-"]],
    ["a key held from before the page loaded presses nothing", () => button, [["keydown", "Enter", true], ["keydown", "Enter", true], ["keyup", "Enter"], ["keydown", "Enter"]], ["-", "-", "acts"]],
    ["another key between repeats is a press of its own", () => button, [["keydown", "Enter"], ["keydown", " "], ["keydown", "Enter"]], ["acts", "acts", "-"]],
    ["Space held in a text field goes on typing", () => field, [["keydown", " "], ["keydown", " "]], ["acts", "repeat"]],
    ["an arrow's repeats go on moving, marked for the controls that act on arrows", () => button, [["keydown", "ArrowRight"], ["keydown", "ArrowRight"]], ["acts", "repeat"]],
  ] as const)("%s", (_, target, steps, expected) => {
    expect(run(target(), steps as never)).toEqual(expected);
  });
});
