// A state change that disables or removes the focused control hands the focus on inside the same layer.
import assert from "node:assert/strict";
import { GIB, accountWith, twoNodeAccount as account, twoNodeHome as home, twoNodes as nodes } from "./fixtures.mjs";
import { eachCase, emit, focused, openHome } from "./page.mjs";

const status = (state) => ({ state, detail: null, connectedAtMs: state === "connected" ? Date.now() : null });

/** Waits until the focus is on `selector` and shown in the window; fails naming where it is instead. */
async function focusLandsOn(page, selector, what) {
  const shown = () =>
    page.evaluate((s) => {
      const e = document.activeElement;
      if (!e?.matches(s)) return false;
      const r = e.getBoundingClientRect();
      return r.top >= 0 && r.bottom <= window.innerHeight && r.left >= 0 && r.right <= window.innerWidth;
    }, selector);
  for (let i = 0; i < 40 && !(await shown()); i += 1) await page.waitForTimeout(50);
  assert.ok(await shown(), `${what}: the focus is on ${await focused(page)}, not on ${selector} in view`);
}
/** Opens the node sheet from its card; connected, the focus starts on Test latency, else on the first row. */
const openSheet = async (page, first = '[aria-label="Test latency"]') => {
  await page.locator(".node-summary").press("Enter");
  await page.locator(".nodes-sheet").waitFor();
  await focusLandsOn(page, `.nodes-sheet ${first}`, "the sheet opened");
};

// Each case starts on the home screen, puts the focus on a control, makes the change that disables or
// removes it, and says where the focus must land.
const cases = [
  ...[
    ["exhausted", account({ traffic: { used: 50 * GIB, total: 50 * GIB, remaining: 0 } })],
    ["disabled", account({ enabled: false })],
  ].map(([why, blocked]) => ({
    name: `the dial, when the account is found ${why}: the account-status dialog, then the mode selector`,
    setup: (page) => page.locator(".connection-dial").focus(),
    change: (page) => emit(page, "node:onListUpdated", blocked),
    check: async (page) => {
      await focusLandsOn(page, ".account-status-dialog button", "the blocked state opened its dialog");
      await page.keyboard.press("Escape");
      await page.locator(".account-status-dialog").waitFor({ state: "detached" });
      // The dial is disabled now; the next control of the home screen takes the focus back.
      await focusLandsOn(page, "#mode-option-split", "the dialog closed");
    },
  })),
  {
    name: "Test latency, when the connection drops: the list's first row",
    replies: { "vpn:getStatus": [{ data: status("connected") }] },
    setup: openSheet,
    change: (page) => emit(page, "vpn:onStatus", status("disconnected")),
    check: async (page) => {
      await focusLandsOn(page, '.nodes-sheet .node-row[data-index="0"]', "the button was disabled");
      await page.keyboard.press("Tab");
      await focusLandsOn(page, '.nodes-sheet .node-row[data-index="1"]', "Tab from there");
    },
  },
  {
    name: "a node row, when its node becomes unavailable: the next enabled row",
    setup: (page) => openSheet(page, '.node-row[data-index="0"]'),
    change: (page) => emit(page, "node:onListUpdated", accountWith([{ ...nodes[0], selectable: false }, nodes[1]])()),
    // Unavailable nodes go last: Seoul is the first row now, and the focus stays with the list.
    check: (page) => focusLandsOn(page, ".nodes-sheet .node-row:not(:disabled)", "the row was disabled"),
  },
  {
    name: "the upgrade button, when the account becomes pro: the node card before it",
    setup: (page) => page.locator(".quota-card .upgrade-badge").focus(),
    change: (page) => emit(page, "node:onListUpdated", account({ isPro: true })),
    check: (page) => focusLandsOn(page, ".node-summary", "the button went away"),
  },
  {
    name: "the node card, when smart mode is chosen elsewhere: the upgrade button after it",
    setup: (page) => page.locator(".node-summary").focus(),
    change: (page) => emit(page, "selection:onChange", { mode: "smart", nodeId: "3" }),
    check: (page) => focusLandsOn(page, ".quota-card .upgrade-badge", "the card was disabled"),
  },
];

const exhausted = account({ traffic: { used: 50 * GIB, total: 50 * GIB, remaining: 0 } });
const openSettings = async (page) => {
  await page.getByRole("button", { name: "Settings", exact: true }).press("Enter");
  await focusLandsOn(page, ".settings-panel button", "the settings opened");
};
const openThemeList = async (page) => {
  await page.locator('.settings-panel .ui-select-trigger[aria-label="Theme"]').press("Enter");
  await page.locator(".ui-select-menu").waitFor();
  await focusLandsOn(page, ".ui-select-menu", "the list opened");
};
const REFRESH = '.home-topbar button[aria-label="Refresh"]';

