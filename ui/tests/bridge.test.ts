import { describe, expect, it, vi } from "vitest";
import { runningInShell, type WexoHost } from "../src/bridge/host";
import {
  ERROR_MESSAGE_TABLE,
  IpcChannels,
  IpcError,
  IpcEvents,
  backendApi,
  errorMessageFor,
  ipcInvoke,
  subscribeEvent,
} from "../src/bridge/ipc";
import { englishMessages } from "../src/i18n/messages/en-US";
import { translate } from "../src/i18n/locales";

function installHost(reply: (command: string, args: any) => unknown) {
  const host: WexoHost & { invoke: ReturnType<typeof vi.fn> } = {
    invoke: vi.fn((command: string, args?: Record<string, unknown>) => Promise.resolve(reply(command, args))),
    listen: vi.fn(),
  } as never;
  window.__WEXO_HOST__ = host;
  return host;
}

const failure = (p: Promise<unknown>): Promise<any> =>
  p.then(
    () => {
      throw new Error("resolved");
    },
    (e: unknown) => e,
  );

const t = (key: string, params?: Record<string, unknown>) => translate(englishMessages, key, params);

describe("ipcInvoke envelope", () => {
  it("sends the channel and payload inside {request}", async () => {
    const host = installHost(() => ({ ok: true, data: { key: null }, error: null }));
    await expect(ipcInvoke("key:get")).resolves.toEqual({ key: null });
    expect(host.invoke).toHaveBeenCalledWith("ipc_invoke", { request: { channel: "key:get", payload: null } });
  });

  it("resolves a present null data", async () => {
    installHost(() => ({ ok: true, data: null, error: null }));
    await expect(ipcInvoke("account:getInfo")).resolves.toBeNull();
  });

  it("fails with INVALID_IPC_RESPONSE when data is absent", async () => {
    installHost(() => ({ ok: true }));
    const error = await failure(ipcInvoke("vpn:getStatus"));
    expect(error).toBeInstanceOf(IpcError);
    expect(error.name).toBe("IpcError");
    expect(error.code).toBe("INVALID_IPC_RESPONSE");
    expect(error.message).toBe("The backend response did not include data");
    expect(errorMessageFor(error, t)).toBe("Something went wrong");
  });

  it("builds an IpcError from the backend error", async () => {
    installHost(() => ({ ok: false, data: null, error: { code: "KEY_INVALID", message: "The key is invalid", details: { field: "key" } } }));
    const error = await failure(ipcInvoke("key:replace", { key: "x" }));
    expect(error).toBeInstanceOf(IpcError);
    expect(error).toBeInstanceOf(Error);
    expect(error.code).toBe("KEY_INVALID");
    expect(error.message).toBe("The key is invalid");
    expect(error.details).toEqual({ field: "key" });
    expect(errorMessageFor(error, t)).toBe("Key is invalid or expired");
  });

  it("leaves details absent when the backend sent none", async () => {
    installHost(() => ({ ok: false, data: null, error: { code: "X", message: "m" } }));
    const error = await failure(ipcInvoke("vpn:toggle"));
    expect("details" in error).toBe(false);
  });

  it.each([
    [{ ok: false, data: null, error: null }],
    [{ ok: false }],
    [{ ok: "yes", data: 1 }],
    [null],
  ])("fails with UNKNOWN_IPC_ERROR for %j", async (reply) => {
    installHost(() => reply);
    const error = await failure(ipcInvoke("vpn:toggle"));
    expect(error.code).toBe("UNKNOWN_IPC_ERROR");
    expect(error.message).toBe("The backend request failed");
  });

  it("passes a framework rejection through unchanged", async () => {
    const rejection = "command plugin:window|hide not allowed";
    window.__WEXO_HOST__ = { invoke: () => Promise.reject(rejection), listen: vi.fn() } as never;
    const error = await failure(ipcInvoke("vpn:toggle"));
    expect(error).toBe(rejection);
    expect(errorMessageFor(error, t)).toBe("Something went wrong");
  });

  it("rejects when no host is present", async () => {
    await expect(ipcInvoke("key:get")).rejects.toThrow("Desktop host is not available");
    expect(runningInShell).toBe(false);
  });
});

