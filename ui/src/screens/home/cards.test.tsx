import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createInitialState, toNodeView, type AppState } from "../../store/appStore";
import { node } from "../testing/fakeHost";
import { availability, renderWithI18n, t } from "../testing/render";
import { accountProblem, statusLabelKey } from "./accountStatus";
import { ConnectionStage } from "./ConnectionStage";
import { ModeSelector } from "./ModeSelector";
import { NodeSummaryCard } from "./NodeSummaryCard";
import { QuotaCard } from "./QuotaCard";
import { StatsCard } from "./StatsCard";

const state = (over: Partial<AppState> = {}): AppState => ({ ...createInitialState(), ...over });

afterEach(() => vi.useRealTimers());

describe("account problem and status line", () => {
  it.each([
    [{}, null, "status_disconnected"],
    [{ connectionState: "reconnecting" }, null, "status_reconnecting"],
    // No quota at all is not an exhausted one.
    [{ totalBytes: 0, remainingBytes: 0 }, null, "status_disconnected"],
    [{ totalBytes: 10, remainingBytes: 0, connectionState: "connected" }, "exhausted", "traffic_exhausted_status"],
    [{ accountEnabled: false, totalBytes: 10, remainingBytes: 0 }, "disabled", "account_disabled_status"],
  ] as const)("%j", (over, problem, key) => {
    expect(accountProblem(state(over))).toBe(problem);
    expect(statusLabelKey(state(over))).toBe(key);
  });
});

describe("QuotaCard", () => {
  it.each([
    [{ remainingBytes: 2000, totalBytes: 1000 }, "100%", "1.95 KB"],
    [{ remainingBytes: 1, totalBytes: 1000 }, "0%", "1 B"],
    [{ remainingBytes: 0, totalBytes: 0 }, "0%", "0 B"],
  ])("%j shows %s", (over, percent, remaining) => {
    const { container } = renderWithI18n(<QuotaCard state={state(over)} t={t} onUpgrade={() => undefined} />);
    expect(container.querySelector(".quota-leading strong")!.textContent).toBe(percent);
    expect((container.querySelector(".quota-ring") as HTMLElement).style.getPropertyValue("--quota")).toBe(percent);
    expect(container.querySelector(".quota-title")!.textContent).toBe(remaining);
  });

  it("shows the limits, 0 meaning no speed limit, and hides the upgrade for pro", () => {
    const { container, rerender } = renderWithI18n(<QuotaCard state={state({ speedLimitMbps: 0, deviceLimit: 0 })} t={t} onUpgrade={() => undefined} />);
    const details = () => Array.from(container.querySelectorAll(".quota-detail")).map((e) => e.textContent);
    expect(details()).toEqual(["No speed limit", "Limit: 0 devices"]);
    expect(screen.queryByRole("button", { name: "Upgrade to Pro" })).not.toBeNull();
    rerender(<QuotaCard state={state({ speedLimitMbps: 50, deviceLimit: 3, isPro: true })} t={t} onUpgrade={() => undefined} />);
    expect(details()).toEqual(["Limit: 50 Mbps", "Limit: 3 devices"]);
    expect(screen.queryByRole("button", { name: "Upgrade to Pro" })).toBeNull();
  });
});

describe("NodeSummaryCard", () => {
  const pro = toNodeView(node({ id: "p", name: "Pro One", proOnly: true }));
  const card = (s: AppState, n = s.nodes.find((x) => x.id === s.selectedNodeId)) =>
    render(<NodeSummaryCard state={s} node={n} t={t} onOpen={() => undefined} />).container;

  it("in smart mode: disabled, robot instead of flag, no badge, pro title colour kept", () => {
    const c = card(state({ mode: "smart", nodes: [{ ...pro, delayMs: 90 }], selectedNodeId: "p" }));
    expect((c.querySelector("button") as HTMLButtonElement).disabled).toBe(true);
    expect(c.querySelector(".smart-avatar")).not.toBeNull();
    expect(c.querySelector(".country-flag")).toBeNull();
    expect(c.querySelector(".delay-badge")).toBeNull();
    expect(c.querySelector(".summary-title")!.className).toBe("summary-title is-pro");
    expect(c.querySelector(".summary-title")!.textContent).toBe("Smart mode");
  });

  it("a selection that matches no node prompts for one and stays usable", () => {
    const c = card(state({ nodes: [pro], selectedNodeId: "gone" }));
    expect((c.querySelector("button") as HTMLButtonElement).disabled).toBe(false);
    expect(c.querySelector(".summary-title")!.textContent).toBe("Tap to choose a node");
    expect(Array.from(c.querySelectorAll(".summary-line")).map((e) => e.textContent)).toEqual(["", ""]);
    expect(c.querySelector(".country-flag")!.getAttribute("alt")).toBe("");
  });

  it("a selected node shows its lines and its latency tier", () => {
    const c = card(state({ nodes: [{ ...pro, delayMs: 2999 }], selectedNodeId: "p" }));
    expect(c.querySelector(".summary-title")!.textContent).toBe("Pro One");
    expect(c.querySelector(".summary-line")!.textContent).toBe("DE · Berlin · Pro node");
    expect(c.querySelector(".delay-badge")!.getAttribute("data-tier")).toBe("fair");
    expect(c.querySelector(".delay-badge")!.textContent).toBe("2999ms");
  });
});

