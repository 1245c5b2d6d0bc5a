// The browser test cases. Each runs in a fresh context; `installHost` installs the fake bridge.
import assert from "node:assert/strict";
import { join } from "node:path";
import { accountWith, settingsWith } from "./fixtures.mjs";

const settings = settingsWith;
const account = accountWith([
  { id: "101", name: "<b>Berlin</b> 1", nodeType: "vless", country: "DE", city: "Berlin", sponsor: null, sponsorUrl: null, proOnly: false, available: true, selectable: true },
  { id: "102", name: "Tokyo 2", nodeType: "hysteria2", country: "jp", city: "Tokyo", sponsor: "Acme", sponsorUrl: "https://example.com", proOnly: false, available: true, selectable: true },
])();
const disconnected = { state: "disconnected", detail: null, connectedAtMs: null };
const selection = { mode: "split", nodeId: null };

/** A scenario where every read succeeds; `over` replaces single channels. */
const scenario = (over = {}, extra = {}) => ({
  replies: {
    "key:get": [{ data: { key: null } }],
    "settings:get": [{ data: settings() }],
    "account:getInfo": [{ data: null }],
    "selection:get": [{ data: selection }],
    "vpn:getStatus": [{ data: disconnected }],
    "runtime:ensure": [{ data: { installed: false } }],
    "node:refresh": [{ data: account }],
    ...over,
  },
  ...extra,
});

const channels = (calls) => calls.filter((c) => c.command === "ipc_invoke").map((c) => c.channel);
// The root component marks the content with the current route (its routes).
const waitScreen = (page, name, timeout = 5000) => page.waitForSelector(`.app-window-content[data-route="${name}"]`, { timeout });

