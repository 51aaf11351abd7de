// How quickly the write page shows the catalogue of a very long book, and how
// it scrolls: measured against the same page with a short book (and an idle
// frame loop) in the same run, so the figures say what the length costs.
// Run as `node e2e/bench/catalogue.mjs`; e2e/catalogue_speed.test.mjs checks
// the same steps against bounds only a gross regression crosses.
import assert from "node:assert/strict";
import { WAIT } from "../app.mjs";
import { importBigBook } from "../bigbook.mjs";
import { armClickToFrame, figure, isMain, runBench } from "./bench.mjs";

export const CHAPTERS = 10_000;

const panel = (page) => page.getByRole("complementary", { name: "章节" });
const rail = (page) => page.getByRole("navigation", { name: "书籍工作区" });

/** The short book the long one is measured against, and the long one. */
export async function importBooks(host) {
  const shortBook = await importBigBook(host, { file: "短篇.dirad", title: "短篇", chapters: 10, perVolume: 5 });
  const longBook = await importBigBook(host, { chapters: CHAPTERS });
  return { shortBook, longBook };
}

/** A page of `book` on 设置 and no write page built, so that the next click on 写作 builds it anew. */
export async function pageOn(app, book, errors) {
  assert.equal((await app.host.invoke("main", "open_book", { path: book })).ok, true);
  const page = await app.openPage({ errors, ready: "书籍工作区" });
  // The book opens on its write page; a tab of 设置 in its place lets the click on 写作 start from nothing.
  await panel(page).waitFor(WAIT);
  await rail(page).getByRole("button", { name: "设置", exact: true }).click();
  for (const close of await page.getByRole("button", { name: /^关闭 (第|正文)/ }).all()) await close.click();
  await page.waitForFunction(() => !document.querySelector(".catalogue-panel"), null, WAIT);
  return page;
}

/**
 * Milliseconds from the click on 写作 until the first chapter title is drawn,
 * and how much of the catalogue the page then holds.
 */
export async function timeToFirstTitle(page) {
  await armClickToFrame(
    page,
    "firstTitle",
    () => !!document.querySelector(".catalogue-title"),
    () => ({
      rows: document.querySelectorAll(".catalogue-row").length,
      nodes: document.querySelector(".catalogue-panel").querySelectorAll("*").length,
    }),
  );
  await rail(page).getByRole("button", { name: "写作", exact: true }).click();
  return page.evaluate(() => window.firstTitle);
}

/**
 * Frame times of `frames` frames, scrolling the list by `step` px each frame
 * (0: an idle loop): from one frame to the next, and the main thread's work
 * in each, from its frame callback until a task queued there runs, which is
 * after the frame is drawn and after the tasks the scroll queued.
 */
export const frameTimes = (page, step, frames) =>
  page.evaluate(
    ([step, frames]) =>
      new Promise((resolve) => {
        const list = document.querySelector(".catalogue-scroll");
        const long = [];
        const observer = new PerformanceObserver((entries) => long.push(...entries.getEntries().map((e) => e.duration)));
        observer.observe({ type: "longtask" });
        const deltas = [];
        const work = [];
        const after = new MessageChannel();
        let started = 0;
        after.port1.onmessage = () => work.push(performance.now() - started);
        let last = null;
        const tick = (now) => {
          if (last !== null) deltas.push(now - last);
          last = now;
          if (deltas.length >= frames) {
            observer.disconnect();
            resolve({ deltas, work, long });
            return;
          }
          started = performance.now();
          if (step) list.scrollTop = (list.scrollTop + step) % Math.max(1, list.scrollHeight - list.clientHeight);
          after.port2.postMessage(null);
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
    [step, frames],
  );

export const quantiles = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { p50: at(0.5), p95: at(0.95), max: sorted.at(-1) };
};
export const summary = ({ deltas, work, long }) => ({
  frame: quantiles(deltas),
  work: quantiles(work),
  longTasks: long.length,
  longest: Math.max(0, ...long),
});
const ms = (q) => `p50 ${q.p50.toFixed(1)}, p95 ${q.p95.toFixed(1)}, max ${q.max.toFixed(1)} ms`;
export const fmt = (s) => `frame to frame ${ms(s.frame)}; work in a frame ${ms(s.work)}; ${s.longTasks} long tasks`;

/** A page of `book` on its write page with the first title shown. */
export async function writePageOf(app, book, errors) {
  const page = await pageOn(app, book, errors);
  await rail(page).getByRole("button", { name: "写作", exact: true }).click();
  await panel(page).getByRole("button", { name: "第1章", exact: true }).waitFor(WAIT);
  return page;
}

export const SCROLLS = [
  ["scrolling 40 px a frame", 40, 1.5],
  ["scrolling 4,000 px a frame", 4_000, 2],
];

async function bench(app) {
  const errors = [];
  const { shortBook, longBook } = await importBooks(app.host);
  // Each book twice; the second of each counts, so both have a warm host and browser.
  const runs = {};
  for (const [name, book] of [
    ["short", shortBook],
    ["long", longBook],
    ["short", shortBook],
    ["long", longBook],
  ]) {
    const page = await pageOn(app, book, errors);
    runs[name] = await timeToFirstTitle(page);
    await page.close();
  }
  const lines = [
    figure(`first title after the click on 写作, ${CHAPTERS} chapters against 10 (${runs.long.rows} rows, ${runs.long.nodes} nodes)`, runs.long.ms, runs.short.ms, {
      text: "under 4× or 600 ms",
      met: (ms, floor) => ms < Math.max(600, floor * 4),
    }),
  ];

  const page = await writePageOf(app, longBook, errors);
  const idle = summary(await frameTimes(page, 0, 90));
  lines.push(`idle frames: ${fmt(idle)}`);
  // At most one frame in twenty misses its turn while scrolling slowly; a leap
  // paints a whole new screen of rows, and may miss one turn but never two.
  for (const [label, step, turns] of SCROLLS) {
    const run = summary(await frameTimes(page, step, 90));
    lines.push(
      `${label}: ${fmt(run)}`,
      figure(`${label}, frame to frame p95 against idle`, run.frame.p95, idle.frame.p95, {
        text: `under ${turns}× + 4 ms`,
        met: (ms, floor) => ms < floor * turns + 4,
      }),
      figure(`${label}, work in a frame p95 against idle`, run.work.p95, idle.work.p95, { text: "under idle + 16 ms", met: (ms, floor) => ms < floor + 16 }),
      figure(`${label}, longest task against a frame`, run.longest, 1000 / 60, { text: "under 100 ms", met: (ms) => ms < 100 }),
    );
  }
  await page.close();
  assert.deepEqual(errors, []);
  return lines;
}

if (isMain(import.meta)) await runBench("catalogue", bench);
