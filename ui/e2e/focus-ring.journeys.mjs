// Keyboard focus shows: every control Tab reaches draws a ring in the theme's primary colour, whole
// (no scroll box or window edge cuts it), while a pointer press draws none.
import assert from "node:assert/strict";
import { accountWith, manyNodes, twoNodeHome, twoNodeSettings } from "./fixtures.mjs";
import { eachCase, emit, focused, frames } from "./page.mjs";

const connected = { state: "connected", detail: null, connectedAtMs: Date.now() };
/** Connected (so that Test latency takes the focus), in the given theme. */
const home = (theme, over = {}) =>
  twoNodeHome({ "settings:get": [{ data: twoNodeSettings({ theme }) }], "vpn:getStatus": [{ data: connected }], ...over });
const onboarding = (theme) => home(theme, { "key:get": [{ data: { key: null } }], "account:getInfo": [{ data: null }] });

const byKeyboard = async (page, opener, panel) => {
  await page.locator(opener).focus();
  await page.keyboard.press("Enter");
  // The panel moves the focus in a task after it shows.
  await page.waitForFunction((p) => document.activeElement?.closest(p), panel, { timeout: 5000 });
};

/**
 * How the focused element shows the focus, or why it does not: an outline in --primary, or the field
 * look (a --primary border with an inset ring); then every box that clips its overflow, and the window,
 * must hold the whole ring.
 */
const focusProblem = (page) =>
  page.evaluate(async () => {
    const e = document.activeElement;
    if (!e || e === document.body) return null;
    // Panels scale in and fields' borders ease in; spinners never end.
    await Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {})));
    if (!e.matches(":focus-visible")) return "not :focus-visible after a key";
    const probe = document.body.appendChild(document.createElement("span"));
    probe.style.color = "var(--primary)";
    const primary = getComputedStyle(probe).color;
    probe.remove();
    const s = getComputedStyle(e);
    const outline = s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0;
    const field = parseFloat(s.borderTopWidth) > 0 && s.borderTopColor === primary && s.boxShadow.includes("inset");
    if (outline && field) return "a field draws an outline besides its border";
    if (outline && s.outlineColor !== primary) return `outline ${s.outlineColor}, not ${primary}`;
    if (!outline && !field) return `no ring (outline ${s.outlineStyle} ${s.outlineWidth}, border ${s.borderTopColor}, shadow ${s.boxShadow})`;
    const reach = outline ? Math.max(0, parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth)) : 0;
    const r = e.getBoundingClientRect();
    const ring = { left: r.left - reach, top: r.top - reach, right: r.right + reach, bottom: r.bottom + reach };
    const clips = [{ name: "the window", left: 0, top: 0, right: innerWidth, bottom: innerHeight }];
    for (let a = e.parentElement; a; a = a.parentElement) {
      const o = getComputedStyle(a);
      if (o.overflowX === "visible" && o.overflowY === "visible") continue;
      const b = a.getBoundingClientRect();
      const left = b.left + a.clientLeft;
      const top = b.top + a.clientTop;
      clips.push({ name: a.className || a.tagName, left, top, right: left + a.clientWidth, bottom: top + a.clientHeight });
    }
    const cut = clips.find((c) => ring.left < c.left - 0.5 || ring.top < c.top - 0.5 || ring.right > c.right + 0.5 || ring.bottom > c.bottom + 0.5);
    return cut ? `ring cut by ${cut.name}` : "";
  });

/**
 * Tabs from the focused control round to it again (the page body between rounds aside), checking every
 * stop; returns what went wrong and which of `reaches` no stop matched.
 */
async function tabRound(page, reaches) {
  const problems = [];
  const missed = new Set(reaches);
  const start = await focused(page);
  for (let i = 0; i < 40; i += 1) {
    const problem = await focusProblem(page);
    if (problem) problems.push(`${await focused(page)}: ${problem}`);
    for (const matched of await page.evaluate((r) => r.filter((s) => document.activeElement?.matches(s)), [...missed])) missed.delete(matched);
    await page.keyboard.press("Tab");
    await frames(page);
    if ((await focused(page)) === start) return { problems, missed: [...missed] };
  }
  assert.fail(`Tab never came back to ${start}`);
}

