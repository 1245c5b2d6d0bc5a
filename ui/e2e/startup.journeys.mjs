// Start-up without dead ends: a key that cannot be used opens the key form, and an account service that
// cannot say which core is current does not keep a returning user from the home screen.
import assert from "node:assert/strict";
import { join } from "node:path";
import { accountWith, settingsWith } from "./fixtures.mjs";

const OLD_KEY = "WX-expired-0001";
const NEW_KEY = "WX-fresh-0002";
const account = accountWith([
  { id: "7", name: "Tokyo 1", nodeType: "vless", country: "jp", city: "Tokyo", sponsor: null, sponsorUrl: null, proOnly: false, available: true, selectable: true },
])();
const fail = (code, message = "backend text") => ({ error: { code, message } });

/** A returning user: stored key, cached account; `over` replaces single channels. */
const returning = (over = {}) => ({
  replies: {
    "key:get": [{ data: { key: OLD_KEY } }],
    "settings:get": [{ data: settingsWith({ locale: "en-US", theme: "light" }) }],
    "account:getInfo": [{ data: account }],
    "selection:get": [{ data: { mode: "split", nodeId: "7" } }],
    "vpn:getStatus": [{ data: { state: "disconnected", detail: null, connectedAtMs: null } }],
    "runtime:ensure": [{ data: { state: "ready" } }],
    "key:replace": [{ data: account }],
    ...over,
  },
});

const channels = (calls) => calls.filter((c) => c.command === "ipc_invoke").map((c) => c.channel);

export const tests = [
  {
    name: "start-up: a key that is rejected or cannot be read opens the key form with the error; a new key reaches home",
    async run(page, h, context) {
      const invalid = "Key is invalid or expired";
      const unreadable = "The saved Key could not be read. Enter it again.";
      const cases = [
        {
          name: "refresh rejects the key",
          over: { "account:getInfo": [{ data: null }], "node:refresh": [fail("KEY_INVALID")] },
          text: invalid,
        },
        {
          name: "the core check rejects the key",
          over: { "runtime:ensure": [fail("KEY_INVALID"), { data: { state: "ready" } }] },
          text: invalid,
        },
        { name: "key mismatch", over: { "runtime:ensure": [fail("KEY_MISMATCH"), { data: {} }] }, text: invalid },
        { name: "stored key does not open", over: { "key:get": [fail("DATA_STORE_READ_FAILED")] }, text: unreadable },
        { name: "config.json is not JSON", over: { "key:get": [fail("DATA_STORE_INVALID_JSON")] }, text: unreadable },
        {
          name: "a stored key of a bad form",
          over: { "key:get": [fail("KEY_INVALID")], "account:getInfo": [fail("DATA_STORE_INVALID_JSON")] },
          text: invalid,
        },
      ];
      for (const c of cases) {
        const p = await context.newPage();
        await h.installHostOn(p, returning(c.over));
        await p.goto(h.baseUrl + "/");
        await p.waitForSelector('.app-window-content[data-route="onboarding"]', { timeout: 5000 });
        assert.equal(await p.textContent("#onboarding-error"), c.text, c.name);
        assert.equal(await p.getAttribute("#onboarding-key", "aria-invalid"), "true", c.name);
        assert.equal(await p.inputValue("#onboarding-key"), "", `${c.name}: the unusable key is not shown`);
        assert.equal(await p.locator("main.startup-page[role='alert']").count(), 0, c.name);
        if (c.name === "the core check rejects the key") await p.screenshot({ path: join(h.outDir, "startup-key-rejected.png") });
        if (c.name === "stored key does not open") await p.screenshot({ path: join(h.outDir, "startup-key-unreadable.png") });

        await p.fill("#onboarding-key", `  ${NEW_KEY} `);
        assert.equal(await p.textContent("#onboarding-error"), "", `${c.name}: typing clears the error`);
        await p.keyboard.press("Enter");
        await p.waitForSelector('.app-window-content[data-route="home"]', { timeout: 5000 });
        const calls = await p.evaluate(() => window.__hostCalls);
        const replace = calls.find((call) => call.channel === "key:replace");
        assert.deepEqual(replace?.payload, { key: NEW_KEY }, c.name);
        const ch = channels(calls);
        assert.ok(ch.lastIndexOf("runtime:ensure") > ch.indexOf("key:replace"), `${c.name}: the core is ensured for the new key`);
        await p.close();
      }
    },
  },
  {
    name: "start-up: a failure a retry can mend keeps the error screen and its reload",
    async run(page, h) {
      await h.installHost(returning({ "runtime:ensure": [fail("NODE_API_NETWORK_ERROR"), { data: {} }] }));
      await page.goto(h.baseUrl + "/");
      await page.waitForSelector("main.startup-page[role='alert']");
      assert.equal(await page.textContent("main.startup-page p"), "Network error. Try again.");
      assert.equal(await page.locator("#onboarding-key").count(), 0);
      await page.getByRole("button", { name: "Reload" }).click();
      await page.waitForSelector('.app-window-content[data-route="home"]');
    },
  },
  {
    name: "start-up: a core check that failed with an installed core goes home and says so in the snackbar",
    async run(page, h) {
      const kept = {
        state: "skipped",
        reason: "core_check_failed",
        target: "linux-x64",
        path: "/var/lib/Wexo/Runtimes/mihomo",
        sha256: "ab".repeat(32),
        error: { code: "NODE_API_NETWORK_ERROR", message: "Failed to reach the Wexo account service" },
      };
      await h.installHost(returning({ "runtime:ensure": [{ data: kept }], "vpn:toggle": [{ data: { state: "connected", detail: null, connectedAtMs: 1 } }] }));
      await page.goto(h.baseUrl + "/");
      await page.waitForSelector('.app-window-content[data-route="home"]');
      await page.waitForSelector(".snackbar[data-state='open']");
      assert.equal(await page.textContent(".snackbar"), "Couldn't check for VPN core updates; using the installed core");
      await page.screenshot({ path: join(h.outDir, "startup-core-check-failed.png") });
      assert.ok(h.consoleLines.some((l) => l.startsWith("warning: Core check failed")), h.consoleLines.join("\n"));
      // The user connects with what is installed.
      await page.locator(".connection-dial").click();
      await page.waitForFunction(() => document.querySelector(".connection-dial-wrap")?.dataset.state === "connected");
    },
  },
];
