// The reading zone's planners on a long book: 6,000 tellings of 2,000 events
// in 50 parts, and the same with the events and tellings doubled. It prints
// the time of laying out and drawing all the chapter rows, and of drawing
// them with cards written only for the rows near the view (what a redraw of
// the zone does), of one drag frame's target search, of planning an
// insertion and of the minimap's marks, each beside a floor (writing one
// plain text per telling, the least a full redraw must do) and the ratio.
// The units view's redraw (laying the parts out and writing their cards, all
// of them or only those near a view in the middle of the book) is printed
// beside one frame (16.7 ms), with its growth when the book doubles.
// Run: node scripts/reading-bench.mjs
import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import { figure } from "../../e2e/bench/bench.mjs";

const source = (file) => fileURLToPath(new URL(`../src/storyWeave/reading/${file}`, import.meta.url));
const entry = `
export { layoutRows } from ${JSON.stringify(source("rows.ts"))};
export { drawChapters } from ${JSON.stringify(source("chapters.ts"))};
export { chapterTarget } from ${JSON.stringify(source("targets.ts"))};
export { insertWithUnits, laidOutPart, partOffsets } from ${JSON.stringify(source("order.ts"))};
export { minimapMarks } from ${JSON.stringify(source("minimap.ts"))};
export { layoutUnits } from ${JSON.stringify(source("units.ts"))};
export { drawUnits } from ${JSON.stringify(source("unitsView.ts"))};
export { nearView } from ${JSON.stringify(source("near.ts"))};
`;
const bundled = await build({
  stdin: { contents: entry, resolveDir: process.cwd(), loader: "ts" },
  bundle: true,
  format: "esm",
  write: false,
  platform: "neutral",
});
const { layoutRows, drawChapters, chapterTarget, insertWithUnits, laidOutPart, partOffsets, minimapMarks, layoutUnits, drawUnits, nearView } = await import(
  `data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString("base64")}`
);

function book(events, tellings, partCount) {
  const names = new Map(Array.from({ length: events }, (_, i) => [`fact-${i}`, `事件${i}`]));
  const perPart = tellings / partCount;
  const parts = Array.from({ length: partCount }, (_, p) => ({
    id: `part-${p}`,
    title: `第${p + 1}篇`,
    chapters: perPart * 3,
    units: [{ id: `unit-${p}`, title: "开端" }],
    occurrences: Array.from({ length: perPart }, (_, k) => ({
      id: `occ-${p}-${k}`,
      factId: `fact-${(p * perPart + k) % events}`,
      unitId: k < perPart / 2 ? `unit-${p}` : null,
      from: k * 3,
      span: 4,
      note: "",
      beats: [],
    })),
  }));
  return { names, parts };
}

function best(fn, rounds = 15) {
  let least = Infinity;
  for (let i = 0; i < rounds; i += 1) {
    const t0 = performance.now();
    fn();
    least = Math.min(least, performance.now() - t0);
  }
  return least;
}

