// A control busy with its own action keeps the keyboard focus, and a new screen gives the focus a place.
import assert from "node:assert/strict";
import { join } from "node:path";
import { KEY, twoNodeAccount as account, twoNodeHome as home, twoNodeSettings as settings } from "./fixtures.mjs";
import { focused, frames, openHome } from "./page.mjs";

const status = (state, connectedAtMs = null) => ({ state, detail: null, connectedAtMs });

const callCount = (page, channel) => page.evaluate((c) => window.__hostCalls.filter((call) => call.channel === c).length, channel);
const waitCalls = (page, channel, n) =>
  page.waitForFunction(([c, k]) => window.__hostCalls.filter((call) => call.channel === c).length === k, [channel, n], { timeout: 5000 });
async function assertFocusIn(page, selector, what) {
  const inside = await page.evaluate((s) => document.activeElement?.closest(s) !== null, selector);
  assert.ok(inside, `${what}: the focus is on ${await focused(page)}, not in ${selector}`);
}

const openSettings = async (page) => {
  await page.getByRole("button", { name: "Settings", exact: true }).press("Enter");
  await page.locator(".settings-panel").waitFor();
};

// Each control is pressed from the keyboard while its request is held back: the focus stays on it,
// the same keys start nothing more, and once the answer is in the same keys start the next request.
const controls = [
  {
    name: "the connect dial (connect, then disconnect)",
    channel: "vpn:toggle",
    replies: { "vpn:toggle": [{ data: status("connected", Date.now()), hold: true }, { data: status("disconnected"), hold: true }] },
    control: ".connection-dial",
    press: (page) => page.keyboard.press("Enter"),
  },
  {
    name: "a settings switch",
    channel: "settings:set",
    replies: { "settings:set": [{ data: settings({ startOnBoot: true }), hold: true }, { data: settings(), hold: true }] },
    open: openSettings,
    control: '.settings-panel [role="switch"][aria-label="Start at login"]',
    press: (page) => page.keyboard.press("Space"),
  },
  {
    name: "a settings list box",
    channel: "settings:set",
    replies: { "settings:set": [{ data: settings({ theme: "dark" }), hold: true }, { data: settings(), hold: true }] },
    open: openSettings,
    control: '.settings-panel .ui-select-trigger[aria-label="Theme"]',
    // Open the list, move from Light to Dark (then back up), choose: the list hands the focus to its trigger.
    press: async (page, round) => {
      await page.keyboard.press("Enter");
      await page.keyboard.press(round === 0 ? "ArrowDown" : "ArrowUp");
      await page.keyboard.press("Enter");
    },
  },
  {
    name: "the node sheet's Test latency",
    channel: "node:testDelay",
    replies: {
      "vpn:getStatus": [{ data: status("connected", Date.now()) }],
      "node:testDelay": [{ data: [{ nodeId: "3", delayMs: 120 }], hold: true }],
    },
    open: async (page) => {
      await page.locator(".node-summary").press("Enter");
      await page.locator(".nodes-sheet").waitFor();
    },
    control: '.nodes-sheet button[aria-label="Test latency"]',
    press: (page) => page.keyboard.press("Enter"),
  },
  {
    // A plain http page is refused, so the dialog stays open for the next press.
    name: "the upgrade dialog's confirm button",
    channel: "account:getBuyProUrl",
    replies: { "account:getBuyProUrl": [{ data: { url: "http://shop.example/pro" }, hold: true }] },
    open: async (page) => {
      await page.locator(".quota-card .upgrade-badge").press("Enter");
      await page.locator(".pro-dialog").waitFor();
    },
    control: ".pro-dialog .pro-action",
    press: (page) => page.keyboard.press("Enter"),
  },
  {
    name: "the mode selector (the focus follows the picked mode)",
    channel: "selection:set",
    replies: { "selection:set": [{ data: { mode: "smart", nodeId: "3" }, hold: true }, { data: { mode: "global", nodeId: "3" }, hold: true }] },
    control: ".mode-selector",
    focus: "#mode-option-split",
    press: (page) => page.keyboard.press("ArrowRight"),
  },
];

