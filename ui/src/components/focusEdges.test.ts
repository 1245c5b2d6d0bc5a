import { afterEach, describe, expect, it } from "vitest";
import { enteredControl, keepControl, setFocusBox, type FocusEdge } from "./focusEdges";

// A panel holding a button, a box that draws rows 3 to 5 of its rows 0 to 9, and another button.
function panelWithBox() {
  const make = (tag: string, id: string) => Object.assign(document.createElement(tag), { id });
  const panel = make("section", "panel");
  const box = make("div", "box");
  const drawn = ["r3", "r4", "r5"].map((id) => make("button", id));
  box.append(...drawn);
  panel.append(make("button", "before"), box, make("button", "after"));
  document.body.append(panel);
  const ends: Record<FocusEdge, HTMLElement> = { first: make("button", "r0"), last: make("button", "r9") };
  const standIn = make("button", "stand-in");
  setFocusBox(box, { edge: (edge) => ends[edge], keep: () => () => standIn });
  const byId = (id: string) => (id === "panel" ? panel : (panel.querySelector<HTMLElement>(`#${id}`) ?? document.getElementById(id)!));
  return { panel, box, byId };
}

afterEach(() => document.body.replaceChildren());

describe("enteredControl", () => {
  it.each([
    ["Tab from outside: the box's first control", "r3", "first", "before", false, "r0"],
    ["Shift+Tab from outside: the box's last control", "r5", "last", "after", false, "r9"],
    ["a move inside the box: the drawn control", "r4", "first", "r3", false, "r4"],
    ["Tab wrapping from inside the box back into it: its first control", "r3", "first", "r5", true, "r0"],
    ["Shift+Tab wrapping from inside the box back into it: its last control", "r5", "last", "r3", true, "r9"],
    ["a wrap to a control outside any box: that control", "before", "first", "r5", true, "before"],
  ])("%s", (_, next, edge, from, wraps, expected) => {
    const { panel, byId } = panelWithBox();
    expect(enteredControl(byId(next), edge as FocusEdge, byId(from), panel, wraps).id).toBe(expected);
  });

  it("keeps the drawn control when the box has none at that end", () => {
    const { panel, box, byId } = panelWithBox();
    setFocusBox(box, { edge: () => null, keep: () => () => null });
    expect(enteredControl(byId("r3"), "first", byId("before"), panel, false).id).toBe("r3");
  });
});

describe("keepControl", () => {
  it("asks the box around a control for its stand-in, and nothing outside such a box", () => {
    const { byId } = panelWithBox();
    expect(keepControl(byId("r4"))?.()?.id).toBe("stand-in");
    expect(keepControl(byId("before"))).toBeNull();
  });
});
