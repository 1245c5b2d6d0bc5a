// Benchmark of the node sheet with a small and a large account, side by side: the built page in
// Debian's Chromium against the fake host, connected, with the traffic poll ticking once a second.
//
//   node bench/node-sheet.mjs [--runs 5] [--sizes 50,2000] [--dist DIR]
//
// Runs of the sizes are interleaved (50, 2000, 50, 2000, ...) so that the machine's noise falls on
// both alike; each figure is the median of the runs. Assumes `npm run build` ran (or --dist).
import { readFileSync } from "node:fs";
import { parseArgs } from "node:util";
import { accountWith, manyNodes, settingsWith } from "../e2e/fixtures.mjs";
import { installFakeHost, launchBrowser, startPreview } from "../e2e/harness.mjs";

const { values } = parseArgs({
  options: {
    runs: { type: "string", default: "5" },
    sizes: { type: "string", default: "50,2000" },
    dist: { type: "string" },
  },
});
const runs = Number(values.runs);
const sizes = values.sizes.split(",").map(Number);

const IDLE_MS = 5000;
const SCROLL_MS = 3000;
const SETTLE_MS = 1500;
const MB = 1024 * 1024;

const scenario = (n) => {
  const t0 = Date.now();
  const status = { state: "connected", detail: null, connectedAtMs: t0 - 60_000 };
  return {
    replies: {
      "key:get": [{ data: { key: "WX-bench" } }],
      "settings:get": [{ data: settingsWith({ locale: "en-US", theme: "light", selectedNodeId: "1" }) }],
      "account:getInfo": [{ data: accountWith(manyNodes(n))() }],
      "selection:get": [{ data: { mode: "split", nodeId: "1" } }],
      "vpn:getStatus": [{ data: status }],
      "runtime:ensure": [{ data: { installed: true } }],
      // Totals that grow every second, so every tick changes what the home screen shows.
      "vpn:getTraffic": Array.from({ length: 600 }, (_, i) => ({
        data: { uploadTotal: 5000 * i, downloadTotal: 90_000 * i, sampledAtMs: t0 + 1000 * i },
      })),
    },
  };
};

// Long tasks of the main thread, collected from the start of the page.
const observeLongTasks = () => {
  window.__longTasks = [];
  new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({
    type: "longtask",
    buffered: true,
  });
};

