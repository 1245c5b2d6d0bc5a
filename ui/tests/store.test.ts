import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountPayload, NodePayload, UserSettings } from "../src/bridge/types";

const applyThemeMock = vi.fn();
vi.mock("../src/theme/applyTheme", () => ({ applyTheme: (theme: string) => applyThemeMock(theme) }));

const store = await import("../src/store/appStore");
const traffic = await import("../src/store/traffic");
const { AppStore, createInitialState, createPreviewState, applyAccountSnapshot, applySettings, applySelection, applyVpnStatus } = store;

const node = (over: Partial<NodePayload> & { id: string }): NodePayload => ({
  name: `Node ${over.id}`,
  nodeType: "vless",
  country: "us",
  city: "Seattle",
  sponsor: null,
  sponsorUrl: null,
  proOnly: false,
  available: true,
  selectable: true,
  ...over,
});

const account = (nodes: NodePayload[], over: Partial<AccountPayload> = {}): AccountPayload => ({
  uuid: "u",
  enabled: true,
  isPro: false,
  traffic: { used: 1, total: 100, remaining: 60 },
  speedLimit: 20,
  deviceLimit: 3,
  nodes,
  ...over,
});

const settings = (over: Partial<UserSettings> = {}): UserSettings => ({
  proxyMode: "split",
  selectedNodeId: null,
  locale: null,
  autoRefresh: "12h",
  closeToTray: true,
  startOnBoot: false,
  theme: "system",
  ...over,
});

let s: InstanceType<typeof AppStore>;
beforeEach(() => {
  s = new AppStore(createInitialState());
  applyThemeMock.mockClear();
});

describe("AppStore", () => {
  it("merges shallowly, makes a new record and calls listeners in order on every update", () => {
    const seen: string[] = [];
    const first = s.get();
    const stopA = s.subscribe((st) => seen.push(`a:${st.mode}`));
    s.subscribe((st) => seen.push(`b:${st.mode}`));
    expect(seen).toEqual(["a:split", "b:split"]);
    s.update({ mode: "smart" });
    s.update((st) => ({ mode: st.mode === "smart" ? "global" : "split" }));
    s.update({});
    expect(s.get()).not.toBe(first);
    expect(seen).toEqual(["a:split", "b:split", "a:smart", "b:smart", "a:global", "b:global", "a:global", "b:global"]);
    stopA();
    s.update({ mode: "split" });
    expect(seen.slice(-1)).toEqual(["b:split"]);
  });

  it("starts from the initial values", () => {
    const st = createInitialState();
    expect(st).toMatchObject({ route: "loading", locale: null, accountKey: "", connectionState: "disconnected", mode: "split", autoRefresh: "12h", closeToTray: true, startOnBoot: false, theme: "system", accountEnabled: true, accountSnapshotRevision: 0 });
    expect(Object.keys(st)).toHaveLength(23);
  });

  it("builds the preview state", () => {
    const st = createPreviewState("");
    expect(st.route).toBe("onboarding");
    expect(st.nodes.map((n) => n.country)).toEqual(["us", "jp", "sg", "de", "gb"]);
    expect(st.nodes.map((n) => n.type)).toEqual(["VL", "HY", "VL", "TR", "TU"]);
    expect(st.nodes.map((n) => n.proOnly)).toEqual([false, false, true, false, true]);
    expect(st.nodes.map((n) => n.delayMs)).toEqual([184, 328, 246, 2460, 3140]);
    expect(st.nodes[0].sponsor).toBe("Wexo");
    expect(st.selectedNodeId).toBe("us-seattle");
    expect(st.totalBytes).toBe(50 * 1024 ** 3);
    expect(st.remainingBytes / 1024 ** 3).toBeCloseTo(32.6, 5);
    expect([st.speedLimitMbps, st.deviceLimit, st.isPro]).toEqual([20, 2, false]);
    const home = createPreviewState("?screen=home");
    expect(home.route).toBe("home");
    expect(home.accountKey).not.toBe("");
  });
});

