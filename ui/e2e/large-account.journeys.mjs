// A large account: the node sheet draws only the rows near view, yet every row is reachable, in order.
import assert from "node:assert/strict";
import { join } from "node:path";
import { accountWith, manyNodes, settingsWith } from "./fixtures.mjs";
import { frames } from "./page.mjs";

const COUNT = 2000;
const nodes = manyNodes(COUNT);
const choosable = (n) => !n.proOnly && n.selectable;
// A free account sees its usable nodes first, then the rest, each in received order.
const usable = (n) => n.available && choosable(n);
const ordered = (list) => [...list.filter(usable), ...list.filter((n) => !usable(n))];
const order = ordered(nodes);
/** The rows that can take the focus, by place and name, in the order a free account sees `list`. */
const enabledRows = (list) => ordered(list).flatMap((n, index) => (choosable(n) ? [{ index, name: n.name }] : []));

async function openSheet(page, h, { list = nodes, connected = false } = {}) {
  await h.installHost({
    replies: {
      "key:get": [{ data: { key: "WX-large" } }],
      "settings:get": [{ data: settingsWith({ locale: "en-US", theme: "light", selectedNodeId: "1" }) }],
      "account:getInfo": [{ data: accountWith(list)() }],
      "selection:get": [{ data: { mode: "split", nodeId: "1" } }],
      "vpn:getStatus": [{ data: connected ? { state: "connected", detail: null, connectedAtMs: Date.now() } : { state: "disconnected", detail: null, connectedAtMs: null } }],
      "vpn:getTraffic": [{ data: { uploadTotal: 0, downloadTotal: 0, sampledAtMs: 0 } }],
      "runtime:ensure": [{ data: { installed: true } }],
    },
  });
  await page.goto(h.baseUrl + "/");
  await page.waitForSelector(connected ? '.connection-status[data-state="connected"]' : '[data-screen="home"]');
  await page.locator(".node-summary").focus();
  await page.keyboard.press("Enter");
  await page.waitForSelector(".nodes-sheet .node-row");
}

// Some rows taller than the others, as a row whose place wraps beside "Not available": measuring them
// on the way changes the list's height while it scrolls.
const mixedNodes = nodes.map((n, i) => (i % 9 === 4 ? { ...n, city: "Johannesburg North Data Centre" } : n));

/** The row that has the focus, by its place and name; else what has it. */
const focusedRow = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    return el.classList.contains("node-row") ? { index: Number(el.dataset.index), name: el.querySelector(".summary-title").textContent } : el.getAttribute("aria-label") ?? el.tagName;
  });

/** Waits until the list stops scrolling; returns where it stopped and the rows shown whole. */
const scrollSettled = (page) =>
  page.locator(".node-list").evaluate(async (el) => {
    let last = -1;
    for (let still = 0; still < 10; ) {
      await new Promise((r) => requestAnimationFrame(r));
      still = el.scrollTop === last ? still + 1 : 0;
      last = el.scrollTop;
    }
    const view = el.getBoundingClientRect();
    const whole = [...el.querySelectorAll(".node-row")]
      .filter((row) => {
        const r = row.getBoundingClientRect();
        return r.top >= view.top - 0.5 && r.bottom <= view.bottom + 0.5;
      })
      .map((row) => Number(row.dataset.index));
    return { top: el.scrollTop, end: el.scrollHeight - el.clientHeight, whole, heights: [...new Set([...el.querySelectorAll(".node-row")].map((r) => r.offsetHeight))] };
  });

const drawnRows = (page) =>
  page.$$eval(".node-list .node-row", (rows) =>
    rows.map((row) => ({ index: Number(row.dataset.index), name: row.querySelector(".summary-title").textContent })),
  );
/** Whether the focused element lies whole inside the list's view. */
const shown = (page) =>
  page.evaluate(() => {
    const view = document.querySelector(".node-list").getBoundingClientRect();
    const r = document.activeElement.getBoundingClientRect();
    return r.top >= view.top - 0.5 && r.bottom <= view.bottom + 0.5;
  });