describe("ConnectionStage", () => {
  // A request under way (busy, or connecting) keeps the dial focusable but takes no press; a blocked
  // account disables it.
  it.each([
    ["disconnected", false, "enabled"],
    ["error", false, "enabled"],
    ["reconnecting", false, "enabled"],
    ["connected", true, "waiting"],
    ["connecting", false, "waiting"],
    ["blocked", false, "disabled"],
  ])("%s, busy %s: %s", (s, busy, expected) => {
    const onToggle = vi.fn();
    render(<ConnectionStage state={s} label="Label" busy={busy} onToggle={onToggle} />);
    const dial = screen.getByRole("button", { name: "Label" }) as HTMLButtonElement;
    expect(availability(dial)).toBe(expected);
    dial.focus();
    expect(document.activeElement === dial).toBe(expected !== "disabled");
    fireEvent.click(dial);
    expect(onToggle).toHaveBeenCalledTimes(expected === "enabled" ? 1 : 0);
  });
});

describe("ModeSelector", () => {
  it.each([
    ["split", "ArrowLeft", "global"],
    ["split", "ArrowUp", "global"],
    ["global", "ArrowRight", "split"],
    ["smart", "ArrowDown", "global"],
  ])("from %s, %s picks %s and moves the focus there while the change runs", (mode, key, picked) => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame"] });
    const onChange = vi.fn();
    const { rerender } = render(<ModeSelector mode={mode} busy={false} t={t} onChange={onChange} />);
    fireEvent.keyDown(document.getElementById(`mode-option-${mode}`)!, { key });
    expect(onChange).toHaveBeenCalledWith(picked);
    rerender(<ModeSelector mode={mode} busy t={t} onChange={onChange} />);
    act(() => void vi.advanceTimersToNextFrame());
    expect(document.activeElement?.id).toBe(`mode-option-${picked}`);
    // While it runs, neither keys nor clicks start another change.
    fireEvent.keyDown(document.activeElement!, { key });
    fireEvent.click(document.getElementById(`mode-option-${mode}`)!);
    expect(onChange).toHaveBeenCalledTimes(1);
    rerender(<ModeSelector mode={picked} busy={false} t={t} onChange={onChange} />);
    expect(document.activeElement?.id).toBe(`mode-option-${picked}`);
    expect(screen.getAllByRole("radio").every((b) => !b.hasAttribute("aria-disabled"))).toBe(true);
  });

  it("other keys do nothing; only the checked option is in the tab order", () => {
    const onChange = vi.fn();
    render(<ModeSelector mode="smart" busy={false} t={t} onChange={onChange} />);
    fireEvent.keyDown(document.getElementById("mode-option-smart")!, { key: "Enter" });
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getAllByRole("radio").map((b) => b.tabIndex)).toEqual([-1, 0, -1]);
  });
});

describe("StatsCard", () => {
  it("counts the connected time from connectedAt and shows a placeholder without it", () => {
    vi.useFakeTimers({ now: new Date(2026, 2, 14, 9, 5, 7) });
    const { container, rerender } = renderWithI18n(<StatsCard state={state({ connectedAt: Date.now() - 3723_000 })} />);
    const block = () => Array.from(container.querySelectorAll(".stat-block")[0].children).map((e) => e.textContent);
    expect(block()).toEqual(["Duration", "01:02:03", "03-14 08:03:04"]);
    rerender(<StatsCard state={state({ connectedAt: null })} />);
    expect(block()).toEqual(["Duration", "00:00:00", "----- --:--:--"]);
  });
});
