// The companion panel's thread when one entry is added to a 160-entry record:
// the whole thread's re-render (React's production build, in jsdom) beside
// the floor of rendering that entry alone into an empty list, both measured
// in the same run.
// Run: node scripts/thread-bench.mjs
import { fileURLToPath } from "node:url";
import { figure } from "../../e2e/bench/bench.mjs";
import { importBundled, installJsdom } from "./jsdom-bundle.mjs";

const dom = installJsdom();
const src = fileURLToPath(new URL("../src/vidozod/panel/", import.meta.url));
const {
  PanelThread,
  PanelEntry,
  createElement: h,
  createRoot,
  flushSync,
} = await importBundled(
  `export { PanelThread } from "./PanelThread";
export { PanelEntry } from "./PanelEntry";
export { createElement } from "react";
export { createRoot } from "react-dom/client";
export { flushSync } from "react-dom";`,
  src,
);

/** A mixed record: questions, answers, reads with previews, writes with change lists. */
function entryAt(id) {
  const turn = Math.floor(id / 4);
  switch (id % 4) {
    case 0:
      return { id, turn, kind: "user", text: `第 ${turn} 个问题：这一章里谁先出场？` };
    case 1:
      return { id, turn, kind: "action", text: "读取了第二章", risk: "read", outcome: "done", preview: "雪夜里有人敲门。".repeat(20) };
    case 2:
      return {
        id,
        turn,
        kind: "action",
        text: "改了 5 张设定卡",
        risk: "write",
        outcome: "done",
        reversible: true,
        details: Array.from({ length: 5 }, (_, i) => `人物 ${i + 1}：改名为沈砚`),
      };
    default:
      return { id, turn, kind: "assistant", text: `第 ${turn} 个回答：先出场的是沈砚，随后是他的师父。` };
  }
}

const record = Array.from({ length: 160 }, (_, i) => entryAt(i));
const added = entryAt(162);
const grown = [...record, added];

const agent = { undo: async () => {} };
const refs = { thread: { current: null }, panel: { current: null }, launcher: { current: null }, box: { current: null } };
const controller = (entries) => ({
  snapshot: { entries, phase: "idle", balance: null, decision: null, historyError: null, undoCount: 0 },
  idle: true,
  confirmClear: false,
  provider: "deepseek",
  agent,
  refs,
  onThreadScroll: () => {},
  send: () => {},
});

const { document } = dom.window;
const threadHost = document.createElement("div");
const aloneHost = document.createElement("div");
document.body.append(threadHost, aloneHost);
const thread = createRoot(threadHost);
const alone = createRoot(aloneHost);
const renderThread = (entries) => flushSync(() => thread.render(h(PanelThread, { c: controller(entries) })));
const onUndo = () => {};
const renderAlone = (entries) =>
  flushSync(() => alone.render(h("ul", null, ...entries.map((e) => h(PanelEntry, { key: e.id, entry: e, canUndo: true, onUndo })))));

const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function timed(reset, step) {
  reset();
  const start = performance.now();
  step();
  return performance.now() - start;
}

// Warm both paths before measuring.
for (let i = 0; i < 50; i++) {
  renderThread(record);
  renderThread(grown);
  renderAlone([]);
  renderAlone([added]);
}
const adds = [];
const floors = [];
for (let r = 0; r < 201; r++) {
  floors.push(
    timed(
      () => renderAlone([]),
      () => renderAlone([added]),
    ),
  );
  adds.push(
    timed(
      () => renderThread(record),
      () => renderThread(grown),
    ),
  );
}
const shown = threadHost.querySelectorAll(".vidozod-entry").length;
if (shown !== grown.length) throw new Error(`the thread shows ${shown} entries, not ${grown.length}`);

const add = median(adds);
const floor = median(floors);
console.log(
  `thread: ${figure("one entry added to 160", add, floor, {
    text: "< 16 ms and ≤ 2× the entry alone",
    met: (ms, f) => ms < 16 && ms <= 2 * f,
  })}`,
);
thread.unmount();
alone.unmount();
