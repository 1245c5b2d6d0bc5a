// The start-up sequence in the shell, with a fake host installed before the modules load.
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

type Reply = { data?: unknown; error?: { code: string; message: string } };

const envelope = (reply: Reply = { data: null }) =>
  reply.error ? { ok: false, data: null, error: reply.error } : { ok: true, data: reply.data ?? null, error: null };

function installHost(replies: Record<string, Reply>, failListen: string[] = []) {
  const calls: string[] = [];
  window.__WEXO_HOST__ = {
    invoke: vi.fn(async (command: string, args?: any) => {
      if (command !== "ipc_invoke") {
        calls.push(command);
        return null;
      }
      const channel = args.request.channel as string;
      calls.push(channel);
      return envelope(replies[channel]);
    }),
    listen: vi.fn(async (event: string) => {
      calls.push(`listen ${event}`);
      if (failListen.includes(event)) throw new Error("refused");
      return () => {
        calls.push(`unlisten ${event}`);
      };
    }),
  };
  return calls;
}

const base: Record<string, Reply> = {
  "key:get": { data: { key: null } },
  "settings:get": { data: { proxyMode: "smart", selectedNodeId: null, locale: null, autoRefresh: "6h", closeToTray: true, startOnBoot: false, theme: "system" } },
  "account:getInfo": { data: null },
  "selection:get": { data: { mode: "smart", nodeId: null } },
  "vpn:getStatus": { data: { state: "disconnected", detail: null, connectedAtMs: null } },
};

const account = { uuid: "u-1", enabled: true, isPro: false, traffic: { used: 0, total: 1, remaining: 1 }, speedLimit: 0, deviceLimit: 1, nodes: [] };

async function mountApp() {
  const { App } = await import("../src/App");
  const { I18nProvider } = await import("../src/i18n/I18nProvider");
  const { appStore } = await import("../src/store/appStore");
  const view = render(
    <I18nProvider>
      <App />
    </I18nProvider>,
  );
  return { ...view, appStore };
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.resetModules();
});

describe("start-up sequence", () => {
  it("without a key applies the reads and routes to onboarding", async () => {
    const calls = installHost(base);
    const { appStore } = await mountApp();
    await waitFor(() => expect(appStore.get().route).toBe("onboarding"));
    expect(appStore.get()).toMatchObject({ mode: "smart", autoRefresh: "6h", accountKey: "" });
    expect(calls.filter((c) => c.startsWith("listen"))).toHaveLength(5);
    expect(calls).not.toContain("node:refresh");
    expect(calls).not.toContain("runtime:ensure");
  });

  it("a failed subscription logs a warning and shows the unknown error", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    installHost(base, ["vpn:onStatus"]);
    const { appStore } = await mountApp();
    await screen.findByRole("alert");
    expect(screen.getByRole("alert").textContent).toContain("Something went wrong");
    expect(warn).toHaveBeenCalledWith("Backend event subscription failed", expect.any(Error));
    // Successful reads were still applied; the route stays on loading.
    expect(appStore.get().mode).toBe("smart");
    expect(appStore.get().route).toBe("loading");
  });

  it("a key with no account after the refresh shows the error screen", async () => {
    installHost({ ...base, "key:get": { data: { key: "K" } }, "node:refresh": { data: null } });
    await mountApp();
    await screen.findByRole("alert");
    expect(screen.getByRole("alert").textContent).toContain("Something went wrong");
  });

  it("an exception that escapes the sequence is logged and shown", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    installHost(base);
    const store = await import("../src/store/appStore");
    vi.spyOn(store, "applyVpnStatus").mockImplementation(() => {
      throw new Error("boom");
    });
    await mountApp();
    await screen.findByRole("alert");
    expect(error).toHaveBeenCalledWith("Application initialization failed", expect.any(Error));
  });

  // A service that cannot be reached or is not installed does not stop the start-up; any other
  // failed status read does.
  it.each([
    ["WINDOWS_VPN_SERVICE_UNREACHABLE", true],
    ["WINDOWS_VPN_SERVICE_MISSING", true],
    ["WINDOWS_VPN_SERVICE_TIMEOUT", false],
    ["WINDOWS_VPN_SERVICE_RESPONSE_ERROR", false],
    ["WINDOWS_SERVICE_UNAUTHORIZED", false],
  ])("a status read failing with %s goes on: %s", async (code, goesOn) => {
    const withKey = { ...base, "key:get": { data: { key: "K" } }, "account:getInfo": { data: { ...account } }, "runtime:ensure": { data: {} } };
    for (const replies of [base, withKey]) {
      const calls = installHost({ ...replies, "vpn:getStatus": { error: { code, message: "Cannot reach the service." } } });
      const { appStore, unmount } = await mountApp();
      if (goesOn) {
        await waitFor(() => expect(appStore.get().route).toBe(replies === base ? "onboarding" : "home"));
        expect(appStore.get().connectionState).toBe("disconnected");
        expect(calls.includes("runtime:ensure")).toBe(replies === withKey);
      } else {
        await screen.findByRole("alert");
        expect(screen.getByRole("alert").textContent).toContain("Something went wrong");
        expect(appStore.get().route).toBe("loading");
      }
      unmount();
      vi.resetModules();
    }
  });

  it.each([
    ["WINDOWS_VPN_SERVICE_UNREACHABLE", true],
    ["WINDOWS_VPN_SERVICE_MISSING", true],
    ["WINDOWS_VPN_SERVICE_TIMEOUT", false],
    ["MIHOMO_CORE_DIGEST_MISMATCH", false],
  ])("a core installation failing with %s at start-up goes on: %s", async (code, goesOn) => {
    installHost({
      ...base,
      "key:get": { data: { key: "K" } },
      "account:getInfo": { data: { ...account } },
      "runtime:ensure": { error: { code, message: "The install failed." } },
    });
    const { appStore } = await mountApp();
    if (goesOn) {
      await waitFor(() => expect(appStore.get().route).toBe("home"));
    } else {
      await screen.findByRole("alert");
      expect(appStore.get().route).toBe("loading");
    }
  });

  it("a key:get failure shows its own message", async () => {
    installHost({ ...base, "key:get": { error: { code: "KEY_MISMATCH", message: "x" } } });
    await mountApp();
    await screen.findByRole("alert");
    expect(screen.getByRole("alert").textContent).toContain("Key is invalid or expired");
  });
});

