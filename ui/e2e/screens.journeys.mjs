// User journeys through the screens, against the fake host bridge. Each ends on what the user sees.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { GIB, KEY, accountWith, homeReplies, settingsWith } from "./fixtures.mjs";
import { emit } from "./page.mjs";


const settings = (over = {}) => settingsWith({ locale: "en-US", theme: "light", ...over });

// Received order mixes what a free account may use with what it may not.
const nodes = [
  { id: "1", name: "Paris Pro", nodeType: "vless", country: "fr", city: "Paris", proOnly: true, available: true, selectable: false },
  { id: "2", name: "Oslo 1", nodeType: "trojan", country: "no", city: "Oslo", proOnly: false, available: false, selectable: true },
  { id: "3", name: "Tokyo 2", nodeType: "hysteria2", country: "jp", city: "Tokyo", sponsor: "Acme", sponsorUrl: "https://acme.example/", proOnly: false, available: true, selectable: true },
  { id: "4", name: "<img src=x onerror=alert(1)>Berlin", nodeType: "tuic", country: "de", city: "Berlin", sponsor: "<b>Evil</b>", sponsorUrl: "javascript:alert(1)", proOnly: false, available: true, selectable: true },
  { id: "5", name: "Seoul 5", nodeType: "vmess", country: "kr", city: "Seoul", proOnly: false, available: true, selectable: true },
  // One the backend's configuration leaves out (say, a protocol the core cannot use).
  { id: "6", name: "Lima 6", nodeType: "socks5", country: "pe", city: "Lima", proOnly: false, available: true, selectable: false },
];
const account = accountWith(nodes);
const status = (state, connectedAtMs = null) => ({ state, detail: null, connectedAtMs });

/** A stored key with a cached account: start-up lands on the home screen. */
const homeScenario = (over = {}) => ({
  replies: { ...homeReplies({ key: KEY, settings: settings(), account: account(), selection: { mode: "split", nodeId: "3" } }), ...over },
});
/** No stored key: start-up lands on onboarding. */
const onboardingScenario = (over = {}) =>
  homeScenario({ "key:get": [{ data: { key: null } }], "account:getInfo": [{ data: null }], ...over });

const calls = async (h, channel) => (await h.calls()).filter((c) => c.channel === channel || c.command === channel);
const text = (page, selector) => page.locator(selector).first().innerText();
const waitText = (page, selector, expected, timeout = 5000) =>
  page.waitForFunction(([s, e]) => document.querySelector(s)?.textContent === e, [selector, expected], { timeout });

async function openHome(page, h, over = {}) {
  await h.installHost(homeScenario(over));
  await page.goto(h.baseUrl + "/");
  await page.waitForSelector('[data-screen="home"]');
}

/** A message of a language table, read from its source so the tests follow the wording. */
function message(tag, key) {
  const source = readFileSync(new URL(`../src/i18n/messages/${tag}.ts`, import.meta.url), "utf8");
  const match = new RegExp(`\\b${key}:\\s*"((?:[^"\\\\]|\\\\.)*)"`).exec(source);
  assert.ok(match, `${key} in ${tag}`);
  return JSON.parse(`"${match[1]}"`);
}

async function choose(page, selectLabel, optionLabel) {
  await page.getByRole("button", { name: selectLabel, exact: true }).click();
  await page.getByRole("option", { name: optionLabel, exact: true }).click();
}

