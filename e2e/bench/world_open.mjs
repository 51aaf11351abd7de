// How soon the world page draws a very big board (about 4.8 MB: 300 rivers
// and four kept looks of 300 routes, all of many points) and its double,
// from the click on "世界观" to the end of the map's first drawing, against
// JSON.parse of the same document's bytes in the same page, both in all and
// from the answer's last byte on (what the back end takes to read and send the
// board comes before that); and the longest task that blocked the page
// meanwhile (a PerformanceObserver of long tasks), the answer's own parse included.
// Run as `node e2e/bench/world_open.mjs`.
import assert from "node:assert/strict";
import { WAIT, importSmallBook } from "../app.mjs";
import { figure, isMain, runBench } from "./bench.mjs";

const RUNS = 3;
const PARSES = 5;

/** `n` points of a 1000 × 640 map, told apart by `salt`. */
const points = (n, salt) => Array.from({ length: n }, (_, i) => [((i * 7 + salt) % 1000) + 0.125, ((i * 13 + salt) % 640) + 0.5]);

/** 300 rivers and four kept looks of 300 routes, all of `n` points: about 4.8 MB at 200, twice that at 400. */
export function bigBoard(n) {
  const features = Array.from({ length: 300 }, (_, i) => ({
    id: `f${i}`,
    shape: "line",
    role: "river",
    ref: null,
    points: points(n, i),
    name: "",
    since: "e1",
  }));
  const versions = Array.from({ length: 4 }, (_, v) => ({
    id: `v${v}`,
    era: "e1",
    title: "旧样子",
    ties: [],
    routes: Array.from({ length: 300 }, (_, r) => ({ key: `links:${r}-${r + 1}:road`, points: points(n, v * 300 + r) })),
  }));
  return {
    version: 4,
    map: { width: 1000, height: 640, scale: null, base: { kind: "drawn", style: "sketch", seed: 1, imageId: null, frame: null, opacity: 1 } },
    eras: [{ id: "e1", title: "开始", when: "", start: null, weaveFactIds: [] }],
    ties: [],
    features,
    versions,
  };
}

async function save(host, bookPath, world) {
  const read = await host.invoke("main", "world_read", { bookPath, activeDraftId: 1, editor: true });
  assert.equal(read.ok, true, JSON.stringify(read));
  const { revision, stamp, draftStamp } = read.value;
  const saved = await host.invoke("main", "world_save", { bookPath, activeDraftId: 1, edit: { revision, stamp, draftStamp, world, sim: null } });
  assert.equal(saved.ok, true, JSON.stringify(saved).slice(0, 400));
}

/** Times the map's drawings and records every long task, before the page's world exists. */
function watchOpen() {
  window.__drawn = [];
  window.__long = [];
  const restore = CanvasRenderingContext2D.prototype.restore;
  CanvasRenderingContext2D.prototype.restore = function () {
    restore.call(this);
    if (this.canvas?.classList?.contains("world-map")) {
      // Forces the pixels out, so the drawing is timed whole.
      this.getImageData(0, 0, 1, 1);
      window.__drawn.push(performance.now());
    }
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__long.push({ at: entry.startTime, ms: entry.duration });
  }).observe({ type: "longtask", buffered: false });
}

/** The median milliseconds of JSON.parse of `text` in the page. */
const parseInPage = (page, text) =>
  page.evaluate(
    ([text, runs]) => {
      const times = [];
      for (let i = 0; i < runs; i++) {
        const start = performance.now();
        JSON.parse(text);
        times.push(performance.now() - start);
      }
      return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
    },
    [text, PARSES],
  );

/** One open of the world page: ms from the click to the first map drawing, and the longest task from the click on. */
async function openOnce(app, errors, text) {
  const page = await app.openPage({ errors, ready: "书籍工作区" });
  await page.evaluate(watchOpen);
  const parse = await parseInPage(page, text);
  const clicked = await page.evaluate(() => {
    const button = [...document.querySelectorAll('nav[aria-label="书籍工作区"] button')].find((b) => b.textContent.trim() === "世界观");
    const at = performance.now();
    button.click();
    return at;
  });
  await page.waitForFunction(() => window.__drawn.length >= 1, null, { timeout: 60_000 });
  // What the page still does once the map is drawn counts toward its blocking too.
  await page.waitForTimeout(1500);
  const { drawn, long, answered } = await page.evaluate((clicked) => {
    const drawn = window.__drawn;
    // The board's answer: the biggest call that went out after the click and came back before the first
    // drawing (the kept routes are read after it).
    const calls = performance
      .getEntriesByType("resource")
      .filter((e) => e.name.endsWith("/ipc/invoke") && e.startTime >= clicked && e.responseEnd <= drawn[0]);
    const board = calls.sort((a, b) => b.encodedBodySize - a.encodedBodySize)[0];
    return { drawn, long: window.__long, answered: board?.responseEnd ?? clicked };
  }, clicked);
  await page.getByRole("img", { name: "地图" }).waitFor(WAIT);
  await page.close();
  const since = long.filter((t) => t.at + t.ms >= clicked);
  const longest = Math.max(0, ...since.map((t) => t.ms));
  return { open: drawn[0] - clicked, page: drawn[0] - answered, parse, longest };
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

export async function benchWorldOpen(app) {
  const { host } = app;
  const errors = [];
  const lines = [];
  for (const [n, label] of [
    [200, "board"],
    [400, "board doubled"],
  ]) {
    const bookPath = await importSmallBook(host, { file: `大图${n}.dirad`, title: `大图${n}` });
    assert.equal((await host.invoke("main", "open_book", { path: bookPath })).ok, true);
    const world = bigBoard(n);
    await save(host, bookPath, world);
    // The bytes as stored: the read answers the document the save wrote.
    const stored = (await host.invoke("main", "world_read", { bookPath, activeDraftId: 1, editor: true })).value.world;
    const text = JSON.stringify(stored);
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await openOnce(app, errors, text));
    const open = median(runs.map((r) => r.open));
    const parse = median(runs.map((r) => r.parse));
    const inPage = median(runs.map((r) => r.page));
    const longest = Math.max(...runs.map((r) => r.longest));
    const mb = (Buffer.byteLength(text) / 1e6).toFixed(1);
    lines.push(
      figure(`opening the ${label} (${mb} MB) to the map's first drawing (median of ${RUNS})`, open, parse, {
        text: "at most 3× the document's JSON.parse",
        met: (ms, floor) => ms <= 3 * floor,
      }),
    );
    lines.push(
      figure(`the page's part of it: from the answer's last byte to the first drawing (median of ${RUNS})`, inPage, parse, {
        text: "at most 3× the document's JSON.parse",
        met: (ms, floor) => ms <= 3 * floor,
      }),
    );
    lines.push(
      figure(`longest task while opening the ${label} (${mb} MB), worst of ${RUNS}`, longest, parse, {
        text: "at most 100 ms",
        met: (ms) => ms <= 100,
      }),
    );
    await host.invoke("main", "close_book", {});
  }
  assert.deepEqual(errors, []);
  return lines;
}

if (isMain(import.meta)) await runBench("world_open", benchWorldOpen);