describe("applyAccountSnapshot", () => {
  it("maps nodes to NodeView entries", () => {
    applyAccountSnapshot(
      account([
        node({ id: "1", country: " US ", city: " Seattle ", sponsor: "Acme", sponsorUrl: "https://a" }),
        node({ id: "2", country: null, city: null }),
        node({ id: "3", country: "" }),
        node({ id: "4", country: undefined }),
      ]),
      s,
    );
    const [a, b, c, d] = s.get().nodes;
    expect(a).toEqual({ id: "1", name: "Node 1", country: "us", city: "Seattle", type: "vless", sponsor: "Acme", sponsorUrl: "https://a", proOnly: false, available: true, selectable: true });
    expect(b.country).toBe("un");
    expect(b.city).toBe("");
    expect("sponsor" in b).toBe(false);
    expect(c.country).toBe("un");
    expect(d.country).toBe("un");
  });

  it("keeps a usable selection and re-picks otherwise", () => {
    s.update({ selectedNodeId: "2" });
    applyAccountSnapshot(account([node({ id: "1" }), node({ id: "2" })]), s);
    expect(s.get().selectedNodeId).toBe("2");
    applyAccountSnapshot(account([node({ id: "3", proOnly: true }), node({ id: "4" })]), s);
    expect(s.get().selectedNodeId).toBe("4");
    s.update({ selectedNodeId: "3" });
    applyAccountSnapshot(account([node({ id: "3", proOnly: true }), node({ id: "4" })]), s);
    expect(s.get().selectedNodeId).toBe("4");
    s.update({ selectedNodeId: "3" });
    applyAccountSnapshot(account([node({ id: "3", proOnly: true }), node({ id: "4" })], { isPro: true }), s);
    expect(s.get().selectedNodeId).toBe("3");
    applyAccountSnapshot(account([node({ id: "5", proOnly: true })]), s);
    expect(s.get().selectedNodeId).toBeNull();
  });

  it("never keeps or re-picks a node the backend cannot use", () => {
    s.update({ selectedNodeId: "1" });
    applyAccountSnapshot(account([node({ id: "1", selectable: false }), node({ id: "2" })], { isPro: true }), s);
    expect(s.get().selectedNodeId).toBe("2");
    applyAccountSnapshot(account([node({ id: "3", selectable: false })]), s);
    expect(s.get().selectedNodeId).toBeNull();
  });

  it("re-picks an unavailable first node, also in smart mode", () => {
    s.update({ mode: "smart", selectedNodeId: "gone" });
    applyAccountSnapshot(account([node({ id: "1", available: false }), node({ id: "2" })]), s);
    expect(s.get().selectedNodeId).toBe("1");
  });

  it("copies the account fields and counts snapshots, dropping latencies", () => {
    applyAccountSnapshot(account([node({ id: "1" })]), s);
    s.update((st) => ({ nodes: st.nodes.map((n) => ({ ...n, delayMs: 120 })) }));
    applyAccountSnapshot(account([node({ id: "1" })], { enabled: false, isPro: true, speedLimit: 0, deviceLimit: 5, traffic: { used: 7, total: 500, remaining: 0 } }), s);
    const st = s.get();
    expect(st.accountSnapshotRevision).toBe(2);
    expect(st.nodes[0].delayMs).toBeUndefined();
    expect([st.remainingBytes, st.totalBytes, st.speedLimitMbps, st.deviceLimit, st.accountEnabled, st.isPro]).toEqual([0, 500, 0, 5, false, true]);
  });
});

describe("applySettings and applySelection", () => {
  it("stores the settings with the locale normalised", () => {
    applySettings(settings({ locale: "zh", proxyMode: "global", selectedNodeId: "9", autoRefresh: "off", closeToTray: false, startOnBoot: true }), s);
    expect(s.get()).toMatchObject({ locale: "zh-CN", mode: "global", selectedNodeId: "9", autoRefresh: "off", closeToTray: false, startOnBoot: true });
    applySettings(settings({ locale: null }), s);
    expect(s.get().locale).toBeNull();
  });

  it("applies the theme only when it changes", () => {
    applySettings(settings({ theme: "system" }), s);
    expect(applyThemeMock).not.toHaveBeenCalled();
    applySettings(settings({ theme: "dark" }), s);
    expect(applyThemeMock).toHaveBeenCalledTimes(1);
    expect(applyThemeMock).toHaveBeenCalledWith("dark");
    applySettings(settings({ theme: "dark" }), s);
    expect(applyThemeMock).toHaveBeenCalledTimes(1);
  });

  it("maps settings back from the store", () => {
    applySettings(settings({ locale: "pt-br", theme: "light", proxyMode: "smart" }), s);
    expect(store.settingsFromState(s.get())).toEqual(settings({ locale: "pt-BR", theme: "light", proxyMode: "smart" }));
  });

  it("applies a selection", () => {
    applySelection({ mode: "smart", nodeId: "7" }, s);
    expect(s.get()).toMatchObject({ mode: "smart", selectedNodeId: "7" });
    applySelection({ mode: "split", nodeId: null }, s);
    expect(s.get().selectedNodeId).toBeNull();
  });
});