export const tests = [
  {
    name: "start-up without a key shows onboarding and shows the window",
    async run(page, h) {
      await h.installHost(scenario());
      await page.goto(h.baseUrl + "/");
      await waitScreen(page, "onboarding");
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.command === "set_focus"));
      const calls = await h.calls();
      const ch = channels(calls);
      assert.deepEqual(
        [...ch].sort(),
        ["account:getInfo", "key:get", "selection:get", "settings:get", "vpn:getStatus"],
      );
      const listened = calls.filter((c) => c.command === "listen").map((c) => c.event).sort();
      assert.deepEqual(listened, ["node:onListUpdated", "runtime:onProgress", "selection:onChange", "settings:onChange", "vpn:onStatus"]);
      const commands = calls.filter((c) => c.command !== "ipc_invoke" && c.command !== "listen").map((c) => c.command);
      assert.deepEqual(commands.slice(0, 2), ["show", "set_focus"]);
      // The window is shown before the application loads: the show precedes every subscription.
      const shownAt = calls.find((c) => c.command === "show").at;
      assert.ok(calls.filter((c) => c.command === "listen").every((c) => c.at >= shownAt));
      // Every subscription precedes every read.
      const lastListen = Math.max(...calls.filter((c) => c.command === "listen").map((c) => c.at));
      const firstRead = Math.min(...calls.filter((c) => c.command === "ipc_invoke").map((c) => c.at));
      assert.ok(lastListen <= firstRead);
      assert.equal(await page.getAttribute("html", "lang"), "en-US");
      assert.equal(await page.textContent(".window-titlebar-title"), "Wexo");
      // The application took over the markup of index.html as it was: no hydration mismatch was reported.
      assert.deepEqual(h.consoleLines.filter((line) => /^pageerror|React error|hydrat/i.test(line)), []);
    },
  },
  {
    name: "index.html paints the loading view by itself; the entry shows the window and the title bar drags without the application",
    async run(page, h) {
      await h.installHost(scenario());
      await page.route(/\.js$/, (route) => route.abort());
      await page.goto(h.baseUrl + "/");
      assert.equal(await page.getAttribute(".app-window-content", "data-route"), "loading");
      assert.equal(await page.textContent(".window-titlebar-title"), "Wexo");
      assert.equal(await page.locator(".startup-spinner").count(), 1);
      // The logo is the built picture, and it loads.
      assert.match(await page.getAttribute("img.startup-logo", "src"), /^\/assets\/wexo-logo-[\w-]+\.svg$/);
      await page.waitForFunction(() => document.querySelector("img.startup-logo").naturalWidth > 0);
      assert.deepEqual(await h.calls(), []);
      // With only the application's script refused, the entry still shows the window and the title bar
      // moves it.
      await page.unrouteAll();
      await page.route(/\/assets\/main-[\w-]+\.js$/, (route) => route.abort());
      await page.goto(h.baseUrl + "/");
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.command === "set_focus"));
      await page.mouse.move(60, 18);
      await page.mouse.down();
      await page.mouse.up();
      assert.deepEqual((await h.calls()).map((c) => c.command), ["show", "set_focus", "start_dragging"]);
    },
  },
  {
    name: "title bar: drag region, minimize and close reach the host's window commands",
    async run(page, h) {
      await h.installHost(scenario());
      await page.goto(h.baseUrl + "/");
      await waitScreen(page, "onboarding");
      await page.mouse.move(60, 18);
      await page.mouse.down();
      await page.mouse.up();
      await page.getByRole("button", { name: "Minimize" }).click();
      await page.getByRole("button", { name: "Close" }).click();
      await page.locator(".window-titlebar-title").dblclick();
      const commands = (await h.calls()).map((c) => c.command).filter((c) => !["ipc_invoke", "listen", "show", "set_focus"].includes(c));
      assert.deepEqual(commands, ["start_dragging", "minimize", "close", "start_dragging", "toggle_maximize"]);
      // The maximize control never reacts.
      assert.equal(await page.getByRole("button", { name: "Maximize unavailable" }).isDisabled(), true);
    },
  },
  {
    name: "the fit variable sizes the connect dial between the minimum and the default height",
    async run(page, h) {
      for (const [height, size] of [[560, 92], [665, 114], [770, 136], [900, 136]]) {
        // The dial lives in the content below the 36 px title bar; the fit follows the viewport.
        await page.setViewportSize({ width: 400, height });
        await page.goto(h.baseUrl + "/?screen=home");
        await waitScreen(page, "home");
        const box = await page.locator(".connection-dial").boundingBox();
        assert.equal(Math.round(box.width), size, `dial at ${height}px`);
      }
    },
  },
  {
    name: "start-up with a key and no cached account refreshes, then ensures the core, then goes home",
    async run(page, h) {
      await h.installHost(
        scenario({
          "key:get": [{ data: { key: "KEY-1234567890" } }],
          "node:refresh": [{ data: account, delayMs: 150 }],
          "runtime:ensure": [{ data: { installed: true }, delayMs: 900 }],
        }),
      );
      await page.goto(h.baseUrl + "/");
      // Loading view while the core is being ensured.
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.channel === "runtime:ensure"));
      assert.equal(await page.locator("main.startup-page[aria-busy='true']").count(), 1);
      assert.equal(await page.locator(".startup-logo").getAttribute("alt"), "Wexo");
      await waitScreen(page, "home");
      const ch = channels(await h.calls());
      assert.equal(ch.filter((c) => c === "node:refresh").length, 1);
      assert.ok(ch.indexOf("node:refresh") < ch.indexOf("runtime:ensure"));
      assert.equal(ch.filter((c) => c === "runtime:ensure").length, 1);
      // The refreshed account is in the store: the first usable node shows, as text only.
      await page.getByText("<b>Berlin</b> 1", { exact: true }).first().waitFor();
      assert.equal(await page.locator(".app-window-content b").count(), 0);
      await page.waitForFunction(() => /\/assets\/de-[\w-]+\.svg$/.test(document.querySelector(".country-flag")?.getAttribute("src") ?? ""));
    },
  },
  {
    name: "start-up with a key and a cached account ensures the core without a refresh",
    async run(page, h) {
      await h.installHost(
        scenario({ "key:get": [{ data: { key: "KEY-1234567890" } }], "account:getInfo": [{ data: account }] }),
      );
      await page.goto(h.baseUrl + "/");
      await waitScreen(page, "home");
      const ch = channels(await h.calls());
      assert.equal(ch.includes("node:refresh"), false);
      assert.equal(ch.includes("runtime:ensure"), true);
    },
  },
  {
    name: "a start-up error shows the error screen and its reload runs the start-up again",
    async run(page, h) {
      await h.installHost(
        scenario({
          "key:get": [{ data: { key: "KEY-1234567890" } }],
          "node:refresh": [
            { error: { code: "NODE_API_TIMEOUT", message: "The account service timed out" } },
            { data: account },
          ],
        }),
      );
      await page.goto(h.baseUrl + "/");
      await page.waitForSelector("main.startup-page[role='alert']");
      assert.equal(await page.textContent("main.startup-page p"), "Network error. Try again.");
      assert.equal(await page.locator(".window-titlebar").count(), 1);
      await page.screenshot({ path: join(h.outDir, "startup-error-light.png") });
      const reload = page.getByRole("button", { name: "Reload" });
      assert.equal(await reload.getAttribute("title"), "Reload");
      await reload.click();
      await waitScreen(page, "home");
      const calls = await h.calls();
      assert.equal(channels(calls).filter((c) => c === "key:get").length, 2);
      // The old subscriptions were released before the new run subscribed again.
      assert.equal(calls.filter((c) => c.command === "unlisten").length, 5);
      assert.equal(calls.filter((c) => c.command === "listen").length, 10);
      const counts = await page.evaluate(() =>
        ["vpn:onStatus", "selection:onChange", "node:onListUpdated", "settings:onChange", "runtime:onProgress"].map((e) => window.__listenerCount(e)),
      );
      assert.deepEqual(counts, [1, 1, 1, 1, 1]);
    },
  },
  {
    name: "a failed status read shows the unknown error; a failed ensure shows its error",
    async run(page, h) {
      await h.installHost(
        scenario({
          "key:get": [{ data: { key: "KEY-1234567890" } }],
          "account:getInfo": [{ data: account }],
          "vpn:getStatus": [{ error: { code: "VPN_SERVICE_UNAVAILABLE", message: "down" } }, { data: disconnected }],
          "runtime:ensure": [{ error: { code: "MIHOMO_RUNTIME_VERIFY_FAILED", message: "bad hash" } }],
        }),
      );
      await page.goto(h.baseUrl + "/");
      await page.waitForSelector("main.startup-page[role='alert']");
      assert.equal(await page.textContent("main.startup-page p"), "Something went wrong");
      await page.getByRole("button", { name: "Reload" }).click();
      await page.waitForFunction(() => document.querySelector("main.startup-page p")?.textContent === "Invalid server response");
    },
  },
  {
    name: "the core installation overlay follows runtime progress events",
    async run(page, h) {
      await h.installHost(scenario({ "key:get": [{ data: { key: "KEY-1234567890" } }], "account:getInfo": [{ data: account }], "runtime:ensure": [{ data: {}, delayMs: 1500 }] }));
      await page.goto(h.baseUrl + "/");
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.channel === "runtime:ensure"));
      await page.evaluate(() => window.__emit("runtime:onProgress", { state: "downloading", progress: 42, detail: null }));
      await page.waitForSelector(".runtime-blocking-overlay");
      assert.equal(await page.textContent("#runtime-dialog-title"), "Preparing Wexo");
      assert.equal(await page.textContent(".runtime-progress-label"), "42%");
      await page.evaluate(() => window.__emit("runtime:onProgress", { state: "ready", progress: 100, detail: null }));
      await page.waitForSelector(".runtime-blocking-overlay", { state: "detached" });
    },
  },
  {
    name: "theme switch: a stored dark theme, then system through a settings event",
    async run(page, h) {
      await h.installHost(scenario({ "settings:get": [{ data: settings({ theme: "dark" }) }] }));
      await page.goto(h.baseUrl + "/");
      await waitScreen(page, "onboarding");
      assert.equal(await page.getAttribute("html", "data-theme"), "dark");
      const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(await background(), "rgb(16, 20, 20)");
      let themeCalls = (await h.calls()).filter((c) => c.command === "set_theme").map((c) => c.args.theme);
      assert.deepEqual(themeCalls, ["dark"]);
      await page.evaluate((s) => window.__emit("settings:onChange", s), settings({ theme: "system" }));
      await page.waitForFunction(() => !document.documentElement.hasAttribute("data-theme"));
      assert.equal(await background(), "rgb(252, 254, 253)");
      themeCalls = (await h.calls()).filter((c) => c.command === "set_theme").map((c) => c.args.theme);
      assert.deepEqual(themeCalls, ["dark", null]);
      await page.evaluate((s) => window.__emit("settings:onChange", s), settings({ theme: "light" }));
      await page.waitForFunction(() => document.documentElement.getAttribute("data-theme") === "light");
    },
  },
  {
    name: "system dark preference without data-theme gives the dark tokens",
    colorScheme: "dark",
    async run(page, h) {
      await h.installHost(scenario());
      await page.goto(h.baseUrl + "/");
      await waitScreen(page, "onboarding");
      const tokens = await page.evaluate(() => {
        const s = getComputedStyle(document.documentElement);
        return [s.getPropertyValue("--background").trim(), s.getPropertyValue("--primary").trim()];
      });
      assert.deepEqual(tokens, ["#101414", "#4cd9b0"]);
    },
  },
  {
    name: "language switch: system Russian, then Spanish and Chinese from settings events",
    locale: "ru-RU",
    async run(page, h) {
      await h.installHost(scenario());
      await page.goto(h.baseUrl + "/");
      await waitScreen(page, "onboarding");
      await page.waitForFunction(() => document.querySelector("h1")?.textContent === "Добро пожаловать в Wexo");
      assert.equal(await page.getAttribute("html", "lang"), "ru-RU");
      await page.evaluate((s) => window.__emit("settings:onChange", s), settings({ locale: "es" }));
      await page.waitForFunction(() => document.querySelector("h1")?.textContent === "Bienvenido a Wexo");
      assert.equal(await page.getAttribute("html", "lang"), "es-ES");
      assert.equal(await page.getAttribute(".window-control-close", "aria-label"), "Cerrar");
      await page.evaluate((s) => window.__emit("settings:onChange", s), settings({ locale: "zh" }));
      await page.waitForFunction(() => document.querySelector("h1")?.textContent === "欢迎使用 Wexo");
      assert.equal(await page.getAttribute("html", "lang"), "zh-CN");
      await page.screenshot({ path: join(h.outDir, "onboarding-zh.png") });
      await page.evaluate((s) => window.__emit("settings:onChange", s), settings({ locale: null }));
      await page.waitForFunction(() => document.documentElement.lang === "ru-RU");
    },
  },
  {
    name: "a language module that fails to load falls back to English",
    async run(page, h, context) {
      await context.route(/\/assets\/pt-BR-[\w-]+\.js$/, (route) => route.abort());
      await h.installHost(scenario({ "settings:get": [{ data: settings({ locale: "pt" }) }] }));
      await page.goto(h.baseUrl + "/");
      await waitScreen(page, "onboarding");
      await page.waitForFunction(() => document.documentElement.lang === "pt-BR");
      await page.waitForTimeout(300);
      assert.equal(await page.textContent("h1"), "Welcome to Wexo");
      assert.ok(h.consoleLines.some((l) => l.includes("Failed to load locale pt-BR")));
    },
  },
  {
    name: "preview mode at ?screen=home shows home at once and makes no bridge calls",
    async run(page, h) {
      await page.addInitScript(() => {
        window.__hostReads = 0;
        Object.defineProperty(window, "__WEXO_HOST__", {
          configurable: true,
          get() {
            window.__hostReads += 1;
            return undefined;
          },
        });
      });
      const requests = [];
      page.on("request", (req) => requests.push(req.url()));
      await page.goto(h.baseUrl + "/?screen=home");
      await waitScreen(page, "home");
      await page.waitForFunction(() => /\/assets\/um-[\w-]+\.svg$/.test(document.querySelector(".country-flag")?.getAttribute("src") ?? ""));
      await page.getByText("Seattle 01", { exact: true }).first().waitFor();
      await page.waitForTimeout(300);
      // Only the presence check reads the host slot; nothing else reaches for the bridge.
      assert.equal(await page.evaluate(() => window.__hostReads), 1);
      for (const url of requests) assert.ok(url.startsWith(h.baseUrl + "/"), `unexpected request ${url}`);
      assert.equal(await page.locator("main.startup-page").count(), 0);
      await page.screenshot({ path: join(h.outDir, "preview-home.png") });
    },
  },
  {
    name: "preview mode without a screen parameter starts on onboarding",
    async run(page, h) {
      await page.goto(h.baseUrl + "/");
      await waitScreen(page, "onboarding");
    },
  },
  {
    name: "title bar styles: close hover in both themes, disabled maximize, reduced motion",
    async run(page, h, context) {
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme, reducedMotion: "no-preference" });
        await page.goto(h.baseUrl + "/");
        await waitScreen(page, "onboarding");
        const close = page.locator(".window-control-close");
        await close.hover();
        await page.waitForTimeout(250);
        const look = await close.evaluate((el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el).color]);
        assert.deepEqual(look, ["rgb(224, 80, 60)", "rgb(255, 255, 255)"], scheme);
        const max = page.getByRole("button", { name: "Maximize unavailable" });
        assert.equal(await max.evaluate((el) => getComputedStyle(el).opacity), "0.38");
        assert.equal(await max.evaluate((el) => getComputedStyle(el).cursor), "not-allowed");
      }
      const height = await page.locator(".window-titlebar").evaluate((el) => el.getBoundingClientRect().height);
      assert.equal(height, 36);
      await page.emulateMedia({ reducedMotion: "reduce" });
      const durations = await page.evaluate(() => {
        const probe = document.createElement("div");
        probe.className = "snackbar";
        probe.dataset.state = "open";
        document.querySelector(".app-window-shell").appendChild(probe);
        const result = [
          getComputedStyle(document.querySelector(".window-control")).transitionDuration,
          getComputedStyle(probe).animationDuration,
        ];
        probe.remove();
        return result;
      });
      assert.deepEqual(durations, ["0.001s", "0.24s"]);
    },
  },
  {
    name: "screenshots: loading state and start-up error in both themes",
    async run(page, h, context) {
      for (const scheme of ["light", "dark"]) {
        const p = scheme === "light" ? page : await context.newPage();
        await p.emulateMedia({ colorScheme: scheme });
        await h.installHostOn(p, scenario({ "key:get": [{ data: { key: "KEY-1" } }], "account:getInfo": [{ data: account }], "runtime:ensure": [{ data: {}, delayMs: 60000 }] }));
        await p.goto(h.baseUrl + "/");
        await p.waitForFunction(() => window.__hostCalls.some((c) => c.channel === "runtime:ensure"));
        await p.waitForTimeout(200);
        await p.screenshot({ path: join(h.outDir, `loading-${scheme}.png`) });
        const box = await p.locator(".startup-logo").boundingBox();
        assert.equal(Math.round(box.width), 152);
        assert.equal(Math.round(box.height), 90);
        const q = await context.newPage();
        await q.emulateMedia({ colorScheme: scheme });
        await h.installHostOn(q, scenario({ "key:get": [{ error: { code: "TASK_SPAWN_FAILED", message: "bad" } }] }));
        await q.goto(h.baseUrl + "/");
        await q.waitForSelector("main.startup-page[role='alert']");
        assert.equal(await q.textContent("main.startup-page p"), "Something went wrong");
        await q.screenshot({ path: join(h.outDir, `startup-error-${scheme}.png`) });
        await q.close();
      }
    },
  },
];
