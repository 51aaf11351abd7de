/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// One entry per window page. New windows add their HTML file here.
const pages: Record<string, string> = {
  index: "index.html",
};

const input = Object.fromEntries(Object.entries(pages).map(([name, file]) => [name, fileURLToPath(new URL(file, import.meta.url))]));

export default defineConfig({
  base: "/",
  plugins: [react()],
  // The manuscript worker loads the Word converter lazily, which needs chunks.
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The served policy forbids inline scripts; every engine we run in has
    // native modulepreload, so the polyfill would only add an inline risk.
    modulePreload: { polyfill: false },
    rollupOptions: { input },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