describe("applyVpnStatus", () => {
  const counters = { sessionUploadBytes: 10, sessionDownloadBytes: 20, uploadSpeedBps: 3, downloadSpeedBps: 4 };
  it.each([
    ["reconnecting", true],
    ["connecting", true],
    ["connected", true],
    ["disconnected", false],
    ["error", false],
  ] as const)("%s keeps counters: %s", (state, keep) => {
    s.update(counters);
    applyVpnStatus({ state, detail: "d", connectedAtMs: state === "connected" ? 123 : null }, s);
    const st = s.get();
    expect(st.connectionState).toBe(state);
    expect(st.connectedAt).toBe(state === "connected" ? 123 : null);
    const now = { sessionUploadBytes: st.sessionUploadBytes, sessionDownloadBytes: st.sessionDownloadBytes, uploadSpeedBps: st.uploadSpeedBps, downloadSpeedBps: st.downloadSpeedBps };
    expect(now).toEqual(keep ? counters : { sessionUploadBytes: 0, sessionDownloadBytes: 0, uploadSpeedBps: 0, downloadSpeedBps: 0 });
  });

  it("stores an unknown state as it comes", () => {
    applyVpnStatus({ state: "weird" as never, connectedAtMs: 5 }, s);
    expect(s.get().connectionState).toBe("weird");
  });
});

describe("derived values", () => {
  it("computes exhausted, blocked, percentage and selected node", () => {
    const st = createInitialState();
    expect(store.isTrafficExhausted({ ...st, totalBytes: 0, remainingBytes: 0 })).toBe(false);
    expect(store.quotaPercent({ ...st, totalBytes: 0, remainingBytes: 0 })).toBe(0);
    expect(store.isTrafficExhausted({ ...st, totalBytes: 10, remainingBytes: 0 })).toBe(true);
    expect(store.isAccountBlocked({ ...st, totalBytes: 10, remainingBytes: 0 })).toBe(true);
    expect(store.isAccountBlocked({ ...st, accountEnabled: false })).toBe(true);
    expect(store.isAccountBlocked(st)).toBe(false);
    expect(store.quotaPercent({ ...st, totalBytes: 100, remainingBytes: 150 })).toBe(100);
    expect(store.quotaPercent({ ...st, totalBytes: 1000, remainingBytes: 379 })).toBe(37);
    expect(store.isActiveState("reconnecting")).toBe(true);
    expect(store.isActiveState("error")).toBe(false);
    const nodes = [{ id: "a" }, { id: "b" }] as never;
    expect(store.selectedNode({ ...st, nodes, selectedNodeId: "b" })?.id).toBe("b");
    expect(store.selectedNode({ ...st, nodes, selectedNodeId: "c" })).toBeUndefined();
  });
});

