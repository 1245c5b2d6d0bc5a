// Vite plugin: index.html carries the page's first view (the loading view) as markup, so the page paints
// it and the window can be shown before the application's script has loaded. The markup is rendered at
// build time from the application's own components (build/first-view.tsx), as the desktop shell would
// render them before a language is chosen; the application hydrates it.
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { createServer, type Plugin, type Rollup } from "vite";
import { wexoFlags } from "./flags-plugin.ts";

const UI_DIR = join(dirname(fileURLToPath(import.meta.url)), "..");
const EMPTY_ROOT = '<div id="app"></div>';
// What the page reads of the browser while it renders: WebKitGTK on Linux, default language.
const SHELL_NAVIGATOR = { userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", language: "en-US" };

async function renderFirstView(): Promise<string> {
  const server = await createServer({
    configFile: false,
    root: UI_DIR,
    logLevel: "error",
    appType: "custom",
    server: { middlewareMode: true, hmr: false, ws: false, watch: null },
    optimizeDeps: { noDiscovery: true, include: [] },
    build: { assetsInlineLimit: 0 },
    plugins: [react(), wexoFlags()],
  });
  const saved = Object.getOwnPropertyDescriptor(globalThis, "navigator");
  Object.defineProperty(globalThis, "navigator", { value: SHELL_NAVIGATOR, configurable: true, writable: true });
  try {
    const view = (await server.ssrLoadModule("/build/first-view.tsx")) as { renderFirstView: () => string };
    return view.renderFirstView();
  } finally {
    if (saved) Object.defineProperty(globalThis, "navigator", saved);
    else delete (globalThis as { navigator?: unknown }).navigator;
    await server.close();
  }
}

// Rendered from the sources, the markup names pictures by their source path ("/src/assets/x.svg"); the
// page has them under the names the build gave them.
function withBuiltUrls(markup: string, bundle: Rollup.OutputBundle): string {
  return markup.replace(/"\/(src\/[^"]+)"/g, (_, source: string) => {
    const asset = Object.values(bundle).find(
      (file) => file.type === "asset" && file.originalFileNames.includes(source),
    );
    if (!asset) throw new Error(`the first view refers to ${source}, which the build did not emit`);
    return `"/${asset.fileName}"`;
  });
}

export function wexoFirstView(): Plugin {
  return {
    name: "wexo-first-view",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      async handler(html, { bundle }) {
        if (!html.includes(EMPTY_ROOT)) throw new Error(`index.html has no empty ${EMPTY_ROOT} for the first view`);
        if (!bundle) throw new Error("the first view needs the built bundle");
        const markup = withBuiltUrls(await renderFirstView(), bundle);
        // A function, so that "$" in the markup is never read as a replacement pattern.
        return html.replace(EMPTY_ROOT, () => `<div id="app">${markup}</div>`);
      },
    },
  };
}
