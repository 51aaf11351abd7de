// How smoothly the world page pans a full-size map (8000 × 5120, 300 shapes of
// 400 points over a picture with painted terrain), against panning the same
// picture alone in the same run; and what painting the drawn background costs
// when its terrain doubles, against the same switch of era with the smaller
// terrain. Each pan frame is timed from the pointer event to the end of the
// map's drawing, pixels included (a one-pixel read forces them). Then how
// quickly the board's card list, grouped by use, narrows 400 cards by a
// search and by "没上图", against the lore page's list of the same cards,
// which does not group them, narrowed the same way. Run as
// `node e2e/bench/world.mjs`.
import assert from "node:assert/strict";
import { WAIT, importSmallBook } from "../app.mjs";
import { openLorePage } from "../bigbook.mjs";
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
  // The picture arrives after the first drawing, and a big painting of the terrain in slices after it.
  await page.waitForFunction(() => window.__drawn.length >= 2, null, WAIT);
  await page.waitForFunction(() => document.querySelector("canvas.world-map")?.dataset.painting === "whole", null, { timeout: 60_000 });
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

/** Milliseconds from a click on the era's button to the next frame drawn with the era's painting whole. */
const switchTo = (page, title) =>
  timeInPage(
    page,
    (title) => [...document.querySelectorAll('nav[aria-label="时代"] button')].find((b) => b.textContent.startsWith(title)).click(),
    (title) =>
      [...document.querySelectorAll('nav[aria-label="时代"] button')].find((b) => b.textContent.startsWith(title))?.getAttribute("aria-pressed") === "true" &&
      document.querySelector("canvas.world-map")?.dataset.painting === "whole",
    title,
  );

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const LIST_CARDS = 400;
const LIST_ROUNDS = 9;
/** The cards of the list bench by type: 400 in all, named so that a two-character needle finds a few dozen. */
const LIST_TYPES = [
  ["place", 150],
  ["person", 80],
  ["faction", 40],
  ["item", 100],
  ["rule", 30],
];

/**
 * Milliseconds from an input or click in the page to the next frame drawn
 * once `shown()` holds; `act` and `shown` run in the page.
 */
async function timeInPage(page, act, shown, arg) {
  return page.evaluate(
    async ([actSource, shownSource, arg]) => {
      const act = new Function("arg", `return (${actSource})(arg);`);
      const shown = new Function("arg", `return (${shownSource})(arg);`);
      const start = performance.now();
      act(arg);
      while (!shown(arg)) await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      await new Promise((resolve) => {
        const after = new MessageChannel();
        after.port1.onmessage = resolve;
        after.port2.postMessage(null);
      });
      return performance.now() - start;
    },
    [act.toString(), shown.toString(), arg],
  );
}

/** Types `text` into the search field matched by `selector`, as React hears an input event. */
const typeInto = ([selector, text]) => {
  const field = document.querySelector(selector);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
};
/** Whether the list matched by `list` stands `height` pixels tall: the rows it lists, built or not. */
const listIs = ([, , list, height]) => document.querySelector(list)?.offsetHeight === height;

/** The median milliseconds of searching `needle` and clearing it again, in the list whose field and list are given, by the list's heights. */
async function searchRounds(page, field, list, needle, found, all) {
  const times = [];
  for (let i = 0; i < LIST_ROUNDS + 2; i++) {
    const ms = await timeInPage(page, typeInto, listIs, [field, needle, list, found]);
    await timeInPage(page, typeInto, listIs, [field, "", list, all]);
    if (i >= 2) times.push(ms);
  }
  return median(times);
}

/**
 * The median milliseconds of pressing the list's narrowing filter until `list`
 * stands `narrowed` pixels tall, then its widest one again; the page holds the two presses
 * as `__narrow` and `__widen`.
 */
async function filterRounds(page, list, narrowed, all) {
  const times = [];
  for (let i = 0; i < LIST_ROUNDS + 2; i++) {
    const ms = await timeInPage(page, () => window.__narrow(), listIs, [null, null, list, narrowed]);
    await timeInPage(page, () => window.__widen(), listIs, [null, null, list, all]);
    if (i >= 2) times.push(ms);
  }
  return median(times);
}

/**
 * The board's card list of 400 cards against the lore list of the same cards:
 * a search, and a filter that leaves the cards off the map (on the lore page,
 * the type filter that leaves as many).
 */
