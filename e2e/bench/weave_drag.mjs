// How quickly the story weave page's time axis follows a drag: one event's
// end edge dragged on a weave of 2,000 events on 6 story lines with 6,000
// tellings in 50 parts, each frame timed from the pointer event to the end of
// the world zone's layout (a layout read forces it), against a redraw of the
// same zone from its cached event index (a pan by the wheel, which lays out
// and builds every lane again) in the same run; then the drag frame again with the events doubled. The frame
// runs in a page of the host's origin that plays the host's part of the
// handshake. Run as `node e2e/bench/weave_drag.mjs`.
import { figure, isMain, runBench } from "./bench.mjs";

const DAY = 1440;
const FRAMES = 60;
const START = Date.UTC(2020, 0, 1) / 60000;

/** A weave of `events` events, each with a note and three beats, spread over 6 lines and 6,000 tellings in 50 parts. */
export function bigWeave(events) {
  const tracks = Array.from({ length: 6 }, (_, i) => ({ id: `track-${i}`, title: `线${i + 1}`, color: i, hidden: false }));
  const facts = [];
  const perLine = Math.ceil(events / 6);
  for (let i = 0; i < events; i++) {
    const line = i % 6;
    const k = Math.floor(i / 6);
    const start = START + k * 2 * DAY;
    const end = i === 0 ? start + DAY : start + DAY;
    // A note and three beats, as a written event carries: about 2.7 MB for 2,000 events.
    const note = `事件${i}的笔记：`.padEnd(135, "雨夜里他们沿着河岸走到旧城门下");
    const beats = Array.from({ length: 3 }, (_, b) => ({ id: `beat-${i}-${b}`, text: `第${b + 1}拍`.padEnd(50, "灯火映在水面上") }));
    facts.push({ id: `fact-${i}`, title: `事件${i}`, track: tracks[line].id, start, end, startClock: false, endClock: false, note, beats });
  }
  const parts = Array.from({ length: 50 }, (_, p) => ({
    id: `part-${p}`,
    title: `第${p + 1}篇`,
    chapters: 300,
    units: [],
    occurrences: Array.from({ length: 120 }, (_, t) => ({ id: `occ-${p}-${t}`, factId: facts[(p * 120 + t) % facts.length].id, unitId: null, from: Math.floor(t * 2.5), span: 1, note: "", beats: [] })),
  }));
  return { state: { version: 1, tracks, facts, parts }, perLine };
}

/**
 * The host's page for the frame with `state`. With `onClick`, the frame is
 * made only when the button "打开" is clicked (the click's time is noted as
 * `window.__clickAt`), as the host opens the weave page.
 */
export function harness(state, { onClick = false } = {}) {
  const frame = `<iframe id="f" src="/story-weave/index.html?sessionId=bench" style="width:1400px;height:900px;border:0"></iframe>`;
  return `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
${onClick ? `<button id="open" style="position:fixed;top:0;left:0">打开</button>` : frame}
<script type="module">
const state = ${JSON.stringify(state)};
document.getElementById("open")?.addEventListener("click", (e) => {
  window.__clickAt = e.timeStamp;
  document.body.insertAdjacentHTML("beforeend", ${JSON.stringify(frame)});
});
addEventListener("message", (m) => {
  const f = document.getElementById("f");
  if (m.source !== f?.contentWindow || m.data?.type !== "story-weave:ready") return;
  f.contentWindow.postMessage({ type: "story-weave:init", state, revision: 1, clientVersion: 0, theme: "light", look: "pure",
    shortcuts: { undo: "Ctrl+Z", redo: "Ctrl+Y" }, rowPreference: "auto", planConfig: { enabled: true },
    inspirationEnabled: true, materialsEnabled: false, bookId: "/bench.dirad", sessionId: "bench" }, location.origin);
});
</script></body></html>`;
}

/** Median milliseconds of FRAMES pointer moves on `selector` in the frame, each forced through layout. */
function timeMoves({ selector, frames, dx }) {
  const doc = document.querySelector("#f").contentDocument;
  const target = doc.querySelector(selector);
  const box = target.getBoundingClientRect();
  const x0 = box.right - 2;
  const y = box.top + box.height / 2;
  // The press lands on the handle; the moves go where the zone captured the pointer.
  const zone = doc.getElementById("weave-world");
  const fire = (type, x) => (type === "pointerdown" ? target : zone).dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 7, clientX: x, clientY: y }));
  fire("pointerdown", x0);
  fire("pointermove", x0 + 8);
  const times = [];
  for (let i = 0; i < frames; i++) {
    const t0 = performance.now();
    fire("pointermove", x0 + 8 + (i % 2 === 0 ? dx : -dx) + i * 0.01);
    void doc.getElementById("weave-world").offsetHeight;
    times.push(performance.now() - t0);
  }
  const moved = doc.querySelector(".sw-drop-indicator") !== null;
  fire("pointerup", x0);
  if (!moved) throw new Error(`the moves on ${selector} drew nothing`);
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

/** Median milliseconds of FRAMES wheel pans of the time axis, each forced through layout. */
function timePans(frames) {
  const doc = document.querySelector("#f").contentDocument;
  const scroller = doc.querySelector('[data-world="scroller"]');
  const times = [];
  for (let i = 0; i < frames; i++) {
    const t0 = performance.now();
    scroller.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaX: i % 2 === 0 ? 40 : -40, deltaMode: 0 }));
    void doc.getElementById("weave-world").offsetHeight;
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

async function measure(app, events) {
  const page = await app.browser.newPage({ viewport: { width: 1400, height: 900 } });
  const url = new URL("/bench-weave", app.host.url).href;
  const { state } = bigWeave(events);
  await page.route(url, (route) => route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: harness(state) }));
  await page.goto(url);
  const frame = page.frameLocator("#f");
  await frame.locator('.sw-bar[data-fact="fact-0"]').waitFor({ timeout: 20000 });
  const drag = await page.evaluate(timeMoves, { selector: '.sw-bar[data-fact="fact-0"] [data-edge="end"]', frames: FRAMES, dx: 40 });
  const cached = await page.evaluate(timePans, FRAMES);
  await page.close();
  return { drag, cached };
}

export async function weaveDragFigures(app) {
  const small = await measure(app, 2000);
  const large = await measure(app, 4000);
  return [
    figure("drag frame of one event's edge, 2,000 events (floor: 16 ms)", small.drag, 16, { text: "under 16 ms", met: (ms) => ms < 16 }),
    figure("drag frame against a redraw from the cached index (a wheel pan), 2,000 events", small.drag, small.cached, { text: "at most 3×", met: (ms, floor) => ms <= 3 * floor }),
    figure("drag frame, 4,000 events against 2,000", large.drag, small.drag, { text: "at most 2.2×", met: (ms, floor) => ms <= 2.2 * floor }),
    figure("wheel pan, 2,000 events, against the drag frame", small.cached, small.drag),
    figure("wheel pan, 4,000 events against 2,000", large.cached, small.cached),
  ];
}

if (isMain(import.meta)) await runBench("weave_drag", weaveDragFigures);
