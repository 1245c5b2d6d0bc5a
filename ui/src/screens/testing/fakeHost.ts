// A scripted host bridge for the screen tests: each channel answers with a function of its
// payload, or fails with the given backend error.
import type { AccountPayload, NodePayload } from "../../bridge/types";

export type Reply = { data: unknown } | { error: { code: string; message: string } } | (() => Promise<unknown>);

export interface FakeHost {
  calls: Array<{ channel: string; payload: unknown }>;
  channel: (name: string) => Array<unknown>;
}

export function installFakeHost(replies: Record<string, Reply | Reply[]>): FakeHost {
  const calls: FakeHost["calls"] = [];
  const used: Record<string, number> = {};
  window.__WEXO_HOST__ = {
    invoke: async (command, args) => {
      const { channel, payload } = (args as { request: { channel: string; payload: unknown } }).request ?? { channel: command, payload: args };
      calls.push({ channel, payload });
      const list = replies[channel];
      const options = Array.isArray(list) ? list : list === undefined ? [] : [list];
      const index = Math.min(used[channel] ?? 0, options.length - 1);
      used[channel] = (used[channel] ?? 0) + 1;
      const reply = options[index];
      if (reply === undefined) return { ok: true, data: null, error: null };
      if (typeof reply === "function") return { ok: true, data: await reply(), error: null };
      if ("error" in reply) return { ok: false, data: null, error: reply.error };
      return { ok: true, data: reply.data, error: null };
    },
    listen: async () => () => undefined,
  };
  return { calls, channel: (name) => calls.filter((c) => c.channel === name).map((c) => c.payload) };
}

export const node = (over: Partial<NodePayload> & { id: string }): NodePayload => ({
  name: `Node ${over.id}`,
  nodeType: "vless",
  country: "de",
  city: "Berlin",
  proOnly: false,
  available: true,
  // As the backend sends it for a free account.
  selectable: !over.proOnly,
  ...over,
});

export const account = (over: Partial<AccountPayload> = {}): AccountPayload => ({
  uuid: "u",
  enabled: true,
  isPro: false,
  traffic: { used: 0, total: 1000, remaining: 1000 },
  speedLimit: 0,
  deviceLimit: 1,
  nodes: [node({ id: "1" }), node({ id: "2" })],
  ...over,
});

/** Never settles: a request still running. */
export const pending = () => new Promise<never>(() => undefined);
