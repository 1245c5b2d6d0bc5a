// The page's own texts fit their lines in every language, in the default and the smallest window.
import assert from "node:assert/strict";
import { join } from "node:path";
import { GIB, KEY, accountWith, settingsWith } from "./fixtures.mjs";

const LOCALES = ["en-US", "zh-CN", "es-ES", "pt-BR", "ru-RU"];
const HEIGHTS = [770, 560];

const settings = (locale, over = {}) => settingsWith({ selectedNodeId: "3", locale, theme: "light", ...over });
// Ordinary service texts: nothing here is long enough to be cut.
const nodes = [
  { id: "1", name: "Paris Pro", nodeType: "vless", country: "fr", city: "Paris", proOnly: true, available: true, selectable: false },
  { id: "2", name: "Oslo 1", nodeType: "trojan", country: "no", city: "Oslo", proOnly: false, available: false, selectable: true },
  { id: "3", name: "Seattle 3", nodeType: "hysteria2", country: "us", city: "Seattle", sponsor: "Acme", sponsorUrl: "https://acme.example/", proOnly: false, available: true, selectable: true },
  { id: "4", name: "Frankfurt 4", nodeType: "vmess", country: "de", city: "Frankfurt", proOnly: false, available: true, selectable: true },
  // One the backend's configuration leaves out: its "Not available" must fit too.
  { id: "5", name: "Lima 5", nodeType: "socks5", country: "pe", city: "Lima", proOnly: false, available: true, selectable: false },
];
const account = accountWith(nodes);
const connectedAt = Date.now() - 3723000;
const status = (state) => ({ state, detail: null, connectedAtMs: state === "connected" ? connectedAt : null });

const scenario = (locale, over = {}) => ({
  replies: {
    "key:get": [{ data: { key: KEY } }],
    "settings:get": [{ data: settings(locale) }],
    "account:getInfo": [{ data: account() }],
    "selection:get": [{ data: { mode: "split", nodeId: "3" } }],
    "vpn:getStatus": [{ data: status("disconnected") }],
    "runtime:ensure": [{ data: { installed: true } }],
    "node:testDelay": [{ data: [{ nodeId: "3", delayMs: 86 }, { nodeId: "4", delayMs: 2210 }] }],
    "vpn:getTraffic": Array.from({ length: 90 }, (_, i) => ({
      data: { uploadTotal: 3 * 1048576 + 24000 * i, downloadTotal: 212 * 1048576 + 640000 * i, sampledAtMs: 1000 * i },
    })),
    ...over,
  },
});

/** Every visible text that is cut: wider than a box that clips it or than the window, and every
 * box that hides part of its text below its end. Vertical scrolling is a way to reach a text; a
 * hidden overflow is not. */
function cutTexts(rootSelector) {
  const cut = [];
  const root = document.querySelector(rootSelector);
  const width = document.documentElement.clientWidth;
  const name = (e) => `${e.tagName.toLowerCase()}.${[...e.classList].join(".")}`;
  const visible = (e) => e.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const element = node.parentElement;
    if (!text || !visible(element)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
    if (rects.length === 0) continue;
    const left = Math.min(...rects.map((r) => r.left));
    const right = Math.max(...rects.map((r) => r.right));
    if (left < -0.5 || right > width + 0.5) cut.push(`${name(element)} "${text}" leaves the window`);
    for (let a = element; a && a !== document.documentElement; a = a.parentElement) {
      if (getComputedStyle(a).overflowX === "visible") continue;
      const boxLeft = a.getBoundingClientRect().left + a.clientLeft;
      const over = Math.max(boxLeft - left, right - (boxLeft + a.clientWidth));
      if (over > 0.5) {
        cut.push(`${name(element)} "${text}" is ${over.toFixed(1)} px too wide for ${name(a)}`);
        break;
      }
    }
  }
  for (const box of [root, ...root.querySelectorAll("*")]) {
    const overflowY = getComputedStyle(box).overflowY;
    if ((overflowY !== "hidden" && overflowY !== "clip") || !visible(box)) continue;
    if (box.scrollHeight > box.clientHeight + 1 && box.textContent.trim()) {
      cut.push(`${name(box)} "${box.textContent.trim().slice(0, 60)}" hides ${box.scrollHeight - box.clientHeight} px below`);
    }
  }
  // The home screen does not scroll its cards out of sight to make room for longer lines.
  const quota = root.querySelector(".quota-card");
  if (quota && quota.getBoundingClientRect().bottom > window.innerHeight + 0.5) {
    cut.push(`the quota card ends at ${quota.getBoundingClientRect().bottom} in a ${window.innerHeight} px window`);
  }
  return cut;
}

