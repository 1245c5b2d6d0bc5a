// Small reads and moves of the page under test, shared by the browser tests.
import assert from "node:assert/strict";

/** The focused element as "<tag> <name>", or "body": what an assertion names when the focus is elsewhere. */
export const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return "body";
    const name = e.getAttribute("aria-label") || e.id || e.textContent.trim().slice(0, 24);
    return `${e.tagName.toLowerCase()} ${name}`;
  });

/** Pushes an event from the fake host to the page. */
export const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__emit(e, p), [event, payload]);

/** Two animation frames: a focus move or a re-render a key asked for has happened by then. */
export const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/** Loads the page with the fake host answering `scenario` and waits for the home screen's dial. */
export async function openHome(page, h, scenario) {
  await h.installHostOn(page, scenario);
  await page.goto(h.baseUrl + "/");
  await page.waitForSelector('[data-screen="home"] .connection-dial');
}

/** Runs `each` for every case of a table on a page of its own; fails at the end, naming every case that failed. */
export async function eachCase(context, cases, each) {
  const failures = [];
  for (const c of cases) {
    const page = await context.newPage();
    try {
      await each(page, c);
    } catch (error) {
      failures.push(`${c.name}: ${error.message}`);
    } finally {
      await page.close();
    }
  }
  assert.deepEqual(failures, []);
}
