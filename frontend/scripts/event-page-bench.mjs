// The event page of one event with 200 scenes and 2,000 beats (then 4,000):
// a frame while dragging a scene's end edge (the working copy previewed, the
// canvas laid out again and its bars moved) beside a redraw of the bars from
// the cached layout (the floor), and the frame's growth when the beats double.
// Run: node scripts/event-page-bench.mjs
import { build } from "esbuild";
import { JSDOM } from "jsdom";
import { fileURLToPath } from "node:url";
import { figure } from "../../e2e/bench/bench.mjs";

const dom = new JSDOM("<!doctype html><body><section id=app></section></body>");
const { document } = dom.window;
Object.assign(globalThis, { window: dom.window, document, HTMLElement: dom.window.HTMLElement });
const entry = fileURLToPath(new URL("../src/storyWeave/event/bench-entry.ts", import.meta.url));
const bundled = await build({
  stdin: {
    contents: `export { createSceneEditor } from "./editor"; export { placeCanvas } from "./canvas";`,
    resolveDir: fileURLToPath(new URL("../src/storyWeave/event/", import.meta.url)),
    sourcefile: entry,
    loader: "ts",
  },
  bundle: true,
  format: "esm",
  write: false,
  platform: "neutral",
  loader: { ".css": "empty" },
});
const { createSceneEditor, placeCanvas } = await import(`data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString("base64")}`);

const SCENES = 200;
const MINUTE = 1;

/** A weave of one event whose scenes are an hour each with an hour between them. */
function weave(beatsPerScene) {
  const facts = [{ id: "e", title: "长夜", track: "t", start: 0, end: SCENES * 120 * MINUTE, startClock: true, endClock: true, note: "", beats: [] }];
  for (let i = 0; i < SCENES; i++)
    facts.push({
      id: `s${i}`,
      parentId: "e",
      title: `场景${i}`,
      track: "t",
      start: i * 120,
      end: i * 120 + 60,
      startClock: true,
      endClock: true,
      note: "",
      beats: Array.from({ length: beatsPerScene }, (_, k) => ({ id: `b${k}`, text: `第${k}拍` })),
    });
  return { version: 1, tracks: [{ id: "t", title: "主线", color: 0, hidden: false }], facts, parts: [] };
}

function best(fn, rounds = 20) {
  let least = Infinity;
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    fn(i);
    least = Math.min(least, performance.now() - t0);
  }
  return least;
}

function measure(beatsPerScene) {
  const app = document.getElementById("app");
  const doc = weave(beatsPerScene);
  let n = 0;
  const buttons = { undo: document.createElement("button"), redo: document.createElement("button") };
  const editor = createSceneEditor(app, {
    allocate: (k) => `${k}-${++n}`,
    history: () => undefined,
    send: () => undefined,
    read: () => structuredClone(doc),
    visible: () => undefined,
    apply: () => true,
    historyButtons: () => buttons,
  });
  editor.open("e", "s100", null);
  const canvas = app.querySelector("[data-ep-canvas]");
  // The floor writes every drawn bar, gap, strip and beat column from a layout already made.
  const cached = editor.previewEdge("s100", "end", 0);
  const items = [...canvas.querySelectorAll("[data-scene],[data-gap],[data-strip],[data-beats]")];
  const redraw = best(() => {
    for (const el of items) {
      const p = cached.byKey.get(el.dataset.scene ?? el.dataset.gap ?? el.dataset.strip ?? el.dataset.beats);
      if (!p) continue;
      el.style.left = `${p.x}px`;
      el.style.width = `${p.w}px`;
    }
  });
  // Past the hour's gap after it, the dragged scene pushes every later one.
  const frame = best((i) => placeCanvas(canvas, editor.previewEdge("s100", "end", 200 + (i % 2) * 40)));
  return { frame, redraw };
}

const base = measure(10);
const doubled = measure(20);
console.log(
  figure("event page, 200 scenes and 2,000 beats: a frame dragging a scene edge vs a redraw from the cached layout", base.frame, base.redraw, {
    text: "≤ 3×",
    met: (ms, floor) => ms <= 3 * floor,
  }),
);
console.log(figure("event page: that frame, absolute", base.frame, 16, { text: "< 16 ms", met: (ms) => ms < 16 }));
console.log(figure("event page: the frame with 4,000 beats vs 2,000", doubled.frame, base.frame, { text: "≤ 2.2×", met: (ms, floor) => ms <= 2.2 * floor }));