// The host hands the page each reply and each event in a task of its own: by the next task the page has taken
// what came before.
const hostTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

type HostEventHandler = (event: { event: string; id: number; payload: unknown }) => void;

/** A host whose `held` channels answer only when the test lets them, and whose events the test sends. */
function installScriptedHost(replies: Record<string, Reply>, held: string[]) {
  const calls: string[] = [];
  const handlers = new Map<string, HostEventHandler>();
  const gates = new Map<string, () => void>();
  window.__WEXO_HOST__ = {
    invoke: async (command: string, args?: any) => {
      if (command !== "ipc_invoke") return null;
      const channel = args.request.channel as string;
      calls.push(channel);
      if (held.includes(channel) && !gates.has(channel)) await new Promise<void>((resolve) => gates.set(channel, resolve));
      return envelope(replies[channel]);
    },
    listen: async (event: string, handler: HostEventHandler) => {
      handlers.set(event, handler);
      return () => undefined;
    },
  };
  return {
    calls,
    async answer(channel: string) {
      await waitFor(() => expect(gates.has(channel)).toBe(true));
      gates.get(channel)!();
      await hostTurn();
    },
    async emit(event: string, payload: unknown) {
      await waitFor(() => expect(handlers.has(event)).toBe(true));
      handlers.get(event)!({ event, id: 0, payload });
      await hostTurn();
    },
  };
}

type Step = { reply: string } | { event: string; payload: unknown };

const nodeOf = (id: string) => ({ id, name: `Node ${id}`, nodeType: "vless", proOnly: false, available: true, selectable: true });
const accountLeft = (remaining: number) => ({
  ...account,
  traffic: { used: 0, total: 10, remaining },
  nodes: [nodeOf("7"), nodeOf("9")],
});
const settingsOf = (proxyMode: string, selectedNodeId: string, autoRefresh: string) => ({
  ...(base["settings:get"].data as object),
  proxyMode,
  selectedNodeId,
  autoRefresh,
});
const connected = { state: "connected", detail: null, connectedAtMs: 1000 };

/** A returning user with a cached account; the reads say smart mode on node 7, refresh every 6 h, disconnected. */
const returning: Record<string, Reply> = {
  ...base,
  "key:get": { data: { key: "K" } },
  "settings:get": { data: settingsOf("smart", "7", "6h") },
  "selection:get": { data: { mode: "smart", nodeId: "7" } },
  "account:getInfo": { data: accountLeft(1) },
  "runtime:ensure": { data: {} },
  "vpn:getTraffic": { data: { uploadTotal: 0, downloadTotal: 0, sampledAtMs: 0 } },
};
const notCached: Record<string, Reply> = { "account:getInfo": { data: null }, "node:refresh": { data: accountLeft(1) } };

