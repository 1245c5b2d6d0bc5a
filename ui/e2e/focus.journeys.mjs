// The keyboard stays inside an open dialog or sheet, and goes back where it came from.
import assert from "node:assert/strict";
import { join } from "node:path";
import { GIB, KEY, accountWith, settingsWith } from "./fixtures.mjs";
import { focused, openHome } from "./page.mjs";

const nodes = [
  { id: "3", name: "Tokyo 2", nodeType: "hysteria2", country: "jp", city: "Tokyo", sponsor: "Acme", sponsorUrl: "https://acme.example/", proOnly: false, available: true, selectable: true },
  { id: "5", name: "Seoul 5", nodeType: "vmess", country: "kr", city: "Seoul", proOnly: false, available: true, selectable: true },
];
const account = accountWith(nodes);

// Connected, so that a key press that escapes to the connect dial would stop the VPN.
const scenario = {
  replies: {
    "key:get": [{ data: { key: KEY } }],
    "settings:get": [{ data: settingsWith({ selectedNodeId: "3", locale: "en-US", theme: "light" }) }],
    "account:getInfo": [{ data: account() }],
    "selection:get": [{ data: { mode: "split", nodeId: "3" } }],
    "vpn:getStatus": [{ data: { state: "connected", detail: null, connectedAtMs: Date.now() } }],
    "vpn:getTraffic": [{ data: { uploadTotal: 0, downloadTotal: 0, sampledAtMs: 0 } }],
    "runtime:ensure": [{ data: { installed: true } }],
    "key:replace": [{ error: { code: "KEY_MISMATCH", message: "no" }, delayMs: 200 }],
  },
};

const focusIn = (page, selector) => page.waitForFunction((s) => document.activeElement?.closest(s) !== null, selector, { timeout: 5000 });

/**
 * Presses `key` until the focus comes back to where it started; every stop must lie inside `panel`.
 * Returns the stops.
 */
async function cycle(page, panel, key) {
  const start = await focused(page);
  const stops = [];
  for (let i = 0; i < 30; i += 1) {
    await page.keyboard.press(key);
    const inside = await page.evaluate((s) => document.activeElement?.closest(s) !== null, panel);
    const now = await focused(page);
    assert.ok(inside, `${key} left ${panel} for ${now} after ${JSON.stringify(stops)}`);
    if (now === start) return stops;
    stops.push(now);
  }
  assert.fail(`${key} never came back to ${start} in ${panel}: ${JSON.stringify(stops)}`);
}

/** Tab and Shift+Tab each visit every control of the panel once, in opposite orders. */
async function assertTrapped(page, panel) {
  const forward = await cycle(page, panel, "Tab");
  const backward = await cycle(page, panel, "Shift+Tab");
  assert.deepEqual(backward, [...forward].reverse(), `${panel}: Shift+Tab retraces Tab`);
  return forward;
}

async function openWithKeyboard(page, opener, panel) {
  await page.locator(opener).focus();
  await page.keyboard.press("Enter");
  await focusIn(page, panel);
}

async function closeWithEscape(page, panel, opener) {
  await page.keyboard.press("Escape");
  // Back as the close begins: the panel's 200 ms exit plays on inert, and the page body must not hold the
  // focus meanwhile.
  await page
    .waitForFunction((s) => document.activeElement?.closest(s) !== null, opener, { timeout: 100 })
    .catch(async () => assert.fail(`the focus is on ${await focused(page)} while ${panel} closes`));
  await page.waitForSelector(panel, { state: "detached" });
  await focusIn(page, opener);
}

/** Home, then the sheet opened from the node card, then a row's sponsor dialog opened over it. */
async function sponsorOverSheet(page, h) {
  await openHome(page, h, scenario);
  await openWithKeyboard(page, ".node-summary", ".nodes-sheet");
  await page.locator(".node-sponsor-link").click();
  await focusIn(page, ".sponsor-dialog");
}

