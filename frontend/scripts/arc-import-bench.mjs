// The arc import of a catalogue of 5,000 chapters in 200 arcs (40 top arcs
// of four sub-arcs each, every fifth stretch interleaved with the next top
// arc) into a weave that already holds events, against a parse of the
// document it makes (the floor). Prints the figures; never fails on them.
// Run: node scripts/arc-import-bench.mjs
import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import { best, figure } from "../../e2e/bench/bench.mjs";

const entry = fileURLToPath(new URL("../src/pages/storyWeave/imports/arcImport.ts", import.meta.url));
const periodEntry = fileURLToPath(new URL("../src/pages/storyWeave/imports/period.ts", import.meta.url));
const bundled = await build({ entryPoints: [entry, periodEntry], bundle: true, format: "esm", write: false, platform: "neutral", outdir: "out" });
const load = (file) => import(`data:text/javascript;base64,${Buffer.from(file.text).toString("base64")}`);
const [{ buildArcImport }, { storyPeriod }] = await Promise.all(bundled.outputFiles.map(load));

const TOPS = 40;
const SUBS = 4;
const CHAPTERS = 5000;
const arcs = [];
for (let t = 0; t < TOPS; t += 1) {
  const top = 1000 + t;
  arcs.push({ id: top, parentId: null, title: "篇 " + t, color: t });
  for (let s = 0; s < SUBS; s += 1) arcs.push({ id: top * 10 + s, parentId: top, title: `篇 ${t} · ${s}`, color: s });
}
const perTop = CHAPTERS / TOPS;
const chapters = [];
for (let t = 0; t < TOPS; t += 1)
  for (let k = 0; k < perTop; k += 1) {
    const sub = Math.floor((k * SUBS) / perTop);
    // Every fifth stretch of a sub-arc is told again after a chapter of the next top arc.
    const interleaved = t + 1 < TOPS && k % 25 === 12 && sub % 2 === 0;
    chapters.push({ arcId: interleaved ? (1001 + t) * 10 : (1000 + t) * 10 + sub });
  }
const DAY = 1440;
const document = {
  version: 1,
  tracks: [{ id: "track-1", title: "主线", color: 0, hidden: false }],
  facts: Array.from({ length: 300 }, (_, i) => ({ id: "f" + i, title: "旧事 " + i, track: "track-1", start: i * 7 * DAY, end: i * 7 * DAY + DAY, startClock: false, endClock: false, note: "", beats: [] })),
  parts: [],
};
const period = storyPeriod(1970, 10, "years");
const input = { arcs, chapters, period, document, overwrite: new Set(), unsaved: false };

const made = best(() => buildArcImport(input), 40);
const text = JSON.stringify(made.out.document);
const parse = best(() => JSON.parse(text), 40);
const { stats } = made.out;
console.log(`arc import: ${chapters.length} chapters, ${arcs.length} arcs; ${stats.importedEvents} events, ${made.out.document.tracks.length} story lines, ${text.length} characters of document`);
console.log(figure("arc import vs a parse of the document it makes", made.ms, parse.ms, { text: "≤ 3×", met: (ms, floor) => ms <= 3 * floor }));
