// The story weave page's edit history on a large weave: 2,000 events on 6
// story lines and 6,000 tellings in 50 parts, edited 200 times. Prints the
// history's size against its 8 MiB bound, and an undo's time beside the floor
// of one JSON.parse of the document text: the store's own step, and the whole
// step the page takes (the store, the parse, the page check and the load).
// Run: node scripts/history-bench.mjs
import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import { figure } from "../../e2e/bench/bench.mjs";

const src = fileURLToPath(new URL("../src/storyWeave/", import.meta.url));
const bundled = await build({
  stdin: {
    contents: `export { HistoryStore, entrySize, MAX_BYTES } from "./history/store";
export { loadDocument, writeDocument } from "./model/document";
export { checkPageDocument } from "./page/check";`,
    resolveDir: src,
    loader: "ts",
  },
  bundle: true,
  format: "esm",
  write: false,
  platform: "neutral",
});
const { HistoryStore, MAX_BYTES, entrySize, loadDocument, writeDocument, checkPageDocument } = await import(
  `data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString("base64")}`
);

const DAY = 1440;
const TRACKS = 6;
const EVENTS = 2000;
const PARTS = 50;
const TELLINGS = 6000;

function weave() {
  const tracks = Array.from({ length: TRACKS }, (_, i) => ({ id: `track-${i}`, title: `故事线 ${i + 1}`, color: i % 4, hidden: false }));
  const facts = Array.from({ length: EVENTS }, (_, i) => ({
    id: `fact-${i}`,
    title: `第 ${i + 1} 件事：雪夜里有人敲门`,
    track: `track-${i % TRACKS}`,
    start: 20000 * DAY + i * DAY,
    end: 20000 * DAY + (i + 2) * DAY,
    startClock: false,
    endClock: false,
    note: "他们在城外的客栈里等了三天，直到雪停。".repeat(2),
    beats: [],
  }));
  const perPart = TELLINGS / PARTS;
  const parts = Array.from({ length: PARTS }, (_, p) => ({
    id: `part-${p}`,
    title: `第 ${p + 1} 篇`,
    chapters: perPart * 2,
    units: [],
    occurrences: Array.from({ length: perPart }, (_, k) => ({
      id: `occ-${p}-${k}`,
      factId: `fact-${(p * perPart + k) % EVENTS}`,
      unitId: null,
      from: k * 2,
      span: 2,
      note: "",
      beats: [],
    })),
  }));
  return { version: 1, tracks, facts, parts };
}

const model = loadDocument(weave());
const view = (i) =>
  JSON.stringify({
    axes: {
      factZoom: i % 3,
      worldView: { start: i * DAY, span: 30 * DAY },
      readMode: "chapters",
      readScale: 1,
      readZoom: 0,
      readPartSizing: {},
      worldTop: 0,
      readLeft: i * 10,
      readTop: 0,
    },
    selection: { type: "fact", ids: [`fact-${i}`], primary: `fact-${i}` },
    editor: null,
  });
const history = new HistoryStore();
let text = writeDocument(model);
history.reset({ document: text, view: view(0) });
const ids = [...model.events.keys()];
for (let i = 1; i <= 200; i++) {
  const event = model.events.get(ids[(i * 37) % ids.length]);
  if (i % 3 === 0) event.title += "（改）";
  else if (i % 3 === 1) event.start -= DAY;
  else model.parts[i % PARTS].occurrences[i % 120].note = `第 ${i} 次修改的讲述备注`;
  text = writeDocument(model);
  history.record({ document: text, view: view(i) });
}
const archive = history.archive();
const bytes = [...archive.past, ...archive.future].reduce((sum, e) => sum + entrySize(e), 0);

const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const time = (fn, runs) => {
  const out = [];
  for (let r = 0; r < runs; r++) {
    const t = performance.now();
    fn();
    out.push(performance.now() - t);
  }
  return median(out);
};

// Each run times the floor and both undos back to back, so a busy machine
// weighs on all three alike.
const runs = { parse: [], store: [], page: [] };
for (let r = 0; r < 31; r++) {
  runs.parse.push(time(() => JSON.parse(text), 1));
  runs.store.push(
    time(() => {
      history.undo();
      history.redo();
    }, 1) / 2,
  );
  runs.page.push(
    time(() => {
      const doc = JSON.parse(history.undo().document);
      checkPageDocument(doc);
      loadDocument(doc, true);
    }, 1),
  );
  history.redo();
}
const parse = median(runs.parse);
const storeUndo = median(runs.store);
const pageUndo = median(runs.page);

console.log(
  `history: ${archive.past.length} entries of a ${(text.length / 1024 / 1024).toFixed(2)} MiB document, ${(bytes / 1024).toFixed(1)} KiB in the history; target within ${MAX_BYTES / 1024 / 1024} MiB: ${bytes <= MAX_BYTES ? "met" : "MISSED"}`,
);
console.log(`history: ${figure("undo in the store", storeUndo, parse, { text: "≤ 2× a parse", met: (ms, floor) => ms <= 2 * floor })}`);
console.log(`history: ${figure("undo with parse, check and load", pageUndo, parse, { text: "≤ 2× a parse", met: (ms, floor) => ms <= 2 * floor })}`);
