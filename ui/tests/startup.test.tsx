// The start-up sequence in the shell, with a fake host installed before the modules load.
import { render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

type Reply = { data?: unknown; error?: { code: string; message: string } };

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
      const reply = replies[channel] ?? { data: null };
      return reply.error ? { ok: false, data: null, error: reply.error } : { ok: true, data: reply.data ?? null, error: null };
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

  it("a key:get failure shows its own message", async () => {
    installHost({ ...base, "key:get": { error: { code: "KEY_MISMATCH", message: "x" } } });
    await mountApp();
    await screen.findByRole("alert");
    expect(screen.getByRole("alert").textContent).toContain("Key is invalid or expired");
  });
});
