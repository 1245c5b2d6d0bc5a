import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore, applyAccountSnapshot, createInitialState } from "../store/appStore";
import { HomeScreen } from "./HomeScreen";
import { account, installFakeHost, node, pending } from "./testing/fakeHost";
import { availability, renderWithI18n } from "./testing/render";

// These tests drive the screen as it runs in the desktop shell.
vi.mock("../bridge/host", async (importOriginal) => ({ ...(await importOriginal<object>()), runningInShell: true }));

const disconnected = { state: "disconnected", detail: null, connectedAtMs: null };

beforeEach(() => {
  appStore.update({ ...createInitialState(), route: "home", accountKey: "KEY-0000-1111" });
  applyAccountSnapshot(account());
});
afterEach(() => vi.restoreAllMocks());

const dial = () => document.querySelector(".connection-dial") as HTMLButtonElement;
const dialState = () => document.querySelector(".connection-dial-wrap")!.getAttribute("data-state");
const snackbar = () => document.querySelector(".snackbar")?.textContent;

describe("HomeScreen toggle", () => {
  it.each([
    ["disconnected", "connecting"],
    ["error", "connecting"],
    // Already on its way: no optimistic "connecting" over it.
    ["reconnecting", "reconnecting"],
  ])("from %s the dial shows %s while the toggle runs", async (from, shown) => {
    const host = installFakeHost({ "vpn:toggle": pending });
    appStore.update({ connectionState: from });
    renderWithI18n(<HomeScreen />);
    fireEvent.click(dial());
    expect(dialState()).toBe(shown);
    await waitFor(() => expect(host.channel("vpn:toggle")).toHaveLength(1));
  });

  it("a failed toggle says why and re-reads the status; if that fails too, the dial shows error", async () => {
    const host = installFakeHost({
      "vpn:toggle": { error: { code: "NODE_API_TIMEOUT", message: "slow" } },
      "vpn:getStatus": [{ data: { ...disconnected } }, { error: { code: "X", message: "x" } }],
    });
    renderWithI18n(<HomeScreen />);
    fireEvent.click(dial());
    await waitFor(() => expect(snackbar()).toBe("Network error. Try again."));
    await waitFor(() => expect(dialState()).toBe("disconnected"));
    await waitFor(() => expect(availability(dial())).toBe("enabled"));
    fireEvent.click(dial());
    await waitFor(() => expect(dialState()).toBe("error"));
    expect(host.channel("vpn:getStatus")).toHaveLength(2);
  });

  it("ignores the dial of a blocked account", () => {
    const host = installFakeHost({});
    appStore.update({ accountEnabled: false });
    renderWithI18n(<HomeScreen />);
    fireEvent.click(dial());
    expect(host.calls).toHaveLength(0);
  });
});

describe("HomeScreen refresh", () => {
  it("spins for at least 750 ms after an immediate reply, and a second press meanwhile sends nothing", async () => {
    const host = installFakeHost({ "node:refresh": { data: account() } });
    renderWithI18n(<HomeScreen />);
    const button = screen.getByRole("button", { name: "Refresh" });
    const started = Date.now();
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() => expect(snackbar()).toBe("Refresh successful"));
    fireEvent.click(button);
    expect(button.className).toContain("is-loading");
    await waitFor(() => expect(button.className).not.toContain("is-loading"), { timeout: 2000 });
    expect(Date.now() - started).toBeGreaterThanOrEqual(740);
    expect(host.channel("node:refresh")).toHaveLength(1);
  });

  it("mentions the reconnect while the VPN is active", async () => {
    installFakeHost({ "node:refresh": { data: account() }, "vpn:getTraffic": pending });
    appStore.update({ connectionState: "connected" });
    renderWithI18n(<HomeScreen />);
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(snackbar()).toBe("Refresh successful; changes apply after reconnecting"));
  });
});

describe("HomeScreen latency test", () => {
  it("updates the measured nodes and leaves the others' earlier delays", async () => {
    installFakeHost({ "node:testDelay": { data: [{ nodeId: "2", delayMs: 3100 }] }, "vpn:getTraffic": pending });
    appStore.update((s) => ({ connectionState: "connected", nodes: s.nodes.map((n) => ({ ...n, delayMs: 150 })) }));
    renderWithI18n(<HomeScreen />);
    fireEvent.click(document.querySelector(".node-summary")!);
    fireEvent.click(await screen.findByRole("button", { name: "Test latency" }));
    await waitFor(() => expect(appStore.get().nodes.map((n) => n.delayMs)).toEqual([150, 3100]));
  });
});

