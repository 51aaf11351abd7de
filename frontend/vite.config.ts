/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// One entry per window page. New windows add their HTML file here.
const pages: Record<string, string> = {
  index: "index.html",
  orb: "orb.html",
  "story-weave/index": "story-weave/index.html",
};

const input = Object.fromEntries(Object.entries(pages).map(([name, file]) => [name, fileURLToPath(new URL(file, import.meta.url))]));

/**
 * The entry module imports the main module only once it runs, after the page's
 * style sheets: the page names the main module, the modules it imports and its
 * styles itself, so that all of them load alongside the entry.
 */
function preloadMain(): Plugin {
  return {
    name: "quillstead-preload-main",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, { bundle, path }) {
        if (!bundle || path !== "/index.html") return [];
        const chunks = Object.values(bundle).filter((c) => c.type === "chunk");
        const main = chunks.find((c) => c.moduleIds.some((id) => id.endsWith("/src/main.tsx")));
        if (!main) throw new Error("no chunk holds src/main.tsx");
        const files = new Set<string>();
        const styles = new Set<string>();
        const visit = (file: string) => {
          const chunk = chunks.find((c) => c.fileName === file);
          if (!chunk || chunk.isEntry || files.has(file)) return;
          files.add(file);
          chunk.viteMetadata?.importedCss.forEach((css) => styles.add(css));
          chunk.imports.forEach(visit);
        };
        visit(main.fileName);
        return [
          ...[...files].map((file) => ({ tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: "/" + file }, injectTo: "head" as const })),
          ...[...styles].map((file) => ({ tag: "link", attrs: { rel: "stylesheet", crossorigin: true, href: "/" + file }, injectTo: "head" as const })),
        ];
      },
    },
  };
}

/**
 * Chromium compiles every function of a script that opens with this comment at
 * once, on the thread that streams it in; without it, each function the start
 * calls is parsed again and compiled on the main thread when first called.
 * Only the chunks the start of a book runs carry it: the entry, the main
 * module with what it imports, and the book shell's chunk with its imports.
 */
const COMPILE_HINT = "//# allFunctionsCalledOnLoad\n";
const START_MODULES = ["/src/entry.ts", "/src/main.tsx", "/src/app/bookPages.ts"];

function compileHints(): Plugin {
  return {
    name: "quillstead-compile-hints",
    apply: "build",
    // After the other plugins: the comment must come before any code, and the
    // import analysis puts its table of dependencies at the top of a chunk.
    generateBundle: {
      order: "post",
      handler(_options, bundle) {
        const chunks = Object.values(bundle).filter((c) => c.type === "chunk");
        const hinted = new Set<string>();
        const visit = (file: string) => {
          const chunk = chunks.find((c) => c.fileName === file);
          if (!chunk || hinted.has(file)) return;
          hinted.add(file);
          chunk.imports.forEach(visit);
        };
        chunks.filter((c) => c.moduleIds.some((id) => START_MODULES.some((m) => id.endsWith(m)))).forEach((c) => visit(c.fileName));
        for (const chunk of chunks) if (hinted.has(chunk.fileName)) chunk.code = COMPILE_HINT + chunk.code;
      },
    },
  };
}

/** The editor library's layers, each a chunk; a layer imports only those below it. */
const EDITOR_LAYERS: [RegExp, string][] = [
  [/\/node_modules\/(prosemirror-model|prosemirror-transform|orderedmap)\//, "editor-model"],
  [/\/node_modules\/(prosemirror-|rope-sequence|w3c-keyname)/, "editor-view"],
  [/\/node_modules\/@tiptap\//, "editor"],
];
const editorChunk = (id: string) => EDITOR_LAYERS.find(([test]) => test.test(id))?.[1];

export default defineConfig({
  base: "/",
  plugins: [react(), preloadMain(), compileHints()],
  // The manuscript worker loads the Word converter lazily, which needs chunks.
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The served policy forbids inline scripts; every engine we run in has
    // native modulepreload, so the polyfill would only add an inline risk.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input,
      // The editor library in chunks of its own: they and the book shell's
      // chunk then compile side by side, each on a thread of its own.
      output: { manualChunks: editorChunk },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
    // A test waits on the state it needs; these deadlines only end a test that
    // hangs, so a loaded machine never reaches them.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