/**
 * Starts the page on `replies` and plays the steps: the channels they answer are held until then, and the key
 * read until the end unless a step answers it, so the reads are applied after the steps.
 */
async function startThrough(replies: Record<string, Reply>, steps: Step[]) {
  const answered = steps.flatMap((step) => ("reply" in step ? [step.reply] : []));
  const keyLast = !answered.includes("key:get");
  const host = installScriptedHost(replies, keyLast ? [...answered, "key:get"] : answered);
  const { appStore } = await mountApp();
  for (const step of steps) {
    if ("reply" in step) await host.answer(step.reply);
    else await host.emit(step.event, step.payload);
  }
  if (keyLast) await host.answer("key:get");
  await waitFor(() => expect(appStore.get().route).toBe("home"));
  return { host, appStore };
}

describe("start-up reads and events", () => {
  const fromReads = { mode: "smart", selectedNodeId: "7", autoRefresh: "6h" };
  const reply = (channel: string): Step => ({ reply: channel });
  const event = (name: string, payload: unknown): Step => ({ event: name, payload });

  // What came last wins, whether an event or a read's reply; the settings carry the mode and node too.
  it.each<[string, Record<string, Reply>, Step[], Record<string, unknown>]>([
    ["a status event after the read's reply", {}, [reply("vpn:getStatus"), event("vpn:onStatus", connected)], { connectionState: "connected" }],
    ["a status event before the read's reply", {}, [event("vpn:onStatus", connected), reply("vpn:getStatus")], { connectionState: "disconnected" }],
    [
      "a settings event after both reads' replies",
      {},
      [reply("settings:get"), reply("selection:get"), event("settings:onChange", settingsOf("global", "9", "24h"))],
      { mode: "global", selectedNodeId: "9", autoRefresh: "24h" },
    ],
    ["a settings event before the read's reply", {}, [event("settings:onChange", settingsOf("global", "9", "24h")), reply("settings:get")], fromReads],
    [
      "a selection event after both reads' replies (the settings read keeps its other fields)",
      {},
      [reply("settings:get"), reply("selection:get"), event("selection:onChange", { mode: "global", nodeId: "9" })],
      { mode: "global", selectedNodeId: "9", autoRefresh: "6h" },
    ],
    ["a selection event before the read's reply", {}, [event("selection:onChange", { mode: "global", nodeId: "9" }), reply("selection:get")], fromReads],
    ["an account event after the read's reply", {}, [reply("account:getInfo"), event("node:onListUpdated", accountLeft(5))], { remainingBytes: 5 }],
    ["an account event before the read's reply", {}, [event("node:onListUpdated", accountLeft(5)), reply("account:getInfo")], { remainingBytes: 1 }],
    [
      "an account event after the refresh's answer",
      notCached,
      [reply("key:get"), reply("node:refresh"), event("node:onListUpdated", accountLeft(5))],
      { remainingBytes: 5 },
    ],
    [
      "an account event while the refresh waits",
      notCached,
      [reply("key:get"), event("node:onListUpdated", accountLeft(5)), reply("node:refresh")],
      { remainingBytes: 1 },
    ],
    [
      "a status event while the refresh waits",
      notCached,
      [reply("key:get"), event("vpn:onStatus", connected), reply("node:refresh")],
      { connectionState: "connected" },
    ],
  ])("%s", async (_name, over, steps, expected) => {
    const { appStore } = await startThrough({ ...returning, ...over }, steps);
    expect(appStore.get()).toMatchObject(expected);
  });

  it("a connecting reply and then a connected event leave the dial connected and taking presses", async () => {
    const replies = {
      ...returning,
      "vpn:getStatus": { data: { state: "connecting", detail: null, connectedAtMs: null } },
      "vpn:toggle": { data: { state: "disconnected", detail: null, connectedAtMs: null } },
    };
    const { host } = await startThrough(replies, [reply("vpn:getStatus"), event("vpn:onStatus", connected)]);
    const dial = document.querySelector(".connection-dial") as HTMLButtonElement;
    expect(document.querySelector(".connection-dial-wrap")?.getAttribute("data-state")).toBe("connected");
    fireEvent.click(dial);
    await waitFor(() => expect(host.calls).toContain("vpn:toggle"));
  });
});
