// How smoothly the world page pans a full-size map (8000 × 5120, 300 shapes of
// 400 points over a picture with painted terrain), against panning the same
// picture alone in the same run; and what painting the drawn background costs
// when its terrain doubles, against the same switch of era with the smaller
// terrain. Each pan frame is timed from the pointer event to the end of the
// map's drawing, pixels included (a one-pixel read forces them). Run as
// `node e2e/bench/world.mjs`.
import assert from "node:assert/strict";
import { WAIT, importSmallBook } from "../app.mjs";
import { figure, isMain, runBench } from "./bench.mjs";

const WIDTH = 8000;
const HEIGHT = 5120;
const MOVES = 80;
const SWITCHES = 6;

/** Times the end of every drawing of the map canvas, its pixels forced out. */
function watchDrawing() {
  const restore = CanvasRenderingContext2D.prototype.restore;
  window.__drawn = [];
  window.__moved = [];
  CanvasRenderingContext2D.prototype.restore = function () {
    restore.call(this);
    if (this.canvas?.classList?.contains("world-map")) {
      this.getImageData(0, 0, 1, 1);
      window.__drawn.push(performance.now());
    }
  };
  addEventListener("pointermove", (e) => window.__moved.push(e.timeStamp), true);
}

let ids = 0;
const id = (what) => `${what}-${++ids}`;

/** A closed outline of `n` points around (cx, cy). */
function ring(cx, cy, r, n, wobble = 0.25) {
  const points = [];
  for (let i = 0; i < n; i++) {
    const a = (i / n) * Math.PI * 2;
    const rr = r * (1 + wobble * Math.sin(i * 1.7));
    points.push([Math.round(Math.min(WIDTH, Math.max(0, cx + Math.cos(a) * rr)) * 10) / 10, Math.round(Math.min(HEIGHT, Math.max(0, cy + Math.sin(a) * rr)) * 10) / 10]);
  }
  return points;
}
/** An open line of `n` points from (x, y) eastwards. */
function wave(x, y, length, n) {
  const points = [];
  for (let i = 0; i < n; i++) points.push([Math.round(Math.min(WIDTH, x + (length * i) / (n - 1))), Math.round(Math.min(HEIGHT, Math.max(0, y + Math.sin(i / 6) * 40)))]);
  return points;
}
const shape = (role, points, era) => ({ id: id(role), shape: role === "river" || role === "ridge" ? "line" : "area", role, ref: null, points, name: "", since: era });

function baseDocument(eraIds) {
  return {
    version: 4,
    map: { width: WIDTH, height: HEIGHT, scale: null, base: { kind: "image", style: "sketch", seed: 7, imageId: "bench-picture", frame: { x: 0, y: 0, width: WIDTH, height: HEIGHT }, opacity: 1 } },
    eras: eraIds.map((e, i) => ({ id: e, title: `时代${i + 1}`, when: "", start: null, weaveFactIds: [] })),
    ties: [],
    features: [],
    versions: [],
  };
}

/** 300 shapes of 400 points across the whole map: regions, terrain and lines. */
function fullFeatures(era) {
  const features = [];
  const roles = ["region", "land", "river", "region", "grass", "ridge", "wetland", "region"];
  for (let i = 0; features.length < 300; i++) {
    const role = roles[i % roles.length];
    const cx = 200 + ((i * 733) % (WIDTH - 400));
    const cy = 200 + ((i * 419) % (HEIGHT - 400));
    features.push(shape(role, role === "river" || role === "ridge" ? wave(Math.max(0, cx - 300), cy, 600, 400) : ring(cx, cy, 160, 400), era));
  }
  return features;
}

/** `count` terrain shapes of 60 points, of every terrain role, spread over the map. */
function terrain(count, era, offset) {
  const roles = ["land", "land", "grass", "wetland", "river", "ridge"];
  return Array.from({ length: count }, (_, i) => {
    const role = roles[i % roles.length];
    const cx = 300 + (((i + offset) * 1231) % (WIDTH - 600));
    const cy = 300 + (((i + offset) * 677) % (HEIGHT - 600));
    return shape(role, role === "river" || role === "ridge" ? wave(Math.max(0, cx - 250), cy, 500, 60) : ring(cx, cy, 220, 60), era);
  });
}

async function save(host, bookPath, world, image) {
  const read = await host.invoke("main", "world_read", { bookPath, activeDraftId: 1, editor: true });
  assert.equal(read.ok, true, JSON.stringify(read));
  const { revision, stamp, draftStamp } = read.value;
  const edit = { revision, stamp, draftStamp, world, sim: null, ...(image ? { image } : {}) };
  const saved = await host.invoke("main", "world_save", { bookPath, activeDraftId: 1, edit });
  assert.equal(saved.ok, true, JSON.stringify(saved).slice(0, 400));
}