function measure(events, tellings) {
  const { names, parts } = book(events, tellings, 50);
  const laid = parts.map(laidOutPart);
  const sizes = laid.map((p) => p.chapters);
  const offsets = partOffsets(laid);
  const total = sizes.reduce((a, b) => a + b, 0);
  const input = { zoneWidth: 1400, railWidth: 112, total, preference: "auto", zoom: null };
  const nameOf = (id) => names.get(id) ?? "未命名事件";
  const draw = () => {
    const layout = layoutRows(input);
    return drawChapters({
      parts: laid,
      sizes,
      offsets,
      layout,
      unit: "章",
      episodes: false,
      nameOf,
      toneOf: () => "#397D65",
      selected: new Set(),
      primary: null,
      selectedPart: null,
    });
  };
  const view = draw();
  // What the zone writes: the rows within a screen and a half of a 300 px view at the top.
  const near = best(() =>
    drawChapters({
      parts: laid,
      sizes,
      offsets,
      layout: layoutRows(input),
      unit: "章",
      episodes: false,
      nameOf,
      toneOf: () => "#397D65",
      selected: new Set(),
      primary: null,
      selectedPart: null,
      visible: { top: -450, bottom: 750 },
    }),
  );
  const layout = layoutRows(input);
  const redraw = best(draw);
  const frame =
    best(() => {
      for (let i = 0; i < 60; i += 1) {
        chapterTarget({
          kind: "fact",
          parts: laid,
          sizes,
          offsets,
          layout,
          rows: view.rows,
          railWidth: 112,
          rulerHeight: 18,
          x: 120 + i * 17,
          y: view.rows[i % view.rows.length].top + 40,
          moving: new Set(),
          nameOf,
        });
      }
    }) / 60;
  const fresh = [{ id: "occ-new", factId: "fact-0", unitId: null, from: 0, span: 10, note: "", beats: [] }];
  const plan = best(() => insertWithUnits(laid[25], fresh, 60, { hint: 180, limit: null, fresh: true }));
  const floor = best(() => {
    const out = [];
    for (const p of laid) for (const t of p.occurrences) out.push(`<b data-occ="${t.id}" style="left:${t.from}px">${nameOf(t.factId)}</b>`);
    return out.join("");
  });
  const minimap = best(() => minimapMarks(layout, laid, offsets));
  return { redraw, near, frame, plan, floor, minimap, ...unitsView(laid, sizes, offsets, nameOf) };
}

/** The units view's redraw: all cards, and the cards near a view of 1,288 px in the middle of the book. */
function unitsView(laid, sizes, offsets, nameOf) {
  const available = 1400 - 112;
  const draw = (middle) => {
    const layout = layoutUnits(laid, sizes, available, 1, null);
    const visible = middle ? nearView(layout.total / 2, available) : null;
    return drawUnits({
      parts: laid,
      sizes,
      offsets,
      layout,
      unit: "章",
      nameOf,
      toneOf: () => "#397D65",
      selected: new Set(),
      primary: null,
      selectedPart: null,
      selectedUnit: null,
      visible,
    });
  };
  const cards = (middle) => (draw(middle).html.match(/data-occ=/g) ?? []).length;
  return { units: best(() => draw(false)), unitsNear: best(() => draw(true)), unitCards: cards(false), unitCardsNear: cards(true) };
}

const small = measure(2000, 6000);
const large = measure(4000, 12000);
const FRAME_MS = 1000 / 60;
const lines = [
  figure("reading rows redraw, 6,000 tellings", small.redraw, small.floor),
  figure("reading rows redraw writing the rows near the view, 6,000 tellings", small.near, small.floor),
  figure("drop target of a drag frame, 6,000 tellings", small.frame, small.floor),
  figure("insertion plan in a part of 120 tellings", small.plan, small.floor),
  figure("minimap marks, 6,000 tellings", small.minimap, small.floor),
  figure("reading rows redraw, 12,000 tellings", large.redraw, large.floor),
  `reading rows redraw grows ${(large.redraw / small.redraw).toFixed(2)}× when the book doubles (target 2.2×: ${large.redraw / small.redraw <= 2.2 ? "met" : "MISSED"})`,
  figure(`units view redraw writing every card (${small.unitCards}), 6,000 tellings`, small.units, FRAME_MS),
  figure(`units view redraw writing the cards near the view (${small.unitCardsNear}), 6,000 tellings`, small.unitsNear, FRAME_MS),
  figure(`units view redraw writing every card (${large.unitCards}), 12,000 tellings`, large.units, FRAME_MS),
  figure(`units view redraw writing the cards near the view (${large.unitCardsNear}), 12,000 tellings`, large.unitsNear, FRAME_MS),
  `units view redraw near the view grows ${(large.unitsNear / small.unitsNear).toFixed(2)}× when the book doubles (writing every card: ${(large.units / small.units).toFixed(2)}×)`,
];
for (const line of lines) console.log(`reading-bench: ${line}`);