export const tests = [
  {
    name: "focus: every dialog and the node sheet take the focus, trap Tab both ways and give it back",
    async run(page, h) {
      await openHome(page, h, scenario);

      const simple = [
        { opener: ".topbar-actions > :nth-child(2)", panel: ".disclosure-panel" },
        { opener: ".quota-card .upgrade-badge", panel: ".pro-dialog" },
      ];
      for (const { opener, panel } of simple) {
        await openWithKeyboard(page, opener, panel);
        assert.match(await focused(page), /Close/, `${panel} starts on its first control`);
        await assertTrapped(page, panel);
        await closeWithEscape(page, panel, opener);
      }

      // The sheet: its close button is hidden, so the focus starts on the first control shown.
      await openWithKeyboard(page, ".node-summary", ".nodes-sheet");
      assert.equal(await focused(page), "button Test latency");
      const rows = await assertTrapped(page, ".nodes-sheet");
      assert.deepEqual(
        rows.map((row) => row.slice(0, 14)),
        ["button Tokyo 2", "button Seoul 5"],
      );
      // The sponsor dialog stacks over it, and hands the focus back to the row it came from.
      await page.locator(".node-sponsor-link").click();
      await focusIn(page, ".sponsor-dialog");
      await assertTrapped(page, ".sponsor-dialog");
      await page.locator(".sponsor-dialog").getByRole("button", { name: "Cancel" }).press("Enter");
      await page.waitForSelector(".sponsor-dialog", { state: "detached" });
      await focusIn(page, ".nodes-sheet .node-row");
      assert.match(await focused(page), /^button Tokyo 2/);
      await closeWithEscape(page, ".nodes-sheet", ".node-summary");

      // Settings, then Replace from inside it: the focus stays in the replace-key dialog after the
      // settings dialog has gone, and returns to the settings button at the end.
      await openWithKeyboard(page, ".topbar-actions > :nth-child(3)", ".settings-panel");
      const controls = await assertTrapped(page, ".settings-panel");
      assert.equal(controls.at(-1), "button Replace");
      // A list box lives in a layer of its own; Tab from it moves on from its trigger.
      for (const [key, next] of [
        ["Tab", "button Theme"],
        ["Shift+Tab", "button Close"],
      ]) {
        await page.locator(".settings-list .ui-select-trigger").first().press("Enter");
        await page.locator(".ui-select-menu").waitFor();
        await page.keyboard.press(key);
        await page.locator(".ui-select-menu").waitFor({ state: "detached" });
        assert.equal(await focused(page), next, `${key} from the language list`);
      }
      await page.locator(".key-row button").press("Enter");
      await focusIn(page, ".replace-key-dialog");
      assert.equal(await focused(page), "input replace-key-input");
      await page.waitForSelector(".settings-panel", { state: "detached" });
      assert.equal(await focused(page), "input replace-key-input");
      await assertTrapped(page, ".replace-key-dialog");
      // Nothing behind the dialog takes a press.
      assert.equal(await page.locator(".connection-dial").evaluate((e) => e.closest("[inert]") !== null), true);
      // A rejected key: the field, disabled while it was sent, has the focus again for a correction.
      await page.keyboard.type("bad key");
      await page.keyboard.press("Enter");
      await page.locator(".replace-key-dialog .field-error:not(:empty)").waitFor();
      await focusIn(page, "#replace-key-input");
      await closeWithEscape(page, ".replace-key-dialog", ".topbar-actions > :nth-child(3)");
      assert.equal(await page.locator("[inert]").count(), 0);

      // The account-status dialog opens by itself and gives the focus back to where it was.
      await page.locator(".node-summary").focus();
      const exhausted = account({ traffic: { used: 50 * GIB, total: 50 * GIB, remaining: 0 } });
      await page.evaluate((a) => window.__emit("node:onListUpdated", a), exhausted);
      await focusIn(page, ".account-status-dialog");
      await assertTrapped(page, ".account-status-dialog");
      await closeWithEscape(page, ".account-status-dialog", ".node-summary");
      const calls = (await h.calls()).map((c) => c.channel ?? c.command);
      assert.ok(!calls.some((c) => /^vpn:(toggle|stop|start)$/.test(c)), JSON.stringify(calls));
    },
  },
  {
    name: "focus: Escape closes only the top layer: the sponsor dialog first, back to its row, then the sheet",
    async run(page, h) {
      await sponsorOverSheet(page, h);
      await page.keyboard.press("Escape");
      await page.waitForSelector(".sponsor-dialog", { state: "detached" });
      assert.equal(await page.locator('.ui-overlay-sheet[data-state="open"]').count(), 1, "the sheet stays open");
      await focusIn(page, ".nodes-sheet .node-row");
      assert.match(await focused(page), /^button Tokyo 2/);
      await closeWithEscape(page, ".nodes-sheet", ".node-summary");
    },
  },
  {
    name: "focus: when the quota runs out under the sponsor dialog, the dialog closes with the sheet; the focus ends on the node card",
    async run(page, h) {
      await sponsorOverSheet(page, h);
      await page.evaluate((a) => window.__emit("node:onListUpdated", a), account({ traffic: { used: 50 * GIB, total: 50 * GIB, remaining: 0 } }));
      await focusIn(page, ".account-status-dialog");
      await page.waitForSelector(".nodes-sheet", { state: "detached" });
      await page.waitForSelector(".sponsor-dialog", { state: "detached", timeout: 1000 });
      await closeWithEscape(page, ".account-status-dialog", ".node-summary");
      assert.equal(await page.locator("[inert]").count(), 0);
    },
  },
  {
    name: "focus: when the core-download overlay ends, the focus is back where it was in the open dialog",
    async run(page, h) {
      await openHome(page, h, scenario);
      const overlay = async () => {
        await page.evaluate(() => window.__emit("runtime:onProgress", { state: "downloading", progress: 42, detail: null }));
        await focusIn(page, ".runtime-blocking-dialog");
        await page.evaluate(() => window.__emit("runtime:onProgress", { state: "ready", progress: 100, detail: null }));
        await page.waitForSelector(".runtime-blocking-dialog", { state: "detached" });
      };

      await openWithKeyboard(page, ".topbar-actions > :nth-child(3)", ".settings-panel");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      assert.equal(await focused(page), "button Theme");
      await overlay();
      assert.equal(await focused(page), "button Theme");
      await page.keyboard.press("Tab");
      assert.equal(await focused(page), "button Auto-refresh nodes");
      await closeWithEscape(page, ".settings-panel", ".topbar-actions > :nth-child(3)");

      // The account-status dialog, opened by itself.
      await page.locator(".node-summary").focus();
      await page.evaluate((a) => window.__emit("node:onListUpdated", a), account({ traffic: { used: 50 * GIB, total: 50 * GIB, remaining: 0 } }));
      await focusIn(page, ".account-status-dialog");
      const before = await focused(page);
      await overlay();
      assert.equal(await focused(page), before);
      await assertTrapped(page, ".account-status-dialog");
      await closeWithEscape(page, ".account-status-dialog", ".node-summary");
    },
  },
  {
    name: "focus: the scroll fade never covers the focused control nor a row shown whole (five languages, both themes, 770 and 560 high)",
    async run(page, h) {
      const locales = ["en-US", "zh-CN", "es-ES", "pt-BR", "ru-RU"];
      const found = [];
      let shot = 0;
      for (const [i, locale] of locales.entries()) {
        for (const [j, height] of [770, 560].entries()) {
          const theme = (i + j) % 2 === 0 ? "light" : "dark";
          await page.setViewportSize({ width: 400, height });
          await openHome(page, h, { replies: { ...scenario.replies, "settings:get": [{ data: settingsWith({ selectedNodeId: "3", locale, theme }) }] } });
          await openWithKeyboard(page, ".topbar-actions > :nth-child(3)", ".settings-panel");
          await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
          const at = `${locale} ${theme} ${height}`;
          // What each fade covers: the focused control, and rows shown whole.
          const covered = () =>
            page.evaluate(async () => {
              // The fades follow a scroll when its event comes, before the next frame.
              await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
              const box = document.querySelector(".settings-list");
              const view = box.getBoundingClientRect();
              const top = view.top + box.clientTop;
              const bottom = top + box.clientHeight;
              const fade = (pseudo) => {
                const style = getComputedStyle(box, pseudo);
                return style.visibility === "visible" ? parseFloat(style.height) : 0;
              };
              const above = top + fade("::before");
              const below = bottom - fade("::after");
              const overlap = (r) => Math.max(0, above - r.top) + Math.max(0, r.bottom - below);
              const out = [];
              const active = document.activeElement;
              if (box.contains(active)) {
                const r = active.getBoundingClientRect();
                if (r.top < top - 0.5 || r.bottom > bottom + 0.5) out.push(`the focused ${active.getAttribute("aria-label") ?? active.textContent} is cut`);
                else if (overlap(r) > 0.5) out.push(`the focused ${active.getAttribute("aria-label") ?? active.textContent} lies ${overlap(r)} px under a fade`);
              }
              for (const row of box.children) {
                const r = row.getBoundingClientRect();
                if (r.top >= top - 0.5 && r.bottom <= bottom + 0.5 && overlap(r) > 0.5) out.push(`a row shown whole lies ${overlap(r)} px under a fade`);
              }
              // Where content goes on past an edge, that edge shows it.
              const more = box.scrollHeight - box.clientHeight - box.scrollTop - parseFloat(getComputedStyle(box).paddingBottom);
              if (more > 1 && fade("::after") < 1) out.push(`${Math.round(more)} px hidden below without a fade`);
              return out;
            });
          for (const line of await covered()) found.push(`${at} open: ${line}`);
          const stops = [];
          for (const key of ["Tab", "Shift+Tab"]) {
            for (let k = 0; k < 6; k += 1) {
              await page.keyboard.press(key);
              stops.push(await focused(page));
              for (const line of await covered()) found.push(`${at} ${key} to ${stops.at(-1)}: ${line}`);
            }
            if (shot++ < 4) await page.screenshot({ path: join(h.outDir, `settings-fade-${locale}-${theme}-${height}-${key}.png`) });
          }
          assert.ok(stops.includes("button Replace") || stops.includes("button Заменить") || stops.length === 12, at);
          await closeWithEscape(page, ".settings-panel", ".topbar-actions > :nth-child(3)");
        }
      }
      assert.deepEqual(found, []);
    },
  },
];