describe("traffic poll", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const flush = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };

  it("computes speeds between samples with the minimum interval and calls every 1000 ms after completion", async () => {
    vi.useFakeTimers();
    const samples = [
      { uploadTotal: 0, downloadTotal: 0, sampledAtMs: 1000 },
      { uploadTotal: 5000, downloadTotal: 10000, sampledAtMs: 2000 },
      { uploadTotal: 6000, downloadTotal: 10000, sampledAtMs: 2000 },
      { uploadTotal: 100, downloadTotal: 50, sampledAtMs: 3000 },
    ];
    const getTraffic = vi.fn(() => Promise.resolve(samples.shift()!));
    const stop = traffic.startTrafficPoll({ getTraffic, store: s });
    await flush();
    expect(getTraffic).toHaveBeenCalledTimes(1);
    expect(s.get()).toMatchObject({ uploadSpeedBps: 0, downloadSpeedBps: 0, sessionUploadBytes: 0 });
    await vi.advanceTimersByTimeAsync(999);
    expect(getTraffic).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(getTraffic).toHaveBeenCalledTimes(2);
    expect(s.get()).toMatchObject({ uploadSpeedBps: 5000, downloadSpeedBps: 10000, sessionUploadBytes: 5000, sessionDownloadBytes: 10000 });
    await vi.advanceTimersByTimeAsync(1000);
    // Equal timestamps: the interval is 0.001 s.
    expect(s.get().uploadSpeedBps).toBeCloseTo(1000 / 0.001, 6);
    await vi.advanceTimersByTimeAsync(1000);
    // Falling totals (a restarted core): speeds of 0, the smaller totals stored.
    expect(s.get()).toMatchObject({ uploadSpeedBps: 0, downloadSpeedBps: 0, sessionUploadBytes: 100, sessionDownloadBytes: 50 });
    stop();
  });

  it("keeps the totals on a failure and computes the next speed against the last good sample", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const replies: Array<() => Promise<any>> = [
      () => Promise.resolve({ uploadTotal: 0, downloadTotal: 0, sampledAtMs: 0 }),
      () => Promise.resolve({ uploadTotal: 1000, downloadTotal: 2000, sampledAtMs: 1000 }),
      () => Promise.reject(new Error("core down")),
      () => Promise.resolve({ uploadTotal: 3000, downloadTotal: 6000, sampledAtMs: 3000 }),
    ];
    const getTraffic = vi.fn(() => replies.shift()!());
    const stop = traffic.startTrafficPoll({ getTraffic, store: s });
    await flush();
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.get().uploadSpeedBps).toBe(1000);
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.get()).toMatchObject({ uploadSpeedBps: 0, downloadSpeedBps: 0, sessionUploadBytes: 1000, sessionDownloadBytes: 2000 });
    expect(console.warn).toHaveBeenCalledWith("Traffic polling failed", expect.any(Error));
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.get()).toMatchObject({ uploadSpeedBps: 1000, downloadSpeedBps: 2000, sessionUploadBytes: 3000 });
    stop();
  });

  it("discards a reply that arrives after the poll stopped and schedules nothing more", async () => {
    vi.useFakeTimers();
    let resolve: (v: any) => void = () => {};
    const getTraffic = vi.fn(() => new Promise<any>((r) => (resolve = r)));
    const stop = traffic.startTrafficPoll({ getTraffic, store: s });
    stop();
    resolve({ uploadTotal: 999, downloadTotal: 999, sampledAtMs: 1 });
    await flush();
    await vi.advanceTimersByTimeAsync(5000);
    expect(s.get().sessionUploadBytes).toBe(0);
    expect(getTraffic).toHaveBeenCalledTimes(1);
  });

  it("never overlaps calls: a slow reply lengthens the period", async () => {
    vi.useFakeTimers();
    const getTraffic = vi.fn(
      () => new Promise<any>((r) => setTimeout(() => r({ uploadTotal: 0, downloadTotal: 0, sampledAtMs: Date.now() }), 2500)),
    );
    const stop = traffic.startTrafficPoll({ getTraffic, store: s });
    await vi.advanceTimersByTimeAsync(3000);
    expect(getTraffic).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(getTraffic).toHaveBeenCalledTimes(2);
    stop();
  });

  it("simulates traffic in the preview", async () => {
    vi.useFakeTimers();
    const stop = traffic.startPreviewTraffic(s, () => 1_000_000 * 1000 + 500);
    await vi.advanceTimersByTimeAsync(1000);
    const sec = 1_000_000;
    expect(s.get().uploadSpeedBps).toBe((18 + (sec % 8)) * 1024);
    expect(s.get().downloadSpeedBps).toBe((420 + (sec % 13) * 19) * 1024);
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.get().sessionUploadBytes).toBe(2 * (18 + (sec % 8)) * 1024);
    stop();
  });
});
