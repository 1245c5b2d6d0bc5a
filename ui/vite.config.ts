/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { wexoFirstView } from "./build/first-view-plugin.ts";
import { wexoFlags } from "./build/flags-plugin.ts";

// The page is embedded by the native host and served from "/assets/"; every flag picture and
// module stays a file of its own (assetsInlineLimit 0), loaded only when a flag is first shown.
export default defineConfig({
  plugins: [react(), wexoFlags(), wexoFirstView()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    target: "es2022",
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: (chunk) => {
          const id = chunk.facadeModuleId ?? "";
          const flag = /wexo-flag:([a-z]+)$/.exec(id);
          if (flag) return `assets/${flag[1]}-[hash].js`;
          const locale = /messages\/([a-z]{2}-[A-Z]{2})\.ts$/.exec(id);
          if (locale) return `assets/${locale[1]}-[hash].js`;
          return "assets/[name]-[hash].js";
        },
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  preview: { host: "127.0.0.1", strictPort: true },
  test: {
    environment: "jsdom",
    globals: false,
    include: ["tests/**/*.test.{ts,tsx}", "src/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/setup.ts"],
    // The first test of a file pays for importing the application; on a loaded two-core machine that
    // alone can pass the default 5 s.
    testTimeout: 20000,
  },
});
