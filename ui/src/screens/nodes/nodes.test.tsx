import { fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createInitialState, toNodeView, type AppState } from "../../store/appStore";
import { node } from "../testing/fakeHost";
import { availability, renderWithI18n, t } from "../testing/render";
import { orderNodes } from "./nodeOrder";
import { NodesSheet } from "./NodesSheet";
import { rowToFocus } from "./rowFocus";
import { splitSponsorLine } from "./sponsorLine";

describe("splitSponsorLine", () => {
  it.each([
    ["VL · by Acme", "Acme", { prefix: "VL", before: "by ", sponsor: "Acme", after: "" }],
    ["VL · Acme 提供", "Acme", { prefix: "VL", before: "", sponsor: "Acme", after: " 提供" }],
    // Only the first separator splits; a sponsor name holding one is still found whole.
    ["VL · by A · B", "A · B", { prefix: "VL", before: "by ", sponsor: "A · B", after: "" }],
    ["by Acme", "Acme", { prefix: "", before: "by ", sponsor: "Acme", after: "" }],
    ["VL · por Acmé", "Acme", null],
  ])("%s with %s", (line, sponsor, expected) => {
    expect(splitSponsorLine(line, sponsor)).toEqual(expected);
  });
});

describe("rowToFocus", () => {
  const ids = (text: string) => text.split(" ").map((id) => ({ id }));
  const before = ids("a b c d e");
  // `after` lists the rows now; an id with a "-" suffix is a disabled row.
  it.each([
    ["kept where it moved", "c", "b c d", 1],
    ["gone: the next node still listed", "c", "a b e", 2],
    ["gone, and so are those after it: the one before", "d", "a b c", 2],
    ["disabled now: the next enabled node", "b", "a b- c- d", 3],
    ["gone, its next neighbour disabled: the one after that", "b", "a c- d e", 2],
    ["no row can take it", "b", "a- c-", null],
    ["the list is empty", "b", "", null],
  ])("%s", (_, id, after, expected) => {
    const rows = after === "" ? [] : after.split(" ");
    const index = new Map(rows.map((row, at) => [row.replace(/-$/, ""), at]));
    const enabled = (at: number) => !rows[at].endsWith("-");
    expect(rowToFocus(id, before.findIndex((node) => node.id === id), before, index, enabled)).toBe(expected);
  });
});

describe("orderNodes", () => {
  const views = [
    node({ id: "pro", proOnly: true }),
    node({ id: "down", available: false }),
    node({ id: "a" }),
    node({ id: "pro-down", proOnly: true, available: false }),
    node({ id: "left-out", selectable: false }),
    node({ id: "b" }),
  ].map(toNodeView);

  it("puts a free account's usable nodes first, each group in received order", () => {
    expect(orderNodes(views, false).map((n) => n.id)).toEqual(["a", "b", "pro", "down", "pro-down", "left-out"]);
  });

  it("keeps the received order for a pro account", () => {
    expect(orderNodes(views, true).map((n) => n.id)).toEqual(["pro", "down", "a", "pro-down", "left-out", "b"]);
  });
});

