// Browser tests: the built page (vite preview) in Debian's Chromium through playwright-core.
// Assumes `npm run build` ran. Prints "N passed, N failed" and exits non-zero on a failure.
import { mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { installFakeHost, launchBrowser, startPreview, uiDir } from "./harness.mjs";
import { tests as foundationTests } from "./tests.mjs";

// Further suites live beside tests.mjs as *.journeys.mjs files, each exporting `tests`.
const tests = [...foundationTests];
for (const file of readdirSync(new URL(".", import.meta.url)).filter((f) => f.endsWith(".journeys.mjs")).sort()) {
  tests.push(...(await import(`./${file}`)).tests);
}

const outDir = join(uiDir, "e2e-output");
mkdirSync(outDir, { recursive: true });

let browser;
let preview;
let passed = 0;
let failed = 0;
const only = process.env.E2E_ONLY;
try {
  preview = await startPreview();
  const { baseUrl } = preview;
  browser = await launchBrowser();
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
      installHost: (scenario) => installFakeHost(page, scenario),
      installHostOn: installFakeHost,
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
  console.log(`FAIL e2e setup\n  ${error?.stack ?? error}\n${preview?.log() ?? ""}`);
} finally {
  await browser?.close().catch(() => {});
  preview?.stop();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