/** Resident memory of the browser's renderer and GPU processes, in bytes. */
async function rendererMemory(browserSession) {
  const { processInfo } = await browserSession.send("SystemInfo.getProcessInfo");
  let total = 0;
  for (const { type, id } of processInfo) {
    if (type !== "renderer" && type !== "GPU") continue;
    try {
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${id}/status`, "utf8"));
      if (rss) total += Number(rss[1]) * 1024;
    } catch {
      /* gone meanwhile */
    }
  }
  return total;
}

async function metric(session, name) {
  const { metrics } = await session.send("Performance.getMetrics");
  return metrics.find((m) => m.name === name).value;
}

async function heapAfterGc(session) {
  await session.send("HeapProfiler.collectGarbage");
  return metric(session, "JSHeapUsedSize");
}

/** Counts animation frames and the longest gap between two of them while `during` runs. */
async function frames(page, during) {
  await page.evaluate(() => {
    const record = { count: 0, last: performance.now(), maxGap: 0, start: performance.now(), stop: false };
    window.__frameRecord = record;
    const step = (now) => {
      if (record.stop) return;
      record.count += 1;
      record.maxGap = Math.max(record.maxGap, now - record.last);
      record.last = now;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  await during();
  return page.evaluate(() => {
    const record = window.__frameRecord;
    record.stop = true;
    return { fps: (1000 * record.count) / (performance.now() - record.start), maxGap: record.maxGap };
  });
}

async function measure(browser, browserSession, baseUrl, n) {
  const context = await browser.newContext({ viewport: { width: 400, height: 770 }, locale: "en-US", colorScheme: "light" });
  try {
    const page = await context.newPage();
    await page.addInitScript(observeLongTasks);
    await installFakeHost(page, scenario(n));
    const session = await context.newCDPSession(page);
    await session.send("Performance.enable");
    await page.goto(baseUrl + "/");
    await page.waitForSelector('.connection-status[data-state="connected"]');
    await page.waitForTimeout(SETTLE_MS);

    const heap0 = await heapAfterGc(session);
    const rss0 = await rendererMemory(browserSession);

    const openMs = await page.evaluate(async () => {
      const t0 = performance.now();
      document.querySelector(".node-summary").click();
      while (!document.querySelector(".nodes-sheet .node-row")) await new Promise((r) => requestAnimationFrame(r));
      // The frame that shows the rows has been painted once the next task runs after it.
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    });
    await page.waitForTimeout(SETTLE_MS);
    const heap1 = await heapAfterGc(session);
    const rss1 = await rendererMemory(browserSession);
    const { nodes: domNodes } = await session.send("Memory.getDOMCounters");

    await page.evaluate(() => (window.__longTasks.length = 0));
    // Time the main thread spent in tasks (seconds): what the ticks cost, less sensitive to a busy machine
    // than the longest task is.
    const busy0 = await metric(session, "TaskDuration");
    const idle = await frames(page, () => page.waitForTimeout(IDLE_MS));
    const busyPerSecond = ((await metric(session, "TaskDuration")) - busy0) * (1000 / (IDLE_MS / 1000));
    const idleLongest = await page.evaluate(() => Math.max(0, ...window.__longTasks));

    const box = await page.locator(".node-list").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const scroll = await frames(page, async () => {
      const end = Date.now() + SCROLL_MS;
      // Down and back up, so a short list is scrolled as much as a long one.
      for (let i = 0; Date.now() < end; i += 1) {
        await page.mouse.wheel(0, Math.floor(i / 30) % 2 === 0 ? 100 : -100);
        await page.waitForTimeout(16);
      }
    });

    await page.keyboard.press("Escape");
    await page.waitForSelector(".ui-overlay-sheet", { state: "detached" });
    await page.waitForTimeout(SETTLE_MS);
    await heapAfterGc(session);
    const rss2 = await rendererMemory(browserSession);

    return {
      openMs,
      idleLongest,
      idleGap: idle.maxGap,
      busyPerSecond,
      scrollFps: scroll.fps,
      domNodes,
      heapOpenMb: (heap1 - heap0) / MB,
      rssOpenMb: (rss1 - rss0) / MB,
      rssAfterCloseMb: (rss2 - rss0) / MB,
    };
  } finally {
    await context.close();
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const ROWS = [
  ["click on the node card -> rows painted (ms)", "openMs", 0],
  ["longest task, sheet open, connected, idle (ms)", "idleLongest", 0],
  ["longest gap between frames, same time (ms)", "idleGap", 0],
  ["main-thread task time per second, same time (ms)", "busyPerSecond", 1],
  ["wheel scrolling (frames per second)", "scrollFps", 0],
  ["document nodes, sheet open", "domNodes", 0],
  ["JS heap added by opening (MB)", "heapOpenMb", 1],
  ["renderer memory added by opening (MB)", "rssOpenMb", 1],
  ["renderer memory left after closing (MB)", "rssAfterCloseMb", 1],
];

const preview = await startPreview({ outDir: values.dist });
const browser = await launchBrowser();
try {
  const browserSession = await browser.newBrowserCDPSession();
  const results = new Map(sizes.map((n) => [n, []]));
  for (let run = 0; run < runs; run += 1) {
    for (const n of sizes) {
      const r = await measure(browser, browserSession, preview.baseUrl, n);
      results.get(n).push(r);
      console.error(`run ${run + 1}/${runs}, ${n} nodes: ${JSON.stringify(r, (_, v) => (typeof v === "number" ? Math.round(v * 10) / 10 : v))}`);
    }
  }
  const head = ["", ...sizes.map((n) => `${n} nodes`), sizes.length === 2 ? "ratio" : ""];
  const lines = [head];
  for (const [label, key, digits] of ROWS) {
    const medians = sizes.map((n) => median(results.get(n).map((r) => r[key])));
    const row = [label, ...medians.map((m) => m.toFixed(digits))];
    if (sizes.length === 2) row.push(medians[0] === 0 ? "-" : (medians[1] / medians[0]).toFixed(1) + "x");
    lines.push(row);
  }
  const widths = head.map((_, c) => Math.max(...lines.map((l) => String(l[c] ?? "").length)));
  console.log(`medians of ${runs} interleaved runs`);
  for (const l of lines) console.log(l.map((cell, c) => (c === 0 ? String(cell).padEnd(widths[c]) : String(cell ?? "").padStart(widths[c]))).join("  "));
} finally {
  await browser.close();
  preview.stop();
}