describe("NodesSheet", () => {
  const state = (over: Partial<AppState> = {}): AppState => ({
    ...createInitialState(),
    nodes: [
      node({ id: "s", name: "Sponsored", sponsor: "Acme", sponsorUrl: "https://acme.example/" }),
      node({ id: "n", name: "No link", sponsor: "Nolink" }),
      node({ id: "p", name: "Pro", proOnly: true }),
      node({ id: "x", name: "Left out", selectable: false }),
      node({ id: "d", name: "Down", available: false }),
    ].map(toNodeView),
    selectedNodeId: "s",
    ...over,
  });
  const renderSheet = (s: AppState, testing = false) => {
    const onSelect = vi.fn();
    const onTest = vi.fn();
    renderWithI18n(
      <NodesSheet
        open
        nodes={s.nodes}
        isPro={s.isPro}
        connectionState={s.connectionState}
        selectedNodeId={s.selectedNodeId}
        testing={testing}
        t={t}
        onOpenChange={() => undefined}
        onTest={onTest}
        onSelect={onSelect}
      />,
    );
    return { onSelect, onTest };
  };

  it("asks before visiting a sponsor, and the link does not select its row", () => {
    const { onSelect } = renderSheet(state());
    fireEvent.click(screen.getByText("Acme"));
    expect(onSelect).not.toHaveBeenCalled();
    expect(screen.getByText("Go to Acme's website?")).toBeTruthy();
  });

  it("the sponsor dialog closes with the sheet and stays closed when the sheet opens again", () => {
    const sheet = (open: boolean) => (
      <NodesSheet
        open={open}
        nodes={state().nodes}
        isPro={false}
        connectionState="disconnected"
        selectedNodeId={null}
        testing={false}
        t={t}
        onOpenChange={() => undefined}
        onTest={() => undefined}
        onSelect={() => undefined}
      />
    );
    const { rerender } = renderWithI18n(sheet(true));
    fireEvent.click(screen.getByText("Acme"));
    const dialog = () => document.querySelector(".sponsor-dialog")?.closest(".ui-overlay")?.getAttribute("data-state");
    expect(dialog()).toBe("open");
    rerender(sheet(false));
    expect(dialog()).toBe("closed");
    rerender(sheet(true));
    expect(dialog()).toBe("closed");
  });

  it("a sponsor without an address is drawn as a link that does nothing", () => {
    const { onSelect } = renderSheet(state());
    const link = screen.getByText("Nolink");
    expect(link.className).toBe("node-sponsor-link");
    fireEvent.click(link);
    expect(onSelect).not.toHaveBeenCalled();
    expect(screen.queryByText(/website\?/)).toBeNull();
  });

  it("locks pro rows of a free account: disabled, a lock, no selection mark", () => {
    renderSheet(state());
    const row = screen.getByText("Pro").closest("button")!;
    expect(row.disabled).toBe(true);
    expect(row.querySelector(".node-lock")).not.toBeNull();
    expect(row.querySelector(".node-state")).toBeNull();
    expect(screen.getByText("Sponsored").closest("button")!.getAttribute("aria-pressed")).toBe("true");
  });

  it("marks a node the backend cannot use as not available: disabled, no lock, no selection mark", () => {
    const { onSelect } = renderSheet(state());
    const row = screen.getByText("Left out").closest("button")!;
    expect(row.disabled).toBe(true);
    expect(row.querySelector(".node-unavailable")!.textContent).toBe("Not available");
    expect(row.querySelector(".node-lock")).toBeNull();
    expect(row.querySelector(".node-state")).toBeNull();
    fireEvent.click(row);
    expect(onSelect).not.toHaveBeenCalled();
    // The service's own "unavailable" flag still leaves a node selectable.
    const down = screen.getByText("Down").closest("button")!;
    expect(down.disabled).toBe(false);
    expect(down.querySelector(".node-unavailable")).toBeNull();
  });

  it("a pro account's pro node that the backend leaves out is not available rather than locked", () => {
    renderSheet(state({ isPro: true, nodes: [toNodeView(node({ id: "p", name: "Pro", proOnly: true, selectable: false }))] }));
    const row = screen.getByText("Pro").closest("button")!;
    expect(row.disabled).toBe(true);
    expect(row.querySelector(".node-unavailable")).not.toBeNull();
    expect(row.querySelector(".node-lock")).toBeNull();
  });

  // A running test keeps the button focusable (aria-disabled) but takes no press; not connected disables it.
  it.each([
    ["disconnected", false, "disabled"],
    ["connecting", false, "disabled"],
    ["reconnecting", false, "disabled"],
    ["error", false, "disabled"],
    ["connected", true, "waiting"],
    ["connected", false, "enabled"],
  ])("latency test button in %s, testing %s: %s", (connectionState, testing, expected) => {
    const { onTest } = renderSheet(state({ connectionState }), testing);
    const button = screen.getByRole("button", { name: "Test latency" }) as HTMLButtonElement;
    expect(availability(button)).toBe(expected);
    expect(button.getAttribute("aria-busy")).toBe(String(testing));
    fireEvent.click(button);
    expect(onTest).toHaveBeenCalledTimes(expected === "enabled" ? 1 : 0);
  });

  it("says so when there are no nodes", () => {
    renderSheet(state({ nodes: [] }));
    expect(screen.getByText("No nodes. Try refreshing.")).toBeTruthy();
  });
});