/** Every box in a dialog that scrolls and hides more below its edge must show that it goes on:
 * scroll bars are hidden, so the fade at its bottom edge is the only sign. */
function unmarkedScrolls(rootSelector) {
  const root = document.querySelector(rootSelector);
  const found = [];
  if (!root.closest(".ui-dialog")) return found;
  for (const box of [root, ...root.querySelectorAll("*")]) {
    const style = getComputedStyle(box);
    if (style.overflowY !== "auto" && style.overflowY !== "scroll") continue;
    // The box's own padding is no content.
    if (box.scrollTop + box.clientHeight >= box.scrollHeight - parseFloat(style.paddingBottom) - 1) continue;
    const cue = getComputedStyle(box, "::after");
    if (cue.content === "none" || cue.visibility !== "visible" || cue.position !== "sticky" || parseFloat(cue.height) < 1) {
      found.push(`${box.tagName.toLowerCase()}.${[...box.classList].join(".")} hides ${box.scrollHeight - box.clientHeight - box.scrollTop} px below without a sign`);
    }
  }
  return found;
}

const settle = (page) =>
  page.waitForFunction(
    () => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
    null,
    { timeout: 5000 },
  );

/** Checks what shows: the open panel when one is open, else the whole page. */
async function check(page, label, found) {
  await settle(page);
  const root = (await page.locator('.ui-overlay[data-state="open"] [role="dialog"]').count()) ? '.ui-overlay[data-state="open"] [role="dialog"]' : "body";
  for (const line of await page.evaluate(cutTexts, root)) found.push(`${label}: ${line}`);
  for (const line of await page.evaluate(unmarkedScrolls, root)) found.push(`${label}: ${line}`);
}

