// A keystroke in the episode editor: the real screenplay page (its session,
// its save queue, its windowed line editor, React) in jsdom over a fake back
// end, typing into a line of a 3,000-line episode beside the same keystroke in
// a 300-line one, which is the floor. The ratio is held to 2×; the benchmark
// prints its figures and never fails on them.
// Run: node scripts/script-keystroke-bench.mjs
/* global window, document, HTMLInputElement -- jsdom's, made global by installJsdom */
import { fileURLToPath } from "node:url";
import { figure } from "../../e2e/bench/bench.mjs";
import { importBundled, installJsdom } from "./jsdom-bundle.mjs";

installJsdom();
const src = fileURLToPath(new URL("../src/pages/script/", import.meta.url));
const { ScriptPage, useAppStore, createElement, flushSync, createRoot } = await importBundled(
  `export { ScriptPage } from "./ScriptPage"; export { useAppStore } from "../../store/appStore"; export { createElement } from "react"; export { flushSync } from "react-dom"; export { createRoot } from "react-dom/client";`,
  src,
);

const BOOK = "/books/bench.dirad";
function episode(lines) {
  const text = [];
  const records = [];
  for (let i = 0; i < lines; i++) {
    if (i % 30 === 0) {
      text.push(`场景 ${i / 30 + 1} 夜 内`);
      records.push({ k: "h", sid: `scene-${i / 30 + 1}`, cs: [] });
    } else if (i % 3 === 0) {
      text.push(`林照：第 ${i} 行的对白，说得不长也不短。`);
      records.push("s");
    } else {
      text.push(`第 ${i} 行，风从门缝里灌进来，灯影晃了一下。`);
      records.push("a");
    }
  }
  return { content: text.join("\n"), scriptLines: records };
}

async function mount(lines) {
  const chapter = episode(lines);
  let hash = 1;
  const handlers = {
    list_volumes: () => [{ id: null, title: "", chapters: [{ id: 11, volumeId: null, title: "第1集", wordCount: 0, changeStatus: "clean" }] }],
    script_episode_get: () => ({
      id: 11,
      draftId: 2,
      title: "第1集",
      status: "ready",
      progress: null,
      batch: null,
      message: null,
      conversion: null,
      scenes: [],
      outline: [],
    }),
    get_chapter: () => ({ id: 11, draftId: 2, title: "第1集", ...chapter, contentHash: "h0" }),
    script_characters: () => [],
    save_chapter: () => ({ wordCount: 0, changeStatus: "clean", contentHash: `h${hash++}`, stats: { bookWords: 0, todayWords: 0 } }),
  };
  window.__QUILLSTEAD_IPC__ = { invoke: async (cmd, args) => handlers[cmd]?.(args) ?? null, setEventSink: () => {} };
  useAppStore.getState().setBook({ path: BOOK, title: "bench", draftId: 2 });
  useAppStore.getState().setDraftState({ drafts: [{ id: 2, kind: "script", title: "剧本" }], currentDraftId: 2 });
  const container = document.body.appendChild(document.createElement("div"));
  const root = createRoot(container);
  root.render(createElement(ScriptPage, { page: { view: "write", draftScope: 2 }, tabId: "t" }));
  // Let the reads answer and the page draw them.
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 5));
  const input = container.querySelector('[data-row="10"] input');
  if (!input) throw new Error(`the editor showed no line 10 of ${lines}`);
  return { root, container, input };
}

const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Milliseconds per keystroke: a character typed at the end of the line, rendered. */
async function keystrokes(input, count) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    flushSync(() => {
      setValue.call(input, input.value + "字");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    times.push(performance.now() - start);
    if (i % 50 === 49) await new Promise((r) => setTimeout(r, 0));
  }
  return median(times);
}

async function measure(lines) {
  const page = await mount(lines);
  await keystrokes(page.input, 100); // warm-up
  const ms = await keystrokes(page.input, 400);
  if (!page.input.value.endsWith("字".repeat(10))) throw new Error("the keystrokes did not reach the line");
  page.root.unmount();
  page.container.remove();
  return ms;
}

const small = await measure(300);
const large = await measure(3000);
const smallAgain = await measure(300);
const floor = Math.min(small, smallAgain);
console.log(
  `script-keystroke: per keystroke ${(large * 1000).toFixed(0)} µs in 3,000 lines, ${(small * 1000).toFixed(0)} and ${(smallAgain * 1000).toFixed(0)} µs in 300 lines`,
);
console.log(
  `script-keystroke: ${figure("a keystroke in a 3,000-line episode against a 300-line one", large, floor, { text: "≤ 2×", met: (ms, f) => ms <= 2 * f })}`,
);
process.exit(0);