export const tests = [
  {
    name: "a 2,000-node sheet: scrolling reaches every row in order, drawing only those near view",
    async run(page, h) {
      await openSheet(page, h);
      const list = page.locator(".node-list");
      // The wheel scrolls the list and brings new rows.
      const box = await list.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let i = 0; i < 10; i += 1) await page.mouse.wheel(0, 300);
      await page.waitForFunction(() => document.querySelector(".node-list").scrollTop > 1000);
      await frames(page);
      assert.ok((await drawnRows(page)).some((r) => r.index > 20), "the wheel brought later rows");

      // One screenful at a time from the top to the end, inside the page (a round trip per step is slow).
      const scan = await list.evaluate(async (el) => {
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        const rowsCover = () => {
          const view = el.getBoundingClientRect();
          return [0.05, 0.5, 0.95].every((f) => {
            const y = view.top + view.height * f;
            return [...el.querySelectorAll(".node-row")].some((row) => {
              const r = row.getBoundingClientRect();
              return r.top <= y + 6 && r.bottom >= y - 6;
            });
          });
        };
        const seen = {};
        let most = 0;
        const uncovered = [];
        for (let top = 0; ; top = el.scrollTop + el.clientHeight) {
          el.scrollTop = top;
          await frame();
          // The rows follow the scroll within a frame or two.
          let tries = 0;
          while (!rowsCover() && tries < 3) {
            await frame();
            tries += 1;
          }
          if (!rowsCover()) uncovered.push(el.scrollTop);
          const rows = el.querySelectorAll(".node-row");
          most = Math.max(most, rows.length);
          for (const row of rows) seen[row.dataset.index] = row.querySelector(".summary-title").textContent;
          if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) break;
        }
        return { seen, most, uncovered };
      });
      assert.deepEqual(scan.uncovered, [], "rows cover the list wherever it is scrolled");
      const seen = new Map(Object.entries(scan.seen).map(([i, name]) => [Number(i), name]));
      const most = scan.most;
      assert.equal(seen.size, COUNT);
      assert.deepEqual(
        [...seen.entries()].sort((a, b) => a[0] - b[0]).map(([, name]) => name),
        order.map((n) => n.name),
      );
      assert.ok(most < 60, `only the rows near view are drawn (at most ${most})`);
      // The last row sits at the list's end, with its locked look.
      const last = page.locator(`.node-row[data-index="${COUNT - 1}"]`);
      assert.equal(await last.locator(".summary-title").innerText(), order[COUNT - 1].name);
      assert.equal(await last.isDisabled(), !choosable(order[COUNT - 1]));
      await page.screenshot({ path: join(h.outDir, "node-sheet-large-end.png") });
    },
  },
  {
    name: "a 2,000-node sheet: Tab and Shift+Tab walk every enabled row in order, and the focus survives scrolling",
    async run(page, h) {
      await openSheet(page, h);
      const active = () =>
        page.evaluate(() => {
          const el = document.activeElement;
          return el?.classList.contains("node-row") ? { index: Number(el.dataset.index), name: el.querySelector(".summary-title").textContent } : null;
        });
      const enabled = enabledRows(nodes);

      await page.locator('.node-row[data-index="0"]').focus();
      // Scrolled far away, the focused row stays in the document and keeps the focus.
      await page.locator(".node-list").evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
      await frames(page);
      assert.deepEqual(await active(), enabled[0]);

      // Every focus move is logged in the page, so the keys go without a round trip each to read it.
      await page.evaluate(() => {
        window.__focusLog = [];
        document.addEventListener("focusin", (event) => {
          const el = event.target;
          window.__focusLog.push(el.classList.contains("node-row") ? { index: Number(el.dataset.index), name: el.querySelector(".summary-title").textContent } : null);
        });
      });
      for (let i = 1; i < enabled.length; i += 1) await page.keyboard.press("Tab");
      assert.deepEqual(await page.evaluate(() => window.__focusLog), enabled.slice(1));

      // Back from the last enabled row, across the locked rows between the last ones.
      await page.locator(".node-list").evaluate((el) => (el.scrollTop = el.scrollHeight));
      await frames(page);
      await page.locator(`.node-row[data-index="${enabled.at(-1).index}"]`).focus();
      const back = [];
      for (let i = 0; i < 40; i += 1) {
        await page.keyboard.press("Shift+Tab");
        back.push(await active());
      }
      assert.deepEqual(back, enabled.slice(-41, -1).reverse());
    },
  },
  {
    name: "a 2,000-node sheet: End and Home move the focus to the last and the first enabled row and show it every time; Enter picks it; PageDown stays smooth",
    async run(page, h) {
      const heights = new Set();
      const enabled = enabledRows(mixedNodes);
      for (const height of [770, 560]) {
        await page.setViewportSize({ width: 400, height });
        await openSheet(page, h, { list: mixedNodes });
        await page.locator('.node-row[data-index="0"]').focus();
        for (let i = 0; i < 5; i += 1) {
          await page.keyboard.press("End");
          assert.deepEqual(await focusedRow(page), enabled.at(-1), `${height}: End ${i + 1}`);
          const end = await scrollSettled(page);
          assert.equal(await shown(page), true, `${height}: End ${i + 1} shows the row (list at ${end.top} of ${end.end})`);
          end.heights.forEach((x) => heights.add(x));
          await page.keyboard.press("Home");
          assert.deepEqual(await focusedRow(page), enabled[0], `${height}: Home ${i + 1}`);
          const home = await scrollSettled(page);
          assert.equal(home.top, 0, `${height}: Home ${i + 1} shows the list's top`);
          assert.equal(await shown(page), true, `${height}: Home ${i + 1} shows the row`);
        }
        // PageDown keeps the browser's own smooth scroll: it moves over several frames.
        await page.locator(".node-list").evaluate((el) => {
          const tops = (window.__tops = []);
          const step = () => {
            tops.push(el.scrollTop);
            if (tops.length < 60) requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        });
        await page.keyboard.press("PageDown");
        await page.waitForFunction(() => window.__tops.length >= 60);
        const tops = await page.evaluate(() => window.__tops);
        assert.ok(tops.at(-1) > 0, "PageDown scrolled");
        assert.ok(new Set(tops.filter((t) => t > 0 && t < tops.at(-1))).size >= 3, `PageDown moves smoothly: ${tops}`);
      }
      assert.ok(heights.size > 1, `the rows differ in height: ${[...heights]}`);
      // Enter at once after End picks the row End went to.
      await page.keyboard.press("End");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.channel === "selection:set"));
      const sent = (await h.calls()).filter((c) => c.channel === "selection:set").map((c) => c.payload.nodeId);
      const last = mixedNodes.find((n) => n.name === enabled.at(-1).name);
      assert.deepEqual(sent, [last.id]);
    },
  },
  {
    name: "a 2,000-node sheet: after the wheel, PageDown, End, PageUp or Home the row that Tab or Shift+Tab focuses is shown",
    async run(page, h) {
      await page.setViewportSize({ width: 400, height: 560 });
      await openSheet(page, h, { connected: true });
      const enabled = enabledRows(nodes);
      const wheel = async (dy) => {
        const box = await page.locator(".node-list").boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        for (let i = 0; i < 10; i += 1) await page.mouse.wheel(0, dy);
      };
      const press = (key, times) => async () => {
        for (let i = 0; i < times; i += 1) await page.keyboard.press(key);
      };
      await page.locator('.node-row[data-index="0"]').focus();
      // Each scroll leaves the focused row out of view; the next key moves the focus and shows its row.
      const steps = [
        ["the wheel down", () => wheel(400), "Tab", enabled[1]],
        ["PageDown", press("PageDown", 4), "Shift+Tab", enabled[0]],
        ["End", press("End", 1), "Shift+Tab", enabled.at(-2)],
        ["PageUp", press("PageUp", 4), "Tab", enabled.at(-1)],
        ["the wheel up", () => wheel(-400), "Shift+Tab", enabled.at(-2)],
        ["Home", press("Home", 1), "Tab", enabled[1]],
      ];
      for (const [scroll, action, key, expected] of steps) {
        await action();
        await scrollSettled(page);
        await page.keyboard.press(key);
        assert.deepEqual(await focusedRow(page), expected, `${key} after ${scroll}`);
        const at = await scrollSettled(page);
        assert.equal(await shown(page), true, `${key} after ${scroll}: the focused row is shown (list at ${at.top})`);
      }
    },
  },
  {
    name: "a 2,000-node sheet: the focus stays on its node when the list changes, or goes to a neighbour in the sheet",
    async run(page, h) {
      await openSheet(page, h);
      const fifth = order[4];
      await page.locator('.node-row[data-index="4"]').focus();
      const box = await page.locator(".node-list").boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let i = 0; i < 10; i += 1) await page.mouse.wheel(0, 400);
      await page.waitForFunction(() => document.querySelector(".node-list").scrollTop > 3000);
      await scrollSettled(page);
      const scrolled = await page.locator(".node-list").evaluate((el) => el.scrollTop);

      // The first three nodes go: the node keeps the focus at its new place, and the list stays put.
      const rest = nodes.slice(3);
      const restOrder = [...rest.filter(usable), ...rest.filter((n) => !usable(n))];
      const at = (list, name) => ({ index: list.findIndex((n) => n.name === name), name });
      const tall = await page.locator(".node-list-rows").evaluate((el) => el.style.height);
      await page.evaluate((a) => window.__emit("node:onListUpdated", a), accountWith(rest)());
      await page.waitForFunction((was) => document.querySelector(".node-list-rows").style.height !== was, tall);
      assert.deepEqual(await focusedRow(page), at(restOrder, fifth.name));
      assert.equal(await page.locator(".node-list").evaluate((el) => el.scrollTop), scrolled);
      await page.keyboard.press("Tab");
      assert.deepEqual(await focusedRow(page), at(restOrder, restOrder.slice(restOrder.findIndex((n) => n.name === fifth.name) + 1).find(choosable).name));

      // The focused node itself goes: its next neighbour takes the focus.
      const gone = restOrder.findIndex((n) => n.name === fifth.name) + 1;
      const without = rest.filter((n) => n.name !== restOrder[gone].name);
      const withoutOrder = [...without.filter(usable), ...without.filter((n) => !usable(n))];
      await page.evaluate((a) => window.__emit("node:onListUpdated", a), accountWith(without)());
      await page.waitForFunction((n) => ![...document.querySelectorAll(".node-row .summary-title")].some((t) => t.textContent === n), restOrder[gone].name);
      assert.deepEqual(await focusedRow(page), at(withoutOrder, restOrder.slice(gone + 1).find(choosable).name));

      // No node left: the sheet keeps the focus.
      await page.evaluate((a) => window.__emit("node:onListUpdated", a), accountWith([])());
      await page.waitForSelector(".nodes-sheet .apps-empty");
      assert.equal(await page.evaluate(() => document.activeElement?.closest(".nodes-sheet") !== null), true);
    },
  },
  {
    name: "a 2,000-node sheet: the sheet's Tab trap enters and wraps into the list at its first and last enabled rows, connected or not (770 and 560 high)",
    async run(page, h) {
      const enabled = enabledRows(nodes);
      for (const [connected, height] of [
        [true, 770],
        [false, 770],
        [false, 560],
      ]) {
        const at = `${connected ? "connected" : "disconnected"} ${height}`;
        await page.setViewportSize({ width: 400, height });
        await openSheet(page, h, { connected });
        // Connected the sheet starts on "Test latency"; otherwise that is disabled and the rows are its only controls.
        const first = connected ? "Test latency" : enabled[0];
        await page.waitForFunction((f) => (typeof f === "string" ? document.activeElement?.getAttribute("aria-label") === f : document.activeElement?.dataset.index === String(f.index)), first);
        // Backwards from the sheet's first control: the last enabled row of the whole list, in view.
        await page.keyboard.press("Shift+Tab");
        assert.deepEqual(await focusedRow(page), enabled.at(-1), at);
        await scrollSettled(page);
        assert.equal(await shown(page), true, at);
        await page.keyboard.press("Shift+Tab");
        assert.deepEqual(await focusedRow(page), enabled.at(-2), at);
        // On from the last row to the sheet's first control, then into the list at its first row, far from view.
        await page.keyboard.press("Tab");
        await page.keyboard.press("Tab");
        assert.deepEqual(await focusedRow(page), first, at);
        if (connected) {
          await page.keyboard.press("Tab");
          assert.deepEqual(await focusedRow(page), enabled[0], at);
        }
        await scrollSettled(page);
        assert.equal(await shown(page), true, at);
      }
    },
  },
  {
    name: "a 2,000-node sheet: when a list update takes the sponsor dialog's row away, closing the dialog gives the focus to the node's row, drawn and shown, or a neighbour's, or the sheet's first control",
    async run(page, h) {
      const opener = order[3];
      assert.ok(opener.sponsorUrl, "the fourth row has a sponsor link");
      const rest = nodes.filter((n) => n !== opener);
      const after = order.slice(4).find(choosable);
      const rowOf = (list, node) => ({ index: ordered(list).indexOf(node), name: node.name });
      for (const [change, list, expected] of [
        // Sent last, the node is listed far below: its row is drawn again for the focus.
        ["moved out of the drawn rows", [...rest, opener], rowOf([...rest, opener], opener)],
        ["gone", rest, rowOf(rest, after)],
        ["gone with every other node", [], "Test latency"],
      ]) {
        await openSheet(page, h, { connected: true });
        await page.locator('.node-row[data-index="3"] .node-sponsor-link').click();
        await page.waitForFunction(() => document.activeElement?.closest(".sponsor-dialog"));
        await page.evaluate((a) => window.__emit("node:onListUpdated", a), accountWith(list)());
        await page.waitForFunction((name) => document.querySelector('.node-row[data-index="3"] .summary-title')?.textContent !== name, opener.name);
        await page.keyboard.press("Escape");
        await page.waitForSelector(".sponsor-dialog", { state: "detached" });
        assert.deepEqual(await focusedRow(page), expected, change);
        if (typeof expected !== "string") {
          await scrollSettled(page);
          assert.equal(await shown(page), true, `${change}: shown`);
        }
        // The keys go on inside the sheet, not to the title bar behind it.
        await page.keyboard.press("Tab");
        assert.equal(await page.evaluate(() => document.activeElement?.closest(".nodes-sheet") !== null), true, `${change}: Tab`);
      }
    },
  },
];