async function openWorld(app, errors) {
  const page = await app.openPage({ errors, ready: "书籍工作区" });
  // Before the map's canvas exists, so that its every drawing is timed.
  await page.evaluate(watchDrawing);
  await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "世界观", exact: true }).click();
  await page.getByRole("img", { name: "地图" }).waitFor(WAIT);
  // The picture arrives after the first drawing.
  await page.waitForFunction(() => window.__drawn.length >= 2, null, WAIT);
  await page.waitForTimeout(500);
  return page;
}

/** Per-frame milliseconds of a drag across the map, median and 95th percentile. */
async function pan(page) {
  const box = await page.getByRole("img", { name: "地图" }).boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 10, y + 10);
  await page.evaluate(() => {
    window.__drawn = [];
    window.__moved = [];
  });
  for (let i = 0; i < MOVES; i++) {
    await page.mouse.move(x + 10 + (i % 40) * 6, y + 10 + (i % 40) * 3);
    await page.waitForFunction((n) => window.__drawn.length >= n, i + 1, WAIT);
  }
  await page.mouse.up();
  const { drawn, moved } = await page.evaluate(() => ({ drawn: window.__drawn, moved: window.__moved }));
  const times = moved.slice(0, MOVES).map((at, i) => drawn[i] - at).sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)] };
}

/** Milliseconds from a click on the era's button to the next frame drawn. */
async function switchTo(page, title) {
  return page.evaluate(async (title) => {
    const button = [...document.querySelectorAll('nav[aria-label="时代"] button')].find((b) => b.textContent.startsWith(title));
    const start = performance.now();
    button.click();
    await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    await new Promise((resolve) => {
      const after = new MessageChannel();
      after.port1.onmessage = resolve;
      after.port2.postMessage(null);
    });
    return performance.now() - start;
  }, title);
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

export async function benchWorld(app) {
  const { host } = app;
  const bookPath = await importSmallBook(host, { file: "山河图.dirad", title: "山河图" });
  assert.equal((await host.invoke("main", "open_book", { path: bookPath })).ok, true);
  const errors = [];
  let page = await app.openPage({ errors, ready: "书籍工作区" });
  // A busy picture at the largest size the page imports.
  const data = await page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 2600;
    canvas.height = 1664;
    const ctx = canvas.getContext("2d");
    for (let i = 0; i < 4000; i++) {
      ctx.fillStyle = `hsl(${(i * 37) % 360} 40% ${40 + (i % 30)}%)`;
      ctx.fillRect((i * 97) % 2600, (i * 61) % 1664, 60, 40);
    }
    return canvas.toDataURL("image/png");
  });
  await page.close();

  const lines = [];
  await save(host, bookPath, baseDocument(["e1"]), { id: "bench-picture", data });
  page = await openWorld(app, errors);
  const alone = await pan(page);
  await page.close();

  const full = baseDocument(["e1"]);
  full.features = fullFeatures("e1");
  await save(host, bookPath, full);
  page = await openWorld(app, errors);
  const busy = await pan(page);
  await page.close();
  lines.push(
    figure("pan frame, 300 shapes of 400 points over the picture (median)", busy.median, alone.median, {
      text: "under 16 ms, at most 3× the picture alone",
      met: (ms, floor) => ms < 16 && ms <= 3 * floor,
    }),
  );
  lines.push(figure("pan frame, 95th percentile", busy.p95, alone.p95, { text: "under 16 ms", met: (ms) => ms < 16 }));

  const painted = baseDocument(["e1", "e2"]);
  painted.map.base = { ...painted.map.base, kind: "drawn", imageId: null, frame: null };
  const small = terrain(30, "e1", 0).map((f) => ({ ...f, until: "e2" }));
  const large = [...terrain(30, "e2", 0), ...terrain(30, "e2", 17)];
  painted.features = [...small, ...large];
  await save(host, bookPath, painted);
  page = await openWorld(app, errors);
  const once = [];
  const twice = [];
  for (let i = 0; i < SWITCHES; i++) {
    once.push(await switchTo(page, "时代1"));
    twice.push(await switchTo(page, "时代2"));
  }
  await page.close();
  lines.push(
    figure("painting the drawn background, terrain doubled (era switch)", median(twice), median(once), {
      text: "at most 2× the terrain once",
      met: (ms, floor) => ms <= 2 * floor,
    }),
  );
  assert.deepEqual(errors, []);
  return lines;
}

if (isMain(import.meta)) await runBench("world", benchWorld);
