// The built page served by vite preview, Debian's Chromium and the fake host, shared by the browser
// tests and the benchmarks.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const uiDir = new URL("..", import.meta.url).pathname;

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

/** Serves a built page (ui/dist unless `outDir` says otherwise); `stop` ends the server. */
export async function startPreview({ outDir } = {}) {
  const port = await freePort();
  const args = [join(uiDir, "node_modules/vite/bin/vite.js"), "preview", "--host", "127.0.0.1", "--port", String(port), "--strictPort", "--bypass-lock"];
  if (outDir) args.push("--outDir", outDir);
  const child = spawn(process.execPath, args, { cwd: uiDir, stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  child.stdout.on("data", (d) => (log += d));
  child.stderr.on("data", (d) => (log += d));
  const baseUrl = `http://127.0.0.1:${port}`;
  const stop = () => child.kill("SIGTERM");
  try {
    await waitForServer(baseUrl + "/", child);
  } catch (error) {
    stop();
    throw new Error(`${error.message}\n${log}`);
  }
  return { baseUrl, stop, log: () => log };
}

/** Headless Chromium; playwright-core gives every launch a fresh temporary --user-data-dir of its own. */
export const launchBrowser = () =>
  chromium.launch({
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

/** Installs the fake bridge with a scenario into a page or a context before any script runs. */
export const installFakeHost = (target, scenario) => target.addInitScript(`(${fakeHost})(${JSON.stringify(scenario)})`);
