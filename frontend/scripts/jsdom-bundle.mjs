// What the page benchmarks share: a jsdom window made global, and a piece of
// the front end bundled (React's production build) and imported into it.
import { build } from "esbuild";
import { JSDOM } from "jsdom";

// Node has its own of these; the page's code must get jsdom's.
const REPLACED = ["window", "document", "navigator", "Event", "EventTarget", "localStorage"];

/** A jsdom window whose globals the page's code sees as the browser's. */
export function installJsdom() {
  const dom = new JSDOM("<!doctype html><html><body></body></html>", { pretendToBeVisual: true, url: "http://127.0.0.1/" });
  for (const key of Object.getOwnPropertyNames(dom.window)) {
    if (REPLACED.includes(key) || !(key in globalThis)) Object.defineProperty(globalThis, key, { value: dom.window[key], configurable: true, writable: true });
  }
  return dom;
}

/** The module `contents` (exports of files in `resolveDir`), bundled and imported. */
export async function importBundled(contents, resolveDir) {
  const bundled = await build({
    stdin: { contents, resolveDir, loader: "tsx" },
    bundle: true,
    format: "esm",
    write: false,
    platform: "browser",
    jsx: "automatic",
    define: { "process.env.NODE_ENV": '"production"', "import.meta.env": "{}" },
    loader: { ".css": "empty" },
    logLevel: "error",
  });
  return import(`data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString("base64")}`);
}