const hexToRgb = (hex) => {
  const n = parseInt(hex.trim().slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
};

export const tests = [
  {
    name: "onboarding: a blank key, an invalid key, Get Key, then a valid key leads home",
    async run(page, h) {
      await h.installHost(
        onboardingScenario({
          "key:replace": [{ error: { code: "KEY_INVALID", message: "rejected" } }, { data: account(), delayMs: 200 }],
          "key:requestNew": [{ data: { key: "  FRESH-KEY-0001  " }, delayMs: 150 }],
        }),
      );
      await page.goto(h.baseUrl + "/");
      await page.waitForSelector('[data-screen="onboarding"]');
      await page.waitForFunction(() => document.activeElement?.id === "onboarding-key");
      const field = page.locator("#onboarding-key");
      const continueButton = page.getByRole("button", { name: "Continue" });

      await field.fill("   ");
      await continueButton.click();
      await waitText(page, "#onboarding-error", "Enter a Key");
      assert.equal(await field.getAttribute("aria-invalid"), "true");
      assert.equal((await calls(h, "key:replace")).length, 0);

      await field.fill("  NOT-A-KEY ");
      assert.equal(await text(page, "#onboarding-error"), "", "typing clears the error");
      await field.press("Enter");
      await waitText(page, "#onboarding-error", "Key is invalid or expired");
      assert.deepEqual((await calls(h, "key:replace"))[0].payload, { key: "NOT-A-KEY" });
      assert.equal(await field.inputValue(), "  NOT-A-KEY ", "the typed text stays");
      await page.screenshot({ path: join(h.outDir, "onboarding-error.png") });

      await page.getByRole("button", { name: "Get Key" }).click();
      await page.waitForFunction(() => document.querySelector("#onboarding-key").value.includes("FRESH-KEY-0001"));
      assert.equal(await text(page, "#onboarding-error"), "");
      assert.equal((await calls(h, "key:replace")).length, 1, "Get Key stores nothing");

      await continueButton.click();
      assert.equal(await continueButton.isDisabled(), true);
      await page.waitForSelector('[data-screen="home"]');
      const replaced = await calls(h, "key:replace");
      assert.deepEqual(replaced[1].payload, { key: "FRESH-KEY-0001" });
      const order = (await h.calls()).map((c) => c.channel).filter((c) => c === "key:replace" || c === "runtime:ensure");
      assert.deepEqual(order.slice(-2), ["key:replace", "runtime:ensure"]);
      assert.equal(await text(page, ".node-summary .summary-title"), "Tokyo 2");
    },
  },
  {
    name: "the core installation overlay shows the download progress of a key submission",
    async run(page, h) {
      await h.installHost(
        onboardingScenario({ "key:replace": [{ data: account() }], "runtime:ensure": [{ data: { installed: true }, delayMs: 60000 }] }),
      );
      await page.goto(h.baseUrl + "/");
      await page.locator("#onboarding-key").fill(KEY);
      await page.getByRole("button", { name: "Continue" }).click();
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.channel === "runtime:ensure"));
      await emit(page, "runtime:onProgress", { state: "checking", progress: null, detail: null });
      await waitText(page, ".runtime-blocking-dialog p", "Checking the VPN core");
      assert.equal(await page.locator(".runtime-progress").count(), 0);
      await emit(page, "runtime:onProgress", { state: "downloading", progress: 37, detail: null });
      await waitText(page, ".runtime-progress-label", "37%");
      assert.equal(await text(page, "#runtime-dialog-title"), "Preparing Wexo");
      assert.equal(await text(page, ".runtime-blocking-dialog p"), "Downloading the VPN core");
      const width = () => page.evaluate(() => document.querySelector(".runtime-progress-bar").style.width);
      assert.equal(await width(), "37%");
      await emit(page, "runtime:onProgress", { state: "downloading", progress: 81, detail: null });
      await waitText(page, ".runtime-progress-label", "81%");
      await page.waitForTimeout(250);
      await page.screenshot({ path: join(h.outDir, "runtime-overlay.png") });
      // The overlay keeps the keyboard: Tab does not reach the form underneath.
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement?.className), "runtime-blocking-dialog");
      await emit(page, "runtime:onProgress", { state: "updating", progress: null, detail: null });
      await waitText(page, "#runtime-dialog-title", "Updating Wexo");
      await emit(page, "runtime:onProgress", { state: "ready", progress: 100, detail: null });
      await page.waitForSelector(".runtime-blocking-overlay", { state: "detached" });
      assert.equal(await page.locator('[data-screen="onboarding"]').count(), 1, "still waiting for the ensure reply");
    },
  },
  {
    name: "connect and disconnect: the dial's states and the traffic numbers moving",
    async run(page, h) {
      const t0 = Date.now();
      const samples = Array.from({ length: 30 }, (_, i) => ({
        data: { uploadTotal: 4096 * i * i, downloadTotal: 1048576 * i * i, sampledAtMs: t0 + 1000 * i },
      }));
      await openHome(page, h, {
        "vpn:toggle": [{ data: status("connecting"), delayMs: 400 }, { data: status("disconnected") }],
        "vpn:getTraffic": samples,
      });
      const dial = page.locator(".connection-dial");
      const state = () => page.getAttribute(".connection-dial-wrap", "data-state");
      assert.equal(await state(), "disconnected");
      assert.equal(await dial.getAttribute("aria-label"), "Disconnected");
      await dial.click();
      // "Connecting" shows before the reply, and the dial takes no second press.
      assert.equal(await state(), "connecting");
      assert.equal(await text(page, ".connection-status"), "Connecting");
      assert.equal(await dial.isDisabled(), true);
      await page.waitForFunction(() => window.__hostCalls.filter((c) => c.channel === "vpn:toggle").length === 1);
      await page.waitForTimeout(450);
      await emit(page, "vpn:onStatus", status("connected", Date.now() - 65000));
      await waitText(page, ".connection-status", "Connected");
      assert.equal(await dial.isDisabled(), false);
      const download = () => text(page, ".stat-download .stat-value");
      await page.waitForFunction(() => /MB$/.test(document.querySelector(".stat-download .stat-value").textContent));
      const first = await download();
      await page.waitForFunction((v) => document.querySelector(".stat-download .stat-value").textContent !== v, first, { timeout: 4000 });
      assert.match(await text(page, ".stat-download .stat-secondary"), /MB\/s$/);
      assert.match(await text(page, ".stat-upload .stat-value"), /KB$/);
      assert.match(await text(page, ".stat-block.stat- .stat-value"), /^00:01:0\d$/);
      await dial.click();
      await waitText(page, ".connection-status", "Disconnected");
      assert.equal(await download(), "0 B");
      assert.equal(await text(page, ".stat-block.stat- .stat-value"), "00:00:00");
      assert.equal((await calls(h, "vpn:toggle")).length, 2);
    },
  },
  {
    name: "mode switch by click and by arrow keys",
    async run(page, h) {
      await openHome(page, h, {
        "selection:set": [
          { data: { mode: "global", nodeId: "3" }, hold: true },
          { data: { mode: "split", nodeId: "3" } },
          { data: { mode: "global", nodeId: "3" } },
          { data: { mode: "smart", nodeId: "3" } },
        ],
      });
      const checked = () => page.getAttribute('.mode-option[aria-checked="true"]', "id");
      await page.getByRole("radio", { name: "Global" }).click();
      // The old mode shows until the reply arrives.
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.channel === "selection:set"));
      assert.equal(await checked(), "mode-option-split");
      await page.evaluate(() => window.__release("selection:set"));
      await page.waitForFunction(() => document.querySelector("#mode-option-global").getAttribute("aria-checked") === "true");
      await page.locator("#mode-option-global").focus();
      await page.keyboard.press("ArrowRight");
      await page.waitForFunction(() => document.activeElement?.id === "mode-option-split");
      await page.waitForFunction(() => document.querySelector("#mode-option-split").getAttribute("aria-checked") === "true");
      await page.keyboard.press("ArrowUp");
      await page.waitForFunction(() => document.querySelector("#mode-option-global").getAttribute("aria-checked") === "true");
      await page.waitForFunction(() => document.activeElement?.id === "mode-option-global");
      await page.getByRole("radio", { name: "Smart" }).click();
      await page.waitForFunction(() => document.querySelector("#mode-option-smart").getAttribute("aria-checked") === "true");
      const modes = (await calls(h, "selection:set")).map((c) => c.payload);
      assert.deepEqual(modes, [{ mode: "global" }, { mode: "split" }, { mode: "global" }, { mode: "smart" }]);
      // In smart mode the node card explains itself and does not open the sheet.
      assert.equal(await text(page, ".node-summary .summary-title"), "Smart mode");
      assert.equal(await page.locator(".node-summary").isDisabled(), true);
    },
  },
  {
    name: "node sheet: free ordering, locked pro rows, unusable rows, latency only while connected, tier colours, selection",
    async run(page, h) {
      await openHome(page, h, {
        "node:testDelay": [{ data: [{ nodeId: "3", delayMs: 120 }, { nodeId: "4", delayMs: 2500 }, { nodeId: "5", delayMs: 3400 }] }],
        "selection:set": [{ error: { code: "NODE_DATA_NOT_READY", message: "later" } }, { data: { mode: "split", nodeId: "5" } }],
      });
      await page.locator(".node-summary").click();
      await page.waitForSelector(".nodes-sheet .node-row");
      const names = await page.locator(".node-row .summary-title").allInnerTexts();
      assert.deepEqual(names, ["Tokyo 2", "<img src=x onerror=alert(1)>Berlin", "Seoul 5", "Paris Pro", "Oslo 1", "Lima 6"]);
      assert.equal(await page.locator(".node-row img[src='x']").count(), 0, "names are text, not markup");
      const paris = page.locator(".node-row", { hasText: "Paris Pro" });
      assert.equal(await paris.isDisabled(), true);
      assert.equal(await paris.locator(".node-lock").count(), 1);
      assert.equal(await paris.locator(".node-state").count(), 0);
      assert.equal(await page.locator(".node-row", { hasText: "Oslo 1" }).isDisabled(), false, "unavailable rows stay selectable");
      const lima = page.locator(".node-row", { hasText: "Lima 6" });
      assert.equal(await lima.isDisabled(), true, "a node the backend cannot use is not offered");
      assert.equal(await lima.locator(".node-unavailable").innerText(), "Not available");
      assert.equal(await lima.locator(".node-state").count(), 0);
      assert.equal(await page.locator('.node-row[aria-pressed="true"] .summary-title').innerText(), "Tokyo 2");

      const testButton = page.getByRole("button", { name: "Test latency" });
      assert.equal(await testButton.isDisabled(), true);
      await emit(page, "vpn:onStatus", status("connected", Date.now()));
      await page.waitForFunction(() => !document.querySelector(".sheet-toolbar button").disabled);
      await testButton.click();
      await page.waitForSelector(".node-row .delay-badge");
      const tiers = await page.locator(".node-row .delay-badge").evaluateAll((els) => els.map((e) => [e.textContent, e.dataset.tier, getComputedStyle(e).color]));
      const token = (name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n), name);
      assert.deepEqual(tiers, [
        ["120ms", "good", hexToRgb(await token("--delay-green"))],
        ["2500ms", "fair", hexToRgb(await token("--delay-yellow"))],
        ["3400ms", "poor", hexToRgb(await token("--delay-red"))],
      ]);
      await emit(page, "vpn:onStatus", status("reconnecting", Date.now()));
      await page.waitForFunction(() => document.querySelector(".sheet-toolbar button").disabled);
      await page.screenshot({ path: join(h.outDir, "node-sheet.png") });

      // A failed choice keeps the sheet open and says why; the next one closes it.
      const seoul = page.locator(".node-row", { hasText: "Seoul 5" });
      await seoul.click();
      await waitText(page, ".snackbar", "Node data is not ready. Try again later.");
      assert.equal(await page.locator('.ui-overlay-sheet[data-state="open"]').count(), 1);
      await seoul.click();
      await page.waitForSelector(".ui-overlay-sheet", { state: "detached" });
      assert.equal(await text(page, ".node-summary .summary-title"), "Seoul 5");
      assert.equal(await text(page, ".node-summary .delay-badge"), "3400ms");
      await paris.click({ force: true }).catch(() => undefined);
      assert.deepEqual((await calls(h, "selection:set")).map((c) => c.payload), [{ nodeId: "5" }, { nodeId: "5" }]);
    },
  },
  {
    name: "a sponsor link asks before opening, and opens only an https address",
    async run(page, h) {
      await openHome(page, h, { open_url: [{ data: null }] });
      await page.locator(".node-summary").click();
      await page.locator(".node-row", { hasText: "Tokyo 2" }).locator(".node-sponsor-link").click();
      await waitText(page, ".sponsor-dialog p", "Go to Acme's website?");
      assert.equal((await calls(h, "selection:set")).length, 0, "the link does not select its row");
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(h.outDir, "sponsor-dialog.png") });
      await page.locator(".sponsor-dialog").getByRole("button", { name: "Go" }).click();
      await page.waitForSelector(".sponsor-dialog", { state: "detached" });
      assert.deepEqual((await calls(h, "open_url")).map((c) => c.args), [{ url: "https://acme.example/" }]);
      assert.equal(await page.locator('.ui-overlay-sheet[data-state="open"]').count(), 1, "the sheet stays");

      const evil = page.locator(".node-row", { hasText: "Berlin" }).locator(".node-sponsor-link");
      assert.equal(await evil.innerText(), "<b>Evil</b>");
      await evil.click();
      await waitText(page, ".sponsor-dialog p", "Go to <b>Evil</b>'s website?");
      await page.locator(".sponsor-dialog").getByRole("button", { name: "Go" }).click();
      await page.waitForTimeout(300);
      assert.equal((await calls(h, "open_url")).length, 1, "a javascript: address is never handed to the opener");
      assert.equal(await page.locator('.sponsor-dialog').count(), 1, "the dialog stays open");
      assert.ok(h.consoleLines.some((l) => l.startsWith("error: Failed to open the sponsor URL")));
      // One Escape closes the sponsor dialog, the next the sheet.
      await page.keyboard.press("Escape");
      await page.waitForSelector(".sponsor-dialog", { state: "detached" });
      assert.equal(await page.locator('.ui-overlay-sheet[data-state="open"]').count(), 1, "the sheet stays");
      await page.keyboard.press("Escape");
      await page.waitForSelector(".ui-overlay", { state: "detached" });
    },
  },
  {
    name: "exhausted quota opens the account-status dialog, again after each snapshot, and Go opens the reset page",
    async run(page, h) {
      const exhausted = account({ traffic: { used: 50 * GIB, total: 50 * GIB, remaining: 0 } });
      await openHome(page, h, {
        "account:getInfo": [{ data: exhausted }],
        "account:getResetUrl": [{ data: { url: "http://reset.example/" } }, { data: { url: "https://reset.example/r?k=1" } }],
        open_url: [{ data: null }],
      });
      await waitText(page, ".account-status-dialog h2", "Traffic exhausted");
      assert.equal(await text(page, ".account-status-dialog p"), message("en-US", "account_status_exhausted_message"));
      assert.equal(await page.getAttribute(".connection-dial-wrap", "data-state"), "blocked");
      assert.equal(await page.locator(".connection-dial").isDisabled(), true);
      assert.equal(await text(page, ".connection-status"), "Traffic exhausted");
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(h.outDir, "account-status-dialog.png") });
      const go = page.locator(".account-status-dialog").getByRole("button", { name: "Go" });
      await go.click();
      await page.waitForTimeout(300);
      assert.equal((await calls(h, "open_url")).length, 0, "a plain http page is not opened");
      await go.click();
      await page.waitForSelector(".account-status-dialog", { state: "detached" });
      assert.deepEqual((await calls(h, "open_url")).map((c) => c.args), [{ url: "https://reset.example/r?k=1" }]);
      await emit(page, "node:onListUpdated", exhausted);
      await waitText(page, ".account-status-dialog h2", "Traffic exhausted");
      await emit(page, "node:onListUpdated", account({ enabled: false }));
      await waitText(page, ".account-status-dialog h2", "Key disabled");
      await emit(page, "node:onListUpdated", account());
      await page.waitForSelector(".account-status-dialog", { state: "detached" });
      assert.equal(await text(page, ".connection-status"), "Disconnected");
    },
  },
  {
    name: "language switch to each of the five languages from the settings dialog",
    async run(page, h) {
      const order = ["zh-CN", "ru-RU", "es-ES", "pt-BR", "en-US"];
      const names = { "zh-CN": "中文", "ru-RU": "Русский", "es-ES": "Español", "pt-BR": "Português", "en-US": "English" };
      await openHome(page, h, { "settings:set": order.map((locale) => ({ data: settings({ locale }) })) });
      let previous = "en-US";
      for (const tag of order) {
        await page.getByRole("button", { name: message(previous, "action_settings"), exact: true }).click();
        await page.waitForSelector('.settings-panel');
        await choose(page, message(previous, "settings_language"), names[tag]);
        await page.waitForFunction((tg) => document.documentElement.lang === tg, tag);
        await waitText(page, ".connection-status", message(tag, "status_disconnected"));
        await waitText(page, ".settings-panel h2", message(tag, "tab_settings"));
        assert.equal(await text(page, ".settings-panel .key-row strong"), message(tag, "onboarding_key_label"));
        if (tag === "ru-RU") await page.waitForTimeout(300).then(() => page.screenshot({ path: join(h.outDir, "settings-ru.png") }));
        await page.keyboard.press("Escape");
        await page.waitForSelector(".settings-panel", { state: "detached" });
        previous = tag;
      }
      const saved = (await calls(h, "settings:set")).map((c) => c.payload.locale);
      assert.deepEqual(saved, order);
      // The notice follows the language it announces.
      await waitText(page, ".snackbar", "Language changed");
    },
  },
  {
    name: "theme switch from the settings dialog, and a failed write puts the old theme back",
    async run(page, h) {
      await openHome(page, h, {
        "settings:set": [
          { data: settings({ theme: "dark" }) },
          { error: { code: "SETTINGS_WRITE_FAILED", message: "disk full" }, delayMs: 300 },
        ],
      });
      const background = () => page.evaluate(() => getComputedStyle(document.querySelector(".home-page")).backgroundColor);
      const light = await background();
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      await choose(page, "Theme", "Dark");
      await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      assert.notEqual(await background(), light);
      await page.waitForTimeout(250);
      await page.screenshot({ path: join(h.outDir, "settings-dark.png") });
      await choose(page, "Theme", "Light");
      // Shown at once, every control disabled while the write runs, then reverted.
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "light");
      assert.equal(await page.getByRole("switch", { name: "Close to tray" }).isDisabled(), true);
      await waitText(page, ".snackbar", "Something went wrong");
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
      assert.equal(await text(page, ".settings-panel .ui-select-value >> nth=1"), "Dark");
      const themes = (await calls(h, "set_theme")).map((c) => c.args.theme);
      assert.deepEqual(themes, ["light", "dark", "light", "dark"]);
      await page.getByRole("switch", { name: "Start at login" }).click();
      await page.waitForFunction(() => window.__hostCalls.filter((c) => c.channel === "settings:set").length === 3);
      assert.equal((await calls(h, "settings:set"))[2].payload.startOnBoot, true);
    },
  },
  {
    name: "replace key: blank, rejected, then accepted with the success message",
    async run(page, h) {
      const newKey = "NEWKEY-1234-5678-ABCD";
      await openHome(page, h, {
        "key:replace": [{ error: { code: "KEY_MISMATCH", message: "no" } }, { data: account({ isPro: true }), delayMs: 200 }],
      });
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      assert.equal(await text(page, ".key-row .settings-row-copy span"), `WX-7${"•".repeat(12)}3a57`);
      await page.getByRole("button", { name: "Replace" }).click();
      await page.waitForSelector(".replace-key-dialog");
      await page.waitForSelector(".settings-panel", { state: "detached" });
      const field = page.locator("#replace-key-input");
      await page.getByRole("button", { name: "Save" }).click();
      await waitText(page, ".replace-key-dialog .field-error", "Enter a Key");
      // The error line in the error colour, as its label.
      const colours = await page.evaluate(() =>
        [".replace-key-dialog .field-error", ".replace-key-dialog .field-label"].map((s) => getComputedStyle(document.querySelector(s)).color),
      );
      assert.deepEqual(colours, ["rgb(224, 80, 60)", "rgb(224, 80, 60)"]);
      await field.fill("bad key");
      await field.press("Enter");
      await waitText(page, ".replace-key-dialog .field-error", "Key is invalid or expired");
      await field.fill(` ${newKey} `);
      await page.getByRole("button", { name: "Save" }).click();
      assert.equal(await field.isDisabled(), true);
      await page.waitForSelector(".replace-key-dialog", { state: "detached" });
      await waitText(page, ".snackbar", "Refresh successful");
      assert.deepEqual((await calls(h, "key:replace")).map((c) => c.payload), [{ key: "bad key" }, { key: newKey }]);
      assert.equal(await text(page, ".pro-badge"), "PRO");
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      assert.equal(await text(page, ".key-row .settings-row-copy span"), `NEWK${"•".repeat(12)}ABCD`);
      // A fresh opening starts empty.
      await page.getByRole("button", { name: "Replace" }).click();
      assert.equal(await page.locator("#replace-key-input").inputValue(), "");
    },
  },
  {
    name: "two quick presses of refresh make one request; the icon spins for a full turn",
    async run(page, h) {
      await openHome(page, h, { "node:refresh": [{ data: account() }], "vpn:getStatus": [{ data: status("connected", Date.now()) }], "vpn:getTraffic": [{ data: { uploadTotal: 0, downloadTotal: 0, sampledAtMs: 0 } }] });
      const refresh = page.getByRole("button", { name: "Refresh" });
      // Timed in the page, from the class change itself: a loaded machine can stretch the driver's own clicks.
      await page.evaluate(() => {
        const button = document.querySelector(".topbar-actions .ui-button");
        const marks = (window.__spinMarks = []);
        new MutationObserver(() => marks.push([button.classList.contains("is-loading"), performance.now()])).observe(button, { attributes: true, attributeFilter: ["class"] });
      });
      await refresh.click();
      await refresh.click();
      assert.match(await refresh.getAttribute("class"), /is-loading/);
      await waitText(page, ".snackbar", "Refresh successful; changes apply after reconnecting");
      await page.waitForFunction(() => !document.querySelector(".topbar-actions .ui-button").classList.contains("is-loading"));
      const marks = await page.evaluate(() => window.__spinMarks);
      const on = marks.find(([loading]) => loading);
      const off = marks.findLast(([loading]) => !loading);
      assert.ok(on && off && off[1] - on[1] >= 600, `spins at least one turn: ${JSON.stringify(marks)}`);
      assert.equal((await calls(h, "node:refresh")).length, 1);
    },
  },
  {
    name: "upgrade and disclosure dialogs",
    async run(page, h) {
      await openHome(page, h, { "account:getBuyProUrl": [{ data: { url: "https://shop.example/pro" } }], open_url: [{ data: null }] });
      await page.getByRole("button", { name: "Upgrade to Pro" }).click();
      const items = await page.locator(".benefit-list li").allInnerTexts();
      assert.equal(items.length, 5);
      assert.equal(items[0], "Traffic quota: 1000GB");
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(h.outDir, "upgrade-dialog.png") });
      await page.getByRole("button", { name: "Upgrade now" }).dblclick();
      await page.waitForSelector(".pro-dialog", { state: "detached" });
      assert.equal((await calls(h, "account:getBuyProUrl")).length, 1);
      assert.deepEqual((await calls(h, "open_url")).map((c) => c.args.url), ["https://shop.example/pro"]);
      await page.getByRole("button", { name: "Privacy & ads" }).click();
      await page.waitForSelector(".disclosure-content section");
      assert.equal(await page.locator(".disclosure-content section").count(), 3);
    },
  },
  {
    name: "screenshots: home connected and disconnected, light and dark, 560 and 770 high",
    async run(page, h, context) {
      const connectedAt = Date.now() - 3723000;
      for (const theme of ["light", "dark"]) {
        for (const connected of [false, true]) {
          const p = await context.newPage();
          await h.installHostOn(p, homeScenario({
            "settings:get": [{ data: settings({ theme }) }],
            "node:testDelay": [{ data: [{ nodeId: "3", delayMs: 86 }, { nodeId: "5", delayMs: 2210 }, { nodeId: "2", delayMs: 3900 }] }],
            "vpn:getStatus": [{ data: connected ? status("connected", connectedAt) : status("disconnected") }],
            "vpn:getTraffic": Array.from({ length: 60 }, (_, i) => ({
              data: { uploadTotal: 3 * 1048576 + 24000 * i, downloadTotal: 212 * 1048576 + 640000 * i, sampledAtMs: 1000 * i },
            })),
          }));
          for (const height of [560, 770]) {
            await p.setViewportSize({ width: 400, height });
            await p.goto(h.baseUrl + "/");
            await p.waitForSelector('[data-screen="home"]');
            await p.waitForFunction(() => document.querySelector(".country-flag")?.getAttribute("src")?.includes("/assets/jp-"));
            if (connected) await p.waitForFunction(() => /KB\/s$/.test(document.querySelector(".stat-download .stat-secondary").textContent));
            await p.waitForTimeout(400);
            // Everything of the home screen fits: nothing below the quota card is cut off.
            const bottom = await p.evaluate(() => document.querySelector(".quota-card").getBoundingClientRect().bottom);
            assert.ok(bottom <= height, `quota card ends at ${bottom} in a ${height} px window`);
            await p.screenshot({ path: join(h.outDir, `home-${connected ? "connected" : "disconnected"}-${theme}-${height}.png`) });
            if (connected && height === 560) {
              // The panels in the smallest window: the settings list scrolls inside its dialog.
              await p.getByRole("button", { name: "Settings", exact: true }).click();
              await p.waitForTimeout(350);
              await p.screenshot({ path: join(h.outDir, `settings-${theme}-560.png`) });
              await p.keyboard.press("Escape");
              await p.locator(".node-summary").click();
              await p.getByRole("button", { name: "Test latency" }).click();
              await p.waitForTimeout(350);
              await p.screenshot({ path: join(h.outDir, `node-sheet-${theme}-560.png`) });
            }
          }
          await p.close();
        }
      }
    },
  },
];