export const tests = [
  {
    name: "fit: the page's own texts are whole in every language at 400 x 770 and 400 x 560",
    async run(page, h, context) {
      const found = [];
      for (const locale of LOCALES) {
        for (const height of HEIGHTS) {
          const at = `${locale} ${height}`;
          // Onboarding, with the field's error line.
          let p = await context.newPage();
          await p.setViewportSize({ width: 400, height });
          await h.installHostOn(p, scenario(locale, { "key:get": [{ data: { key: null } }], "account:getInfo": [{ data: null }] }));
          await p.goto(h.baseUrl + "/");
          await p.waitForSelector('[data-screen="onboarding"]');
          await check(p, `${at} onboarding`, found);
          await p.locator('form button[type="submit"]').click();
          await p.waitForSelector(".field-error:not(:empty)");
          await check(p, `${at} onboarding error`, found);
          await p.close();

          // Home: free account, disconnected, then connected with latency, then smart mode.
          p = await context.newPage();
          await p.setViewportSize({ width: 400, height });
          await h.installHostOn(p, scenario(locale));
          await p.goto(h.baseUrl + "/");
          await p.waitForSelector('[data-screen="home"]');
          await p.waitForFunction(() => document.querySelector(".country-flag")?.getAttribute("src")?.includes("/assets/um-"));
          await check(p, `${at} home`, found);
          await p.evaluate((s) => window.__emit("vpn:onStatus", s), status("connected"));
          await p.waitForFunction(() => /\/s$/.test(document.querySelector(".stat-download .stat-secondary")?.textContent ?? ""));
          await p.locator(".node-summary").click();
          await p.locator(".sheet-toolbar button").click();
          await p.waitForSelector(".node-row .delay-badge");
          await check(p, `${at} node sheet`, found);
          await p.locator(".node-sponsor-link").first().click();
          await check(p, `${at} sponsor dialog`, found);
          await p.keyboard.press("Escape");
          await p.keyboard.press("Escape");
          await check(p, `${at} home connected`, found);
          await p.locator(".quota-card .upgrade-badge").click();
          await check(p, `${at} upgrade dialog`, found);
          await p.keyboard.press("Escape");
          await p.locator(".topbar-actions button").nth(1).click();
          await check(p, `${at} disclosure dialog`, found);
          await p.keyboard.press("Escape");
          await p.locator(".topbar-actions button").nth(2).click();
          await check(p, `${at} settings`, found);
          await p.locator(".settings-list .ui-select-trigger").first().click();
          await p.waitForSelector(".ui-select-menu");
          await check(p, `${at} language menu`, found);
          await p.keyboard.press("Escape");
          // The last row can be scrolled to, whole, and the sign goes once the list ends there.
          await p.locator(".settings-list").evaluate((list) => list.scrollTo(0, list.scrollHeight));
          await check(p, `${at} settings scrolled to its end`, found);
          const keyRow = await p.evaluate(() => {
            const list = document.querySelector(".settings-list").getBoundingClientRect();
            const row = document.querySelector(".key-row button").getBoundingClientRect();
            return row.top >= list.top && row.bottom <= list.bottom;
          });
          if (!keyRow) found.push(`${at} settings: the Replace button is cut at the end of the list`);
          await p.locator(".key-row button").click();
          await check(p, `${at} replace key`, found);
          await p.keyboard.press("Escape");
          await p.evaluate(() => window.__emit("selection:onChange", { mode: "smart", nodeId: null }));
          await p.waitForSelector(".smart-avatar");
          await check(p, `${at} home smart`, found);
          await p.evaluate(() => window.__emit("selection:onChange", { mode: "global", nodeId: null }));
          await p.waitForSelector(".node-summary .country-flag[alt='']");
          await check(p, `${at} home no node`, found);
          await p.evaluate(() => window.__emit("selection:onChange", { mode: "smart", nodeId: null }));
          // A pro account: the badge beside the name, no upgrade button, no speed limit.
          await p.evaluate((a) => window.__emit("node:onListUpdated", a), account({ isPro: true, speedLimit: 0, deviceLimit: 5 }));
          await p.waitForSelector(".pro-badge");
          await check(p, `${at} home pro`, found);
          // A free account without a speed limit, on a node whose latency was measured.
          await p.evaluate(() => window.__emit("selection:onChange", { mode: "split", nodeId: "3" }));
          await p.evaluate((a) => window.__emit("node:onListUpdated", a), account({ speedLimit: 0 }));
          await p.waitForSelector(".quota-card .upgrade-badge");
          await p.locator(".node-summary").click();
          await p.locator(".sheet-toolbar button").click();
          await p.waitForSelector(".node-row .delay-badge");
          await p.keyboard.press("Escape");
          await check(p, `${at} home unlimited`, found);
          await p.evaluate(() => window.__emit("selection:onChange", { mode: "smart", nodeId: null }));
          await p.waitForSelector(".smart-avatar");
          await check(p, `${at} home smart unlimited`, found);
          await p.evaluate(() => window.__emit("runtime:onProgress", { state: "downloading", progress: 42, detail: null }));
          await p.waitForSelector(".runtime-blocking-dialog");
          await check(p, `${at} core download`, found);
          await p.evaluate(() => window.__emit("runtime:onProgress", { state: "ready", progress: 100, detail: null }));
          // Quota used up: the account-status dialog opens by itself.
          await p.evaluate((a) => window.__emit("node:onListUpdated", a), account({ traffic: { used: 50 * GIB, total: 50 * GIB, remaining: 0 } }));
          await p.waitForSelector(".account-status-dialog");
          await check(p, `${at} account status`, found);
          await p.close();
        }
      }
      if (process.env.FIT_REPORT) console.log(found.join("\n"));
      assert.deepEqual(found, []);
    },
  },
];

