// A large account: the node sheet draws only the rows near view, yet every row is reachable, in order.
import assert from "node:assert/strict";
import { join } from "node:path";
import { accountWith, manyNodes, settingsWith } from "./fixtures.mjs";

const COUNT = 2000;
const nodes = manyNodes(COUNT);
const choosable = (n) => !n.proOnly && n.selectable;
// A free account sees its usable nodes first, then the rest, each in received order.
const usable = (n) => n.available && choosable(n);
const order = [...nodes.filter(usable), ...nodes.filter((n) => !usable(n))];

async function openSheet(page, h) {
  await h.installHost({
    replies: {
      "key:get": [{ data: { key: "WX-large" } }],
      "settings:get": [{ data: settingsWith({ locale: "en-US", theme: "light", selectedNodeId: "1" }) }],
      "account:getInfo": [{ data: accountWith(nodes)() }],
      "selection:get": [{ data: { mode: "split", nodeId: "1" } }],
      "vpn:getStatus": [{ data: { state: "disconnected", detail: null, connectedAtMs: null } }],
      "runtime:ensure": [{ data: { installed: true } }],
    },
  });
  await page.goto(h.baseUrl + "/");
  await page.waitForSelector('[data-screen="home"]');
  await page.locator(".node-summary").click();
  await page.waitForSelector(".nodes-sheet .node-row");
}

const drawnRows = (page) =>
  page.$$eval(".node-list .node-row", (rows) =>
    rows.map((row) => ({ index: Number(row.dataset.index), name: row.querySelector(".summary-title").textContent })),
  );
const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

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
      await frame(page);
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
      const enabled = order.map((n, index) => ({ index, name: n.name })).filter((r) => choosable(order[r.index]));

      await page.locator('.node-row[data-index="0"]').focus();
      // Scrolled far away, the focused row stays in the document and keeps the focus.
      await page.locator(".node-list").evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
      await frame(page);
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
      await frame(page);
      await page.locator(`.node-row[data-index="${enabled.at(-1).index}"]`).focus();
      const back = [];
      for (let i = 0; i < 40; i += 1) {
        await page.keyboard.press("Shift+Tab");
        back.push(await active());
      }
      assert.deepEqual(back, enabled.slice(-41, -1).reverse());
    },
  },
];
