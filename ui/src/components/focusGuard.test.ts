import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { controlNear, follows, installFocusGuard, placeOf, setMainControl } from "./focusGuard";

// A screen with a dial, a radio group (only the checked option is a Tab stop), a card and a button in a box.
const SCREEN = `
  <main>
    <button id="dial">dial</button>
    <div id="modes"><button id="split" tabindex="0">split</button><button id="smart" tabindex="-1">smart</button></div>
    <button id="card">card</button>
    <div id="box"><button id="upgrade">upgrade</button></div>
  </main>`;

const byId = (id: string) => document.getElementById(id) as HTMLElement;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  document.body.innerHTML = SCREEN;
});

describe("controlNear", () => {
  it.each([
    ["after a disabled control, the next Tab stop (an unchecked radio is none)", "dial", ["dial"], "split"],
    ["the last control disabled: the one before it", "upgrade", ["upgrade"], "card"],
    ["nothing else enabled: the layer's first control", "card", ["card", "split", "upgrade", "dial"], "smart"],
  ])("%s", (_, lostId, disabled, expected) => {
    for (const id of disabled) byId(id).setAttribute("disabled", "");
    const lost = byId(lostId);
    const place = placeOf(lost, []);
    expect(place).not.toBeNull();
    expect(controlNear(place!, document.querySelector("main")!).id).toBe(expected);
  });

  it("falls back to the screen's main control before the first control", () => {
    for (const id of ["card", "split", "upgrade"]) byId(id).setAttribute("disabled", "");
    const stop = setMainControl({ current: byId("dial") });
    byId("card").remove();
    expect(controlNear({ parent: document.querySelector("main")!, next: null }, document.querySelector("main")!).id).toBe("dial");
    stop();
  });
});

describe("placeOf", () => {
  it("finds where a removed control was from the removal record, even when its neighbours went too", async () => {
    const cases: Array<[string, () => void, (place: { parent: Node; next: Node | null }) => void]> = [
      ["upgrade", () => byId("box").remove(), (place) => expect(place.parent).toBe(document.querySelector("main"))],
      [
        "split",
        () => byId("modes").replaceChildren(Object.assign(document.createElement("span"), { id: "new" })),
        (place) => expect(place.next).toBe(byId("new")),
      ],
    ];
    for (const [watchedId, change, expectPlace] of cases) {
      document.body.innerHTML = SCREEN;
      const watched = byId(watchedId);
      const records: MutationRecord[] = [];
      const observer = new MutationObserver((list) => records.push(...list));
      observer.observe(document.body, { subtree: true, childList: true });
      change();
      await settle();
      observer.disconnect();
      const place = placeOf(watched, records);
      expect(place).not.toBeNull();
      expectPlace(place!);
    }
  });

  it("orders controls against a place", () => {
    const place = placeOf(byId("split"), [])!;
    expect([follows(byId("smart"), place), follows(byId("card"), place), follows(byId("dial"), place)]).toEqual([true, true, false]);
  });
});

describe("installFocusGuard", () => {
  let stop: () => void;
  beforeEach(() => {
    stop = installFocusGuard();
  });
  afterEach(() => stop());

  it.each([
    ["disabled", (e: HTMLElement) => e.setAttribute("disabled", ""), "split"],
    ["removed", (e: HTMLElement) => e.remove(), "split"],
  ])("hands the focus on when the focused control is %s", async (_, change, expected) => {
    byId("dial").focus();
    change(byId("dial"));
    await settle();
    expect(document.activeElement?.id).toBe(expected);
  });

  it("leaves the focus on the body after a deliberate blur", async () => {
    byId("card").focus();
    byId("card").blur();
    await settle();
    byId("card").setAttribute("disabled", "");
    await settle();
    expect(document.activeElement).toBe(document.body);
  });

  it("does nothing for a control behind an overlay", async () => {
    byId("dial").focus();
    document.querySelector("main")!.setAttribute("inert", "");
    byId("dial").remove();
    await settle();
    expect(document.activeElement).toBe(document.body);
  });
});