// Each screen, where the focus starts there, and controls the round must reach (so that it cannot pass
// on a screen that failed to open).
const screens = [
  {
    name: "home",
    scenario: home,
    open: (page) => page.waitForFunction(() => document.activeElement?.matches(".connection-dial")),
    reaches: [".window-control-close", ".topbar-actions button", ".connection-dial", ".mode-option", ".node-summary", ".upgrade-badge"],
  },
  {
    name: "settings",
    scenario: home,
    open: (page) => byKeyboard(page, '[aria-label="Settings"]', ".settings-panel"),
    reaches: [".ui-dialog-header button", ".ui-select-trigger", ".ui-switch.is-checked", ".ui-switch:not(.is-checked)", ".key-row button"],
  },
  {
    name: "replace key",
    scenario: home,
    open: async (page) => {
      await byKeyboard(page, '[aria-label="Settings"]', ".settings-panel");
      await byKeyboard(page, ".key-row button", ".replace-key-dialog");
    },
    reaches: ["input", ".alert-actions button"],
  },
  {
    // More rows than the list shows: Tab scrolls it, and the row it lands on sits at the list's edge.
    name: "node sheet",
    scenario: (theme) => home(theme, { "account:getInfo": [{ data: accountWith(manyNodes(12))() }] }),
    open: (page) => byKeyboard(page, ".node-summary", ".nodes-sheet"),
    reaches: [".sheet-toolbar button", ".node-row[aria-pressed=true]", ".node-row[aria-pressed=false]"],
  },
  {
    name: "upgrade dialog",
    scenario: home,
    open: (page) => byKeyboard(page, ".upgrade-badge", ".pro-dialog"),
    reaches: [".ui-dialog-header button", ".alert-actions button"],
  },
  {
    name: "onboarding",
    scenario: onboarding,
    open: (page) => page.waitForFunction(() => document.activeElement?.id === "onboarding-key"),
    reaches: ["#onboarding-key", ".ui-button-default", ".ui-button-secondary", ".window-control-close"],
  },
];

// Boxes that take the focus only to hold it, reached from the keyboard: they draw no ring.
const holders = [
  {
    name: "the select list",
    scenario: home("light"),
    open: async (page) => {
      await byKeyboard(page, '[aria-label="Settings"]', ".settings-panel");
      await page.locator(".ui-select-trigger").first().focus();
      await page.keyboard.press("Enter");
    },
    holder: ".ui-select-menu",
  },
  {
    name: "a node sheet with no node to choose",
    scenario: twoNodeHome({
      "account:getInfo": [{ data: accountWith([{ id: "9", name: "Lima Pro", nodeType: "vless", country: "pe", city: "Lima", proOnly: true, available: true, selectable: false }])() }],
      "selection:get": [{ data: { mode: "split", nodeId: null } }],
    }),
    open: (page) => byKeyboard(page, ".node-summary", ".nodes-sheet"),
    holder: ".nodes-sheet",
  },
  {
    name: "the core-download overlay",
    scenario: home("light"),
    open: async (page) => {
      await emit(page, "runtime:onProgress", { state: "downloading", progress: 42, detail: null });
      await page.keyboard.press("Tab");
    },
    holder: ".runtime-blocking-dialog",
  },
];

export const tests = [
  {
    name: "focus ring: every control Tab reaches shows a whole ring in both themes; a click shows none",
    async run(_page, h, context) {
      const cases = ["light", "dark"].flatMap((theme) => screens.map((s) => ({ ...s, theme, name: `${s.name} (${theme})` })));
      await eachCase(context, cases, async (page, c) => {
        await h.installHostOn(page, c.scenario(c.theme));
        await page.goto(h.baseUrl + "/");
        await page.waitForSelector("main[data-screen]");
        await c.open(page);
        assert.deepEqual(await tabRound(page, c.reaches), { problems: [], missed: [] });
      });

      await eachCase(context, holders, async (page, c) => {
        await h.installHostOn(page, c.scenario);
        await page.goto(h.baseUrl + "/");
        await page.waitForSelector('[data-screen="home"] .connection-dial');
        await c.open(page);
        await page.waitForFunction((s) => document.activeElement?.matches(s), c.holder, { timeout: 5000 });
        const shown = await page.evaluate(() => [document.activeElement.matches(":focus-visible"), getComputedStyle(document.activeElement).outlineStyle]);
        assert.deepEqual(shown, [true, "none"]);
      });

      // A click on a control that keeps the focus, and on one that opens a dialog focusing its first control.
      const page = await context.newPage();
      await h.installHostOn(page, home("light"));
      await page.goto(h.baseUrl + "/");
      await page.waitForSelector('[data-screen="home"] .connection-dial');
      const ringless = () =>
        page.evaluate(() => {
          const e = document.activeElement;
          return { on: e?.getAttribute("aria-label"), visible: e?.matches(":focus-visible"), outline: getComputedStyle(e).outlineStyle };
        });
      await page.getByRole("button", { name: "Refresh" }).click();
      assert.deepEqual(await ringless(), { on: "Refresh", visible: false, outline: "none" });
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      await page.waitForFunction(() => document.activeElement?.closest(".settings-panel"));
      assert.deepEqual(await ringless(), { on: "Close", visible: false, outline: "none" });
      await page.close();
    },
  },
];
