// How soon the welcome page is drawn after navigation, against an empty page
// that the same host serves ("/?blank") in the same browser: each load in a
// fresh context, so nothing comes from a cache, alternating the two pages.
// Run as `node e2e/bench/start.mjs`; e2e/start_speed.test.mjs loads the same
// way against a bound only a gross regression crosses.
import assert from "node:assert/strict";
import { figure, isMain, runBench } from "./bench.mjs";

const RUNS = 9;
const TOUR_RECORD = JSON.stringify({ auto: false, seen: {} });

/**
 * Set before the page's own scripts: resolves with the time (from navigation
 * start) of the frame that first shows `selector` (or every one of a list, each
 * with some text), once that frame is drawn.
 */
function watchFor(selector) {
  const shows = (one) => (Array.isArray(selector) ? !!one?.textContent : !!one);
  window.__shown = new Promise((resolve) => {
    const check = () => {
      if (![selector].flat().every((s) => shows(document.querySelector(s)))) return false;
      // A task queued from the next frame runs once that frame is drawn.
      requestAnimationFrame(() => {
        const after = new MessageChannel();
        after.port1.onmessage = () => {
          const at = performance.now();
          // Told through the console, which the test hears without running anything in the page.
          console.log("drawn " + at);
          resolve(at);
        };
        after.port2.postMessage(null);
      });
      return true;
    };
    const seen = new MutationObserver(() => check() && seen.disconnect());
    seen.observe(document, { childList: true, subtree: true, characterData: true });
  });
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: "longtask", buffered: true });
}

/** What the page loaded once its requests have been quiet for a while (bounded). */
async function settle(page) {
  let last = -1;
  for (let i = 0; i < 40; i++) {
    const count = await page.evaluate(() => performance.getEntriesByType("resource").length);
    if (count === last) break;
    last = count;
    await page.waitForTimeout(250);
  }
  return page.evaluate(() => {
    const nav = performance.getEntriesByType("navigation")[0];
    const paint = Object.fromEntries(performance.getEntriesByType("paint").map((e) => [e.name, e.startTime]));
    const resources = performance.getEntriesByType("resource").map((e) => ({
      path: new URL(e.name).pathname,
      start: e.startTime,
      end: e.responseEnd,
      bytes: e.encodedBodySize,
      unpacked: e.decodedBodySize,
    }));
    return {
      document: { end: nav.responseEnd, bytes: nav.encodedBodySize, parsed: nav.domContentLoadedEventEnd },
      paint,
      resources,
    };
  });
}

/**
 * One load of `url` in a fresh context, timed until `selector` (see watchFor)
 * is drawn; `listen(page)` may add listeners before it loads.
 */
export async function load(browser, url, selector, listen = () => {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  listen(page);
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.addInitScript((record) => localStorage.setItem("quillstead:tour", record), TOUR_RECORD);
  await page.addInitScript(watchFor, selector);
  const drawn = page.waitForEvent("console", { predicate: (m) => m.text().startsWith("drawn "), timeout: 15_000 }).then(
    (m) => Number(m.text().slice("drawn ".length)),
    () => null,
  );
  // Nothing of the test's own runs in the page until it is drawn.
  await page.goto(url, { waitUntil: "commit" });
  const shown = await drawn;
  const loaded = await settle(page);
  const longTasks = await page.evaluate(() => window.__longTasks);
  await context.close();
  return { shown, ...loaded, longTasks, errors };
}

export const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
export const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KB`;

/**
 * Loads the blank page and the welcome page `count` times each, after one
 * load of each to warm the host and browser. Answers the medians of when
 * each was drawn and lines of where the welcome page's time goes.
 */
export async function measureStart(app, count = RUNS) {
  const blankUrl = app.host.origin + "/?blank";
  const runs = { blank: [], welcome: [] };
  // One load of each first, so that both have a warm host and browser.
  for (let i = 0; i <= count; i++) {
    const blank = await load(app.browser, blankUrl, "#blank");
    const welcome = await load(app.browser, app.host.url, ".welcome-door");
    if (i === 0) continue;
    runs.blank.push(blank);
    runs.welcome.push(welcome);
  }
  for (const run of [...runs.blank, ...runs.welcome]) {
    assert.notEqual(run.shown, null, "the page was never drawn");
    assert.deepEqual(run.errors, []);
  }

  const at = (list, pick) => median(list.map(pick).filter((v) => Number.isFinite(v)));
  const w = runs.welcome;
  const blank = at(runs.blank, (r) => r.shown);
  const welcome = at(w, (r) => r.shown);
  const invokes = (r) => r.resources.filter((e) => e.path === "/ipc/invoke");
  const before = (r) => r.resources.filter((e) => e.end <= r.shown);
  const sum = (list, pick) => list.reduce((total, e) => total + pick(e), 0);
  const kind = (path) => (path === "/ipc/invoke" || path === "/ipc/events" ? "ipc" : /\.woff2$/.test(path) ? "font" : (/\.(\w+)$/.exec(path)?.[1] ?? "other"));
  const byKind = {};
  for (const e of w.at(-1).resources) {
    const k = (byKind[kind(e.path)] ??= { count: 0, bytes: 0, unpacked: 0 });
    k.count++;
    k.bytes += e.bytes;
    k.unpacked += e.unpacked;
  }

  const lines = [
    `blank page drawn: median ${blank.toFixed(1)} ms (runs ${runs.blank.map((r) => r.shown.toFixed(0)).join(", ")})`,
    `welcome page drawn: median ${welcome.toFixed(1)} ms (runs ${w.map((r) => r.shown.toFixed(0)).join(", ")}), ×${(welcome / blank).toFixed(1)} the blank page`,
    `welcome: document answered ${at(w, (r) => r.document.end).toFixed(1)} ms, parsed ${at(w, (r) => r.document.parsed).toFixed(1)} ms, first paint ${at(w, (r) => r.paint["first-contentful-paint"]).toFixed(1)} ms`,
    `welcome: first command sent ${at(w, (r) => invokes(r)[0]?.start).toFixed(1)} ms, answered ${at(w, (r) => Math.min(...invokes(r).map((e) => e.end))).toFixed(1)} ms (×${(at(w, (r) => Math.min(...invokes(r).map((e) => e.end))) / blank).toFixed(1)} the blank page), ${at(w, (r) => invokes(r).filter((e) => e.end <= r.shown).length)} answered before the drawing`,
    `welcome: ${at(w, (r) => before(r).length)} requests, ${kb(at(w, (r) => sum(before(r), (e) => e.bytes)))} before the drawing; ${at(w, (r) => r.resources.length + 1)} requests, ${kb(at(w, (r) => r.document.bytes + sum(r.resources, (e) => e.bytes)))} in all`,
    `welcome: long tasks before the drawing ${at(w, (r) => sum(r.longTasks.filter((l) => l.start < r.shown), (l) => l.duration)).toFixed(0)} ms`,
    `welcome (last run) by kind: ${Object.entries(byKind)
      .map(([k, v]) => `${k} ${v.count} × ${kb(v.bytes)} (${kb(v.unpacked)} unpacked)`)
      .join("; ")}`,
  ];
  return { blank, welcome, lines };
}

async function bench(app) {
  const { blank, welcome, lines } = await measureStart(app);
  return [...lines, figure("welcome page drawn, against the blank page", welcome, blank)];
}

if (isMain(import.meta)) await runBench("start", bench);
