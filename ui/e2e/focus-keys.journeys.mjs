// A held key acts once per press: its repeats press nothing, neither the control that acted on the key
// (which keeps the focus through its action) nor the one the focus goes to next.
import assert from "node:assert/strict";
import { KEY, twoNodeAccount as account, twoNodeHome as home, twoNodeSettings as settings } from "./fixtures.mjs";
import { eachCase, focused, openHome } from "./page.mjs";

const status = (state) => ({ state, detail: null, connectedAtMs: state === "connected" ? Date.now() : null });
const count = (page, channel) => page.evaluate((c) => window.__hostCalls.filter((call) => call.channel === c).length, channel);
const counts = async (page, channels) => Object.fromEntries(await Promise.all(channels.map(async (c) => [c, await count(page, c)])));

/**
 * Holds a key for `ms` as Chromium's auto-repeat does: one key-down, repeats (marked `repeat`) from 500 ms
 * every 33 ms, one key-up. WebKitGTK under the X server's own repeat sends the same sequence (the journey of
 * the real program counts it).
 */
async function hold(page, name, ms) {
  const start = Date.now();
  await page.keyboard.down(name);
  await page.waitForTimeout(500);
  // Playwright marks a key-down of a key it holds as a repeat.
  while (Date.now() - start < ms) {
    await page.keyboard.down(name);
    await page.waitForTimeout(33);
  }
  await page.keyboard.up(name);
}

const dialState = (page) => page.locator(".connection-dial-wrap").getAttribute("data-state");

// Each case: what answers and how fast, where the focus is when the key goes down, how long it is held,
// the host calls it may make, and what shows at the end. A new press after the release acts again where
// `again` says so.
const cases = [
  {
    name: "the dial, connecting (answered in 300 ms, Enter held 1.2 s)",
    replies: { "vpn:toggle": [{ data: status("connected"), delayMs: 300 }, { data: status("disconnected"), delayMs: 300 }] },
    focus: ".connection-dial",
    holdMs: 1200,
    calls: { "vpn:toggle": 1 },
    end: async (page) => assert.equal(await dialState(page), "connected"),
    again: "vpn:toggle",
  },
  {
    name: "the dial, disconnecting (answered in 50 ms, Enter held 1 s)",
    replies: {
      "vpn:getStatus": [{ data: status("connected") }],
      "vpn:toggle": [{ data: status("disconnected"), delayMs: 50 }, { data: status("connected"), delayMs: 50 }],
    },
    focus: ".connection-dial",
    holdMs: 1000,
    calls: { "vpn:toggle": 1 },
    end: async (page) => assert.equal(await dialState(page), "disconnected"),
    again: "vpn:toggle",
  },
  {
    name: "the Start at login switch (saves answered in 30 ms, Enter held 1 s)",
    replies: { "settings:set": [{ data: settings({ startOnBoot: true }), delayMs: 30 }, { data: settings(), delayMs: 30 }] },
    open: async (page) => {
      await page.getByRole("button", { name: "Settings", exact: true }).press("Enter");
      await page.locator(".settings-panel").waitFor();
    },
    focus: '.settings-panel [role="switch"][aria-label="Start at login"]',
    holdMs: 1000,
    calls: { "settings:set": 1 },
    end: async (page) => assert.equal(await page.locator('[role="switch"][aria-label="Start at login"]').getAttribute("aria-checked"), "true"),
    again: "settings:set",
  },
  {
    name: "the key form into home (key accepted in 300 ms, Enter held 1.2 s)",
    onboarding: true,
    replies: {
      "key:get": [{ data: { key: null } }],
      "account:getInfo": [{ data: null }],
      "key:replace": [{ data: account(), delayMs: 300 }],
      "vpn:toggle": [{ data: status("connected") }],
    },
    focus: "#onboarding-key",
    holdMs: 1200,
    calls: { "key:replace": 1, "vpn:toggle": 0 },
    end: async (page) => {
      await page.waitForSelector('[data-screen="home"]');
      assert.equal(await dialState(page), "disconnected");
      assert.match(await focused(page), /^button Disconnected/);
    },
    again: "vpn:toggle",
  },
  {
    name: "a node row (selection answered in 30 ms, Enter held 1.2 s): no select, close, reopen cycle",
    replies: { "selection:set": [{ data: { mode: "split", nodeId: "5" }, delayMs: 30 }] },
    open: async (page) => {
      await page.locator(".node-summary").press("Enter");
      await page.locator(".nodes-sheet").waitFor();
    },
    focus: '.nodes-sheet .node-row[data-index="1"]',
    holdMs: 1200,
    calls: { "selection:set": 1 },
    end: async (page) => {
      await page.waitForSelector(".nodes-sheet", { state: "detached" });
      assert.ok(await page.evaluate(() => document.activeElement?.matches(".node-summary")), `the focus is on ${await focused(page)}`);
      assert.match(await page.locator(".node-summary").innerText(), /Seoul 5/);
    },
  },
  {
    name: "the mode selector (changes answered in 30 ms, ArrowRight held 1.2 s): one mode asked for, not each in turn",
    replies: {
      "selection:set": [
        { data: { mode: "smart", nodeId: "3" }, delayMs: 30 },
        { data: { mode: "global", nodeId: "3" }, delayMs: 30 },
        { data: { mode: "split", nodeId: "3" }, delayMs: 30 },
      ],
    },
    focus: "#mode-option-split",
    key: "ArrowRight",
    holdMs: 1200,
    calls: { "selection:set": 1 },
    end: async (page) => assert.equal(await focused(page), "button mode-option-smart"),
  },
];

export const tests = [
  {
    name: "keys: a held key acts once per press; the next press acts again",
    run: (page, h, context) =>
      eachCase(context, cases, async (p, c) => {
        if (c.onboarding) {
          await h.installHostOn(p, home(c.replies));
          await p.goto(h.baseUrl + "/");
          await p.waitForFunction(() => document.activeElement?.id === "onboarding-key");
          await p.keyboard.type(KEY);
        } else {
          await openHome(p, h, home(c.replies));
          await c.open?.(p);
        }
        await p.locator(c.focus).focus();
        await hold(p, c.key ?? "Enter", c.holdMs);
        // Let the answers of anything the repeats started come in.
        await p.waitForTimeout(700);
        assert.deepEqual(await counts(p, Object.keys(c.calls)), c.calls, "host calls");
        await c.end(p);
        if (c.again) {
          const before = await count(p, c.again);
          await p.keyboard.press("Enter");
          await p.waitForFunction(([ch, n]) => window.__hostCalls.filter((call) => call.channel === ch).length === n, [c.again, before + 1], { timeout: 2000 });
        }
      }),
  },
];
