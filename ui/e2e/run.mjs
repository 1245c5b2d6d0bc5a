// Browser tests: the built page (vite preview) in Debian's Chromium through playwright-core.
// Assumes `npm run build` ran. Prints "N passed, N failed" and exits non-zero on a failure.
import { spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { tests as foundationTests } from "./tests.mjs";

// Further suites live beside tests.mjs as *.journeys.mjs files, each exporting `tests`.
const tests = [...foundationTests];
for (const file of readdirSync(new URL(".", import.meta.url)).filter((f) => f.endsWith(".journeys.mjs")).sort()) {
  tests.push(...(await import(`./${file}`)).tests);
}

const uiDir = new URL("..", import.meta.url).pathname;
const outDir = join(uiDir, "e2e-output");
mkdirSync(outDir, { recursive: true });

const freePort = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

async function waitForServer(url, child, ms = 20000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (child.exitCode !== null) throw new Error("vite preview exited early");
    try {
      const res = await fetch(url);
      if (res.ok) return;
    } catch {
      /* not yet */
    }
    await new Promise((r) => setTimeout(r, 150));
  }
  throw new Error("vite preview did not start");
}

const port = await freePort();
const preview = spawn(
  process.execPath,
  [join(uiDir, "node_modules/vite/bin/vite.js"), "preview", "--host", "127.0.0.1", "--port", String(port), "--strictPort", "--bypass-lock"],
  { cwd: uiDir, stdio: ["ignore", "pipe", "pipe"] },
);
let previewLog = "";
preview.stdout.on("data", (d) => (previewLog += d));
preview.stderr.on("data", (d) => (previewLog += d));
const baseUrl = `http://127.0.0.1:${port}`;

let browser;
let passed = 0;
let failed = 0;
const only = process.env.E2E_ONLY;
try {
  await waitForServer(baseUrl + "/", preview);
  // playwright-core gives every launch a fresh temporary --user-data-dir of its own.
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const fakeHost = readFileSync(new URL("./fake-host.js", import.meta.url), "utf8").trim().replace(/;$/, "");
  for (const test of tests) {
    if (only && !test.name.includes(only)) continue;
    const context = await browser.newContext({
      viewport: { width: 400, height: 770 },
      locale: test.locale ?? "en-US",
      colorScheme: test.colorScheme ?? "light",
    });
    const page = await context.newPage();
    const consoleLines = [];
    page.on("console", (msg) => consoleLines.push(`${msg.type()}: ${msg.text()}`));
    page.on("pageerror", (err) => consoleLines.push(`pageerror: ${err.message}`));
    const helpers = {
      baseUrl,
      outDir,
      installHost: (scenario) => page.addInitScript(`(${fakeHost})(${JSON.stringify(scenario)})`),
      installHostOn: (target, scenario) => target.addInitScript(`(${fakeHost})(${JSON.stringify(scenario)})`),
      calls: () => page.evaluate(() => window.__hostCalls ?? []),
      consoleLines,
    };
    const started = Date.now();
    try {
      await test.run(page, helpers, context);
      passed += 1;
      console.log(`ok   ${test.name} (${Date.now() - started} ms)`);
    } catch (error) {
      failed += 1;
      console.log(`FAIL ${test.name}\n  ${error?.stack ?? error}`);
      if (consoleLines.length) console.log("  console:\n    " + consoleLines.join("\n    "));
      await page.screenshot({ path: join(outDir, `failed-${test.name.replace(/\W+/g, "-")}.png`) }).catch(() => {});
    } finally {
      await context.close();
    }
  }
} catch (error) {
  failed += 1;
  console.log(`FAIL e2e setup\n  ${error?.stack ?? error}\n${previewLog}`);
} finally {
  await browser?.close().catch(() => {});
  preview.kill("SIGTERM");
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