export const tests = [
  {
    name: "focus: a control busy with its own request keeps the focus and takes no second press; its keys work again after the answer",
    async run(page, h, context) {
      for (const c of controls) {
        const p = await context.newPage();
        try {
          await openHome(p, h, home(c.replies));
          await c.open?.(p);
          await p.locator(c.focus ?? c.control).focus();
          for (const round of [0, 1]) {
            await c.press(p, round);
            await waitCalls(p, c.channel, round + 1);
            await frames(p);
            await assertFocusIn(p, c.control, `${c.name} while busy`);
            // Told to screen readers as unavailable, and still showing the keyboard where it is (a ring,
            // or a list box's field border).
            const look = await p.evaluate(() => {
              const e = document.activeElement;
              const s = getComputedStyle(e);
              return { unavailable: e.getAttribute("aria-disabled"), ring: s.outlineStyle !== "none" || s.boxShadow.includes("inset") };
            });
            assert.deepEqual(look, { unavailable: "true", ring: true }, c.name);
            if (round === 0) await p.screenshot({ path: join(h.outDir, `busy-focus-${c.channel.replace(":", "-")}.png`) });
            await c.press(p, round);
            await frames(p);
            assert.equal(await callCount(p, c.channel), round + 1, `${c.name}: a press while busy sends nothing`);
            assert.equal(await p.locator(".ui-select-menu").count(), 0, `${c.name}: no list opens while busy`);
            await assertFocusIn(p, c.control, `${c.name} after a press while busy`);
            assert.equal(await p.evaluate((name) => window.__release(name), c.channel), 1);
            await p.waitForFunction(() => document.querySelector('[aria-disabled="true"]') === null);
            await assertFocusIn(p, c.control, `${c.name} after the answer`);
          }
        } finally {
          await p.close();
        }
      }
    },
  },
  {
    name: "focus: the key form keeps the focus on Continue through a rejected key, and home gives it to the dial",
    async run(page, h, context) {
      for (const via of ["Continue", "the field"]) {
        const p = await context.newPage();
        try {
          await h.installHostOn(
            p,
            home({
              "key:get": [{ data: { key: null } }],
              "account:getInfo": [{ data: null }],
              "key:replace": [{ error: { code: "KEY_INVALID", message: "rejected" }, hold: true }, { data: account(), hold: true }],
              "vpn:toggle": [{ data: status("connected", Date.now()) }],
            }),
          );
          await p.goto(h.baseUrl + "/");
          await p.waitForFunction(() => document.activeElement?.id === "onboarding-key");
          await p.keyboard.type(KEY);
          if (via === "Continue") await p.keyboard.press("Tab");
          const start = await focused(p);
          await p.keyboard.press("Enter");
          await waitCalls(p, "key:replace", 1);
          await frames(p);
          assert.equal(await focused(p), start, `${via}: while the key is checked`);
          await p.keyboard.press("Enter");
          await frames(p);
          assert.equal(await callCount(p, "key:replace"), 1, "Enter while the key is checked sends nothing");
          await p.evaluate(() => window.__release("key:replace"));
          await p.locator("#onboarding-error:not(:empty)").waitFor();
          assert.equal(await focused(p), start, `${via}: after the rejection`);
          await p.keyboard.press("Enter");
          await waitCalls(p, "key:replace", 2);
          await p.evaluate(() => window.__release("key:replace"));
          await p.waitForSelector('[data-screen="home"]');
          await p.waitForFunction(() => document.activeElement?.classList.contains("connection-dial"), null, { timeout: 5000 });
          // The next Enter connects.
          await p.keyboard.press("Enter");
          await waitCalls(p, "vpn:toggle", 1);
        } finally {
          await p.close();
        }
      }
    },
  },
  {
    name: "focus: the start-up error screen focuses Reload; a failed retry focuses the new Reload, a good one the dial",
    async run(page, h) {
      const failing = { error: { code: "SETTINGS_READ_FAILED", message: "busy disk" } };
      await h.installHost(home({ "settings:get": [failing, failing, { data: settings() }], "vpn:toggle": [{ data: status("connected", Date.now()) }] }));
      await page.goto(h.baseUrl + "/");
      await page.waitForSelector('.startup-page[role="alert"]');
      for (const attempt of [1, 2]) {
        await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Reload", null, { timeout: 5000 });
        await page.keyboard.press("Enter");
        await waitCalls(page, "settings:get", attempt + 1);
      }
      await page.waitForSelector('[data-screen="home"]');
      await page.waitForFunction(() => document.activeElement?.classList.contains("connection-dial"), null, { timeout: 5000 });
      await page.keyboard.press("Enter");
      await waitCalls(page, "vpn:toggle", 1);
    },
  },
];