tests.push({
  name: "fit: a really long city ends in an ellipsis while the tier beside it stays whole",
  async run(page, h) {
    const city = "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch";
    const long = { ...nodes[2], city };
    await page.setViewportSize({ width: 400, height: 560 });
    await h.installHost(scenario("en-US", { "account:getInfo": [{ data: account({ nodes: [long] }) }] }));
    await page.goto(h.baseUrl + "/");
    await page.waitForSelector('[data-screen="home"]');
    await settle(page);
    const cut = await page.evaluate(cutTexts, "body");
    // Only the city is cut (its full text runs past the window under the ellipsis); the separator
    // after it gives way first.
    assert.ok(cut.length > 0);
    for (const line of cut) assert.match(line, /^span\.node-(city "Llanfair\S+"|place-end "·") /, cut.join("\n"));
    assert.ok(cut.some((line) => line.startsWith("span.node-city")), cut.join("\n"));
    assert.equal(await page.locator(".node-summary .node-tier").innerText(), "Standard node");
  },
});

tests.push({
  name: "fit: names and cities are cut at their own end, a right-to-left one on its left",
  async run(page, h) {
    const long = (id, name, city, country) => ({ ...nodes[3], id, name, city, country });
    const rtl = [long("21", "خادم القاهرة السريع للاتصالات الآمنة رقم واحد", "القاهرة الكبرى عاصمة جمهورية مصر العربية", "eg"), long("22", "שרת תל אביב המהיר מאוד לחיבורים מאובטחים", "תל אביב יפו מחוז המרכז של מדינת ישראל", "il")];
    const ltr = [long("23", "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch 23", "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch", "gb")];
    await page.setViewportSize({ width: 400, height: 560 });
    await h.installHost(scenario("en-US", { "account:getInfo": [{ data: account({ nodes: [...rtl, ...ltr, nodes[3]] }) }], "selection:get": [{ data: { mode: "split", nodeId: "21" } }] }));
    await page.goto(h.baseUrl + "/");
    await page.waitForSelector('[data-screen="home"]');
    await page.locator(".node-summary").click();
    await page.waitForSelector(".nodes-sheet .node-row");
    await settle(page);
    await page.screenshot({ path: join(h.outDir, "node-names-rtl.png") });
    // Each cut text: its direction, and whether its first and last letters are inside its box.
    const texts = await page.evaluate(() =>
      [...document.querySelectorAll(".node-summary .summary-title, .node-row .summary-title, .node-summary .node-city, .node-row .node-city")].map((box) => {
        const text = box.firstChild;
        const view = box.getBoundingClientRect();
        const shown = (at) => {
          const range = document.createRange();
          range.setStart(text, at);
          range.setEnd(text, at + 1);
          const r = range.getBoundingClientRect();
          return r.left >= view.left - 0.5 && r.right <= view.right + 0.5;
        };
        return { text: text.textContent, direction: getComputedStyle(box).direction, cut: box.scrollWidth > box.clientWidth, first: shown(0), last: shown(text.textContent.length - 1) };
      }),
    );
    const expected = (text, direction) => ({ text, direction, cut: true, first: true, last: false });
    const long3 = [...rtl.map((n) => [n.name, n.city, "rtl"]), ...ltr.map((n) => [n.name, n.city, "ltr"])];
    for (const [name, city, direction] of long3) {
      const of = (t) => texts.filter((x) => x.text === t);
      for (const t of [name, city]) {
        assert.ok(of(t).length > 0, t);
        for (const seen of of(t)) assert.deepEqual(seen, expected(t, direction));
      }
    }
    // A short name is whole, left to right.
    assert.deepEqual(texts.find((x) => x.text === nodes[3].name), { text: nodes[3].name, direction: "ltr", cut: false, first: true, last: true });
  },
});