export async function benchCardList(app) {
  const { host } = app;
  const bookPath = await importSmallBook(host, { file: "四百卡.dirad", title: "四百卡" });
  assert.equal((await host.invoke("main", "open_book", { path: bookPath })).ok, true);
  let n = 0;
  const made = [];
  for (const [kind, count] of LIST_TYPES)
    for (let i = 0; i < count; i++) {
      // Every tenth name carries 青; the rest are told apart by their number.
      const name = `${n % 10 === 0 ? "青" : "白"}${kind}${String(++n).padStart(3, "0")}`;
      const answer = await host.invoke("main", "create_entity", { bookPath, activeDraftId: 1, kind, name });
      assert.equal(answer.ok, true, JSON.stringify(answer));
      made.push({ kind, name });
    }
  const read = await host.invoke("main", "world_read", { bookPath, activeDraftId: 1, editor: true });
  assert.equal(read.ok, true, JSON.stringify(read));
  const cards = read.value.cards;
  const idOf = (name) => cards.find((c) => c.name === name).id;
  // Half the places and persons on the map; the first 60 items resources, yielded by a place.
  const world = baseDocument(["e1"]);
  world.map = { width: 1000, height: 640, scale: null, base: { kind: "none", style: "sketch", seed: 7, opacity: 1 } };
  const places = made.filter((c) => c.kind === "place");
  const onMap = [...places, ...made.filter((c) => c.kind === "person")].filter((_, i) => i % 2 === 0);
  world.features = onMap.map((c, i) => ({
    id: id("point"),
    shape: "point",
    role: c.kind,
    ref: { entity: idOf(c.name) },
    points: [[20 + ((i * 37) % 960), 20 + ((i * 53) % 600)]],
    name: "",
    since: "e1",
  }));
  world.ties = made
    .filter((c) => c.kind === "item")
    .slice(0, 60)
    .map((c, i) => ({ id: id("tie"), kind: "yields", from: idOf(places[i].name), to: idOf(c.name), source: "author", since: "e1" }));
  await save(host, bookPath, world);
  const state = (await host.invoke("main", "world_read", { bookPath, activeDraftId: 1, editor: true })).value;
  assert.equal(state.cards.length, LIST_CARDS);
  const errors = [];

  // Each list builds only the rows in view; its height says how many it lists.
  const height = (list) => page.evaluate((list) => document.querySelector(list)?.offsetHeight ?? 0, list);
  const settled = () => page.waitForTimeout(300);
  let page = await app.openPage({ errors, ready: "书籍工作区" });
  await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "世界观", exact: true }).click();
  await page.getByRole("img", { name: "地图" }).waitFor(WAIT);
  const worldList = ".world-card-rows > ul";
  const worldField = '.world-card-find input[type="search"]';
  await page.locator(worldList).waitFor(WAIT);
  const worldAll = await height(worldList);
  await page.locator(worldField).fill("青");
  await settled();
  const worldFound = await height(worldList);
  await page.locator(worldField).fill("");
  await page.evaluate(() => {
    const buttons = [...document.querySelectorAll('.world-card-find [role="group"] button')];
    window.__narrow = () => buttons.find((b) => b.textContent === "没上图").click();
    window.__widen = () => buttons.find((b) => b.textContent === "全部").click();
  });
  await page.evaluate(() => window.__narrow());
  await settled();
  const worldOff = await height(worldList);
  await page.evaluate(() => window.__widen());
  await settled();
  assert.ok(worldFound < worldAll && worldOff < worldAll, `world list ${worldAll} px, ${worldFound} px found, ${worldOff} px off the map`);
  const worldSearch = await searchRounds(page, worldField, worldList, "青", worldFound, worldAll);
  const worldFilter = await filterRounds(page, worldList, worldOff, worldAll);
  await page.close();

  page = await openLorePage(app, errors);
  const loreList = ".lore-rows";
  await page.locator(loreList).waitFor(WAIT);
  const loreAll = await height(loreList);
  await page.locator(".lore-search").fill("青");
  await settled();
  const loreFound = await height(loreList);
  await page.locator(".lore-search").fill("");
  await page.evaluate(() => {
    const buttons = [...document.querySelectorAll(".lore-filters .lore-filter")];
    window.__narrow = () => buttons.find((b) => b.textContent.startsWith("地点")).click();
    window.__widen = () => buttons[0].click();
  });
  await page.evaluate(() => window.__narrow());
  await settled();
  const loreNarrowed = await height(loreList);
  await page.evaluate(() => window.__widen());
  await settled();
  assert.ok(loreFound < loreAll && loreNarrowed < loreAll, `lore list ${loreAll} px, ${loreFound} px found, ${loreNarrowed} px of places`);
  const loreSearch = await searchRounds(page, ".lore-search", loreList, "青", loreFound, loreAll);
  const loreFilter = await filterRounds(page, loreList, loreNarrowed, loreAll);
  await page.close();
  assert.deepEqual(errors, []);
  return [
    figure(`card list search, ${LIST_CARDS} cards grouped by use (median)`, worldSearch, loreSearch, {
      text: "under 50 ms, at most 3× the ungrouped list",
      met: (ms, floor) => ms < 50 && ms <= 3 * floor,
    }),
    figure(`card list filter 没上图, ${LIST_CARDS} cards grouped by use (median)`, worldFilter, loreFilter, {
      text: "under 50 ms, at most 3× the ungrouped list",
      met: (ms, floor) => ms < 50 && ms <= 3 * floor,
    }),
  ];
}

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
  return [...lines, ...(await benchCardList(app))];
}

if (isMain(import.meta)) await runBench("world", benchWorld);