// Places where the focus used to fall to the page body: each case starts on the home screen with its
// replies, does something, and says where the focus must be then.
const bodyCases = [
  ...[
    ["exhausted", exhausted, "Escape"],
    ["disabled", account({ enabled: false }), "Cancel"],
  ].map(([why, blocked, close]) => ({
    name: `an account ${why} at start-up, its dialog closed with ${close}: the screen's first control (the dial cannot take it)`,
    replies: { "account:getInfo": [{ data: blocked }] },
    act: async (page) => {
      await focusLandsOn(page, ".account-status-dialog button", "the dialog opened");
      if (close === "Escape") await page.keyboard.press("Escape");
      else await page.locator(".account-status-dialog").getByRole("button", { name: "Cancel" }).press("Enter");
      await page.locator(".account-status-dialog").waitFor({ state: "detached" });
    },
    lands: REFRESH,
  })),
  {
    name: "the account found blocked while a settings list box is open, its dialog closed: the screen's first control",
    act: async (page) => {
      await openSettings(page);
      await openThemeList(page);
      await emit(page, "node:onListUpdated", exhausted);
      await focusLandsOn(page, ".account-status-dialog button", "the dialog opened");
      await page.keyboard.press("Escape");
      await page.locator(".account-status-dialog").waitFor({ state: "detached" });
    },
    lands: REFRESH,
  },
  ...[
    ["the window losing the focus", (page) => page.evaluate(() => window.dispatchEvent(new Event("blur")))],
    ["a resize", (page) => page.setViewportSize({ width: 400, height: 700 })],
  ].map(([why, close]) => ({
    name: `a settings list box closed by ${why}: its trigger, and Tab goes on in the dialog`,
    act: async (page) => {
      await openSettings(page);
      await openThemeList(page);
      await close(page);
      await page.locator(".ui-select-menu").waitFor({ state: "detached" });
      await focusLandsOn(page, '.settings-panel .ui-select-trigger[aria-label="Theme"]', "the list closed");
      await page.keyboard.press("Tab");
    },
    lands: '.settings-panel .ui-select-trigger[aria-label="Auto-refresh nodes"]',
  })),
  {
    name: "a mode change refused: the checked option, and the next arrow asks again for the mode after it",
    replies: { "selection:set": [{ error: { code: "MIHOMO_API_FAILED", message: "core busy" } }, { data: { mode: "smart", nodeId: "3" } }] },
    act: async (page) => {
      await page.locator("#mode-option-split").focus();
      await page.keyboard.press("ArrowRight");
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.channel === "selection:set"));
      await page.locator(".snackbar").waitFor();
      await focusLandsOn(page, '#mode-option-split[aria-checked="true"]', "the change was refused");
      await page.keyboard.press("ArrowRight");
      await page.waitForSelector('#mode-option-smart[aria-checked="true"]');
      const asked = (await page.evaluate(() => window.__hostCalls.filter((c) => c.channel === "selection:set").map((c) => c.payload.mode))).join(", ");
      assert.equal(asked, "smart, smart");
    },
    lands: "#mode-option-smart",
  },
];

export const tests = [
  {
    name: "focus: where it used to fall to the page body (a blocked account's dialog, a list box closed aside, a refused mode change)",
    run: (page, h, context) =>
      eachCase(context, bodyCases, async (p, c) => {
        await openHome(p, h, home(c.replies));
        await c.act(p);
        await focusLandsOn(p, c.lands, "at the end");
      }),
  },
  {
    name: "focus guard: a control disabled or removed by a state change hands the focus on inside its layer",
    run: (page, h, context) =>
      eachCase(context, cases, async (p, c) => {
        await openHome(p, h, home(c.replies));
        await c.setup(p);
        await c.change(p);
        await c.check(p);
      }),
  },
  {
    name: "focus guard: after a click on the page background, a change that disables the last focused control leaves the focus alone",
    async run(page, h) {
      await openHome(page, h, home());
      await page.locator(".node-summary").focus();
      // The status line under the dial is no control: a click there puts the focus on the body on purpose.
      await page.locator(".connection-status").click();
      assert.equal(await focused(page), "body");
      await emit(page, "selection:onChange", { mode: "smart", nodeId: "3" });
      await page.waitForSelector(".node-summary:disabled");
      await page.waitForTimeout(100);
      assert.equal(await focused(page), "body");
    },
  },
  {
    name: "focus guard: the replace-key dialog keeps the focus on the field or button pressed while the key is sent",
    async run(page, h) {
      const rejected = { error: { code: "KEY_INVALID", message: "rejected" }, hold: true };
      await openHome(page, h, home({ "key:replace": [rejected] }));
      await page.getByRole("button", { name: "Settings", exact: true }).press("Enter");
      await page.locator(".key-row button").press("Enter");
      await focusLandsOn(page, "#replace-key-input", "the dialog opened");
      await page.keyboard.type("WX-not-a-key");
      for (const [round, control, tabs] of [
        [1, "#replace-key-input", 0],
        [2, '.replace-key-dialog button[type="submit"]', 2],
      ]) {
        for (let i = 0; i < tabs; i += 1) await page.keyboard.press("Tab");
        await page.keyboard.press("Enter");
        await page.waitForFunction((n) => window.__hostCalls.filter((c) => c.channel === "key:replace").length === n, round);
        await focusLandsOn(page, control, `round ${round}, while the key is sent`);
        assert.equal(await page.locator(control).getAttribute("aria-disabled"), "true");
        await page.keyboard.press("Enter");
        assert.equal(await page.evaluate(() => window.__release("key:replace")), 1, "a press while sending sends nothing");
        await page.locator(".replace-key-dialog .field-error:not(:empty)").waitFor();
        await focusLandsOn(page, control, `round ${round}, after the rejection`);
      }
    },
  },
  {
    name: "focus guard: home reached while the core-download overlay shows gives the focus to the dial when the overlay ends",
    async run(page, h) {
      await h.installHost(home({ "runtime:ensure": [{ data: { installed: true }, hold: true }] }));
      await page.goto(h.baseUrl + "/");
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.channel === "runtime:ensure"));
      await emit(page, "runtime:onProgress", { state: "downloading", progress: 42, detail: null });
      await focusLandsOn(page, ".runtime-blocking-dialog", "the overlay showed");
      await page.evaluate(() => window.__release("runtime:ensure"));
      await page.waitForSelector('[data-screen="home"] .connection-dial');
      await emit(page, "runtime:onProgress", { state: "ready", progress: 100, detail: null });
      await page.waitForSelector(".runtime-blocking-dialog", { state: "detached" });
      await focusLandsOn(page, ".connection-dial", "the overlay ended");
    },
  },
];
