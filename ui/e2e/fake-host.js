// A fake of the desktop host's bridge object (src/bridge/host.ts), installed with addInitScript.
// The scenario maps a channel (or window command) to a list of replies used in turn; the last one
// repeats. A reply is {data}, {error: {code, message}}, {raw: envelope} or {reject: message},
// with an optional delayMs; with hold: true it waits until the page calls window.__release(name),
// which lets a test act while the request runs.
(scenario) => {
  const calls = [];
  const listeners = new Map();
  const counters = {};
  const held = new Map();
  let nextId = 1;
  const pick = (name) => {
    const list = scenario.replies[name];
    if (!list) return undefined;
    const i = counters[name] ?? 0;
    counters[name] = i + 1;
    return list[Math.min(i, list.length - 1)];
  };
  const answer = (name, reply, envelope) =>
    new Promise((resolve, reject) => {
      const settle = () =>
        setTimeout(() => {
          if (!reply) return resolve(envelope ? { ok: true, data: null, error: null } : null);
          if (reply.reject) return reject(reply.reject);
          if (!envelope) return resolve(reply.data ?? null);
          if (reply.raw) return resolve(reply.raw);
          if (reply.error) return resolve({ ok: false, data: null, error: reply.error });
          resolve({ ok: true, data: reply.data === undefined ? null : reply.data, error: null });
        }, reply?.delayMs ?? 0);
      if (reply?.hold) held.set(name, [...(held.get(name) ?? []), settle]);
      else settle();
    });
  // Answers the held requests of a channel or command; returns how many there were.
  window.__release = (name) => {
    const waiting = held.get(name) ?? [];
    held.delete(name);
    waiting.forEach((settle) => settle());
    return waiting.length;
  };
  window.__hostCalls = calls;
  window.__emit = (event, payload) => {
    for (const handler of listeners.get(event) ?? []) handler({ event, id: nextId++, payload });
  };
  window.__listenerCount = (event) => (listeners.get(event) ?? new Set()).size;
  window.__WEXO_HOST__ = {
    invoke(command, args) {
      if (command === "ipc_invoke") {
        const { channel, payload } = args.request;
        calls.push({ command, channel, payload, at: performance.now() });
        return answer(channel, pick(channel), true);
      }
      calls.push({ command, args: args ?? null, at: performance.now() });
      return answer(command, pick(command), false);
    },
    listen(event, handler) {
      calls.push({ command: "listen", event, at: performance.now() });
      const failing = (scenario.failListen ?? []).includes(event);
      if (failing) return Promise.reject(new Error("listen refused"));
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => {
        calls.push({ command: "unlisten", event, at: performance.now() });
        listeners.get(event)?.delete(handler);
      });
    },
  };
};