describe("HomeScreen account-status prompt", () => {
  it("opens for an exhausted quota, reopens after each snapshot, and closes when the problem goes", async () => {
    installFakeHost({});
    const exhausted = account({ traffic: { used: 10, total: 10, remaining: 0 } });
    applyAccountSnapshot(exhausted);
    renderWithI18n(<HomeScreen />);
    const title = () => document.querySelector('.account-status-dialog h2')?.textContent;
    await waitFor(() => expect(title()).toBe("Traffic exhausted"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(document.querySelector(".account-status-dialog")).toBeNull());
    act(() => applyAccountSnapshot(exhausted));
    await waitFor(() => expect(title()).toBe("Traffic exhausted"));
    act(() => applyAccountSnapshot(account()));
    await waitFor(() => expect(document.querySelector(".account-status-dialog")).toBeNull());
  });

  it("stays closed without a stored key", async () => {
    installFakeHost({});
    appStore.update({ accountKey: "", accountEnabled: false });
    renderWithI18n(<HomeScreen />);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(document.querySelector(".account-status-dialog")).toBeNull();
  });
});

describe("HomeScreen node selection", () => {
  it("a failed choice keeps the sheet open and says why; a locked or unavailable node sends nothing", async () => {
    const host = installFakeHost({ "selection:set": { error: { code: "NO_AVAILABLE_NODES", message: "none" } } });
    applyAccountSnapshot(
      account({
        nodes: [node({ id: "1", name: "Free" }), node({ id: "2", name: "Gold", proOnly: true }), node({ id: "3", name: "Gone", selectable: false })],
      }),
    );
    renderWithI18n(<HomeScreen />);
    fireEvent.click(document.querySelector(".node-summary")!);
    const list = within(await screen.findByRole("dialog"));
    fireEvent.click(list.getByText("Gold").closest("button")!);
    fireEvent.click(list.getByText("Gone").closest("button")!);
    fireEvent.click(list.getByText("Free").closest("button")!);
    await waitFor(() => expect(snackbar()).toBe("Node data is not ready. Try again later."));
    expect(document.querySelector('.ui-overlay-sheet[data-state="open"]')).not.toBeNull();
    expect(host.channel("selection:set")).toEqual([{ nodeId: "1" }]);
  });
});

describe("HomeScreen settings save", () => {
  it("a failed write puts the previous settings back and gives no language notice", async () => {
    const host = installFakeHost({ "settings:set": { error: { code: "IO", message: "disk" } } });
    appStore.update({ autoRefresh: "12h", locale: "en-US" });
    renderWithI18n(<HomeScreen />);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    fireEvent.click(await screen.findByRole("button", { name: "Language" }));
    fireEvent.click(screen.getByRole("option", { name: "Español" }));
    expect(appStore.get().locale).toBe("es-ES");
    await waitFor(() => expect(snackbar()).toBe("Something went wrong"));
    expect(appStore.get().locale).toBe("en-US");
    expect(host.channel("settings:set")).toEqual([expect.objectContaining({ locale: "es-ES", autoRefresh: "12h", proxyMode: "split" })]);
  });

  it("while a write runs the lists and switches take no press but keep the focus; Replace still works", async () => {
    const host = installFakeHost({ "settings:set": pending });
    renderWithI18n(<HomeScreen />);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    const closeToTray = await screen.findByRole("switch", { name: "Close to tray" });
    closeToTray.focus();
    fireEvent.click(closeToTray);
    const dialog = screen.getByRole("dialog");
    const controls = [...within(dialog).getAllByRole("switch"), ...dialog.querySelectorAll<HTMLButtonElement>(".ui-select-trigger")];
    expect(controls.map(availability)).toEqual(Array(5).fill("waiting"));
    expect(document.activeElement).toBe(closeToTray);
    for (const control of controls) fireEvent.click(control);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(host.channel("settings:set")).toHaveLength(1);
    fireEvent.click(within(dialog).getByRole("button", { name: "Replace" }));
    await screen.findByRole("dialog", { name: "Replace Key" });
  });
});