describe("error table", () => {
  const rows: Array<[string, string]> = [
    ["KEY_INVALID", "Key is invalid or expired"],
    ["KEY_MISMATCH", "Key is invalid or expired"],
    ["ACCOUNT_DISABLED", "Key disabled"],
    ["TRAFFIC_EXHAUSTED", "Traffic exhausted"],
    ["MIHOMO_BINARY_NOT_FOUND", "System permission setup failed. Try again."],
    ["NODE_API_NETWORK_ERROR", "Network error. Try again."],
    ["NODE_API_TIMEOUT", "Network error. Try again."],
    ["MIHOMO_RUNTIME_DOWNLOAD_FAILED", "Network error. Try again."],
    ["MIHOMO_RUNTIME_STORAGE_FAILED", "Network error. Try again."],
    ["MIHOMO_RUNTIME_VERIFY_FAILED", "Invalid server response"],
    ["MIHOMO_RUNTIME_SIZE_INVALID", "Invalid server response"],
    ["MIHOMO_CORE_URL_INVALID", "Invalid server response"],
    ["MIHOMO_CORE_SHA256_INVALID", "Invalid server response"],
    ["MIHOMO_CORE_SIZE_INVALID", "Invalid server response"],
    ["MIHOMO_CORE_TARGET_UNAVAILABLE", "Invalid server response"],
    ["MIHOMO_CORE_RESPONSE_EMPTY", "Invalid server response"],
    ["NODE_API_MALFORMED_RESPONSE", "Invalid server response"],
    ["NODE_API_RESPONSE_TOO_LARGE", "Invalid server response"],
    ["NODE_DATA_NOT_READY", "Node data is not ready. Try again later."],
    ["NO_AVAILABLE_NODES", "Node data is not ready. Try again later."],
    ["UNKNOWN_IPC_ERROR", "Something went wrong"],
    ["INVALID_IPC_RESPONSE", "Something went wrong"],
    ["UNKNOWN_IPC_CHANNEL", "Something went wrong"],
    ["BRIDGE_STATE_LOCK_FAILED", "Something went wrong"],
  ];
  it.each(rows)("%s -> %s", (code, text) => {
    expect(errorMessageFor(new IpcError({ code, message: "backend text" }), t)).toBe(text);
  });

  it("covers every code of the table once", () => {
    const codes = ERROR_MESSAGE_TABLE.flatMap(([list]) => list);
    expect(new Set(codes).size).toBe(codes.length);
    expect(codes.length).toBe(20);
  });

  it.each([[new Error("plain")], ["text"], [null], [undefined], [{ code: "KEY_INVALID", message: "x" }]])(
    "non-IpcError %j gives error_unknown",
    (value) => {
      expect(errorMessageFor(value, t)).toBe("Something went wrong");
    },
  );
});

describe("tables and backendApi", () => {
  it("has 22 channels and 5 events", () => {
    expect(Object.keys(IpcChannels)).toHaveLength(22);
    expect(new Set(Object.values(IpcChannels)).size).toBe(22);
    expect(Object.values(IpcEvents)).toEqual([
      "vpn:onStatus",
      "selection:onChange",
      "node:onListUpdated",
      "settings:onChange",
      "runtime:onProgress",
    ]);
    expect(Object.keys(backendApi)).toHaveLength(27);
  });

  it("sends the member payloads", async () => {
    const host = installHost(() => ({ ok: true, data: null, error: null }));
    await backendApi.replaceKey("abc");
    await backendApi.setSelection({ mode: "smart" });
    await backendApi.setSelection({ nodeId: "42" });
    const settings = { proxyMode: "global", selectedNodeId: "1", locale: "en", autoRefresh: "6h", closeToTray: false, startOnBoot: true, theme: "dark" } as const;
    await backendApi.saveSettings(settings);
    await backendApi.toggleVpn();
    const requests = host.invoke.mock.calls.map((c: any[]) => c[1].request);
    expect(requests).toEqual([
      { channel: "key:replace", payload: { key: "abc" } },
      { channel: "selection:set", payload: { mode: "smart" } },
      { channel: "selection:set", payload: { nodeId: "42" } },
      { channel: "settings:set", payload: settings },
      { channel: "vpn:toggle", payload: null },
    ]);
  });
});

describe("subscribeEvent", () => {
  it("hands the payload alone to the handler and unlistens", async () => {
    let deliver: (e: { event: string; id: number; payload: unknown }) => void = () => {};
    const unlisten = vi.fn();
    window.__WEXO_HOST__ = {
      invoke: vi.fn(),
      listen: vi.fn((_event: string, handler: typeof deliver) => {
        deliver = handler;
        return Promise.resolve(unlisten);
      }),
    } as never;
    const handler = vi.fn();
    const stop = await backendApi.onVpnStatus(handler);
    expect((window.__WEXO_HOST__ as WexoHost).listen).toHaveBeenCalledWith("vpn:onStatus", expect.any(Function));
    deliver({ event: "vpn:onStatus", id: 7, payload: { state: "connected", connectedAtMs: 1 } });
    expect(handler).toHaveBeenCalledWith({ state: "connected", connectedAtMs: 1 });
    stop();
    await Promise.resolve();
    await Promise.resolve();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("rejects when the framework refuses the subscription", async () => {
    window.__WEXO_HOST__ = { invoke: vi.fn(), listen: () => Promise.reject(new Error("refused")) } as never;
    await expect(subscribeEvent("vpn:onStatus", () => {})).rejects.toThrow("refused");
  });
});
