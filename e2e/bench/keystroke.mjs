// What one keystroke costs in the chapter editor, measured against a plain
// contenteditable holding the same text in the same browser: in a chapter of
// 20,000 characters, and in the same chapter inside a book of 10,000
// chapters. Run as `node e2e/bench/keystroke.mjs`; e2e/keystroke_speed.test.mjs
// types the same way against bounds only a gross regression crosses.
import assert from "node:assert/strict";
import { invokeOk, WAIT } from "../app.mjs";
import { importBigBook, prose } from "../bigbook.mjs";
import { figure, isMain, runBench } from "./bench.mjs";

export const CHARS = 20_000;
const KEYS = 30;
const ROUNDS = 3;
/** The long chapter every measured book opens on. */
export const text = prose(CHARS, 1);
/** Names that stand in about every sentence of that chapter. */
const CARD_NAMES = ["灯塔", "渡口", "江面"];

/**
 * Installs the probe: for each key, the time from keydown to the first
 * animation frame after its input event (key to frame), from that input event
 * to the frame, and to the end of that frame's work (a message posted from the
 * frame's callback runs after its style, layout and paint). Runs in the page.
 */
function installProbe(selector) {
  const target = document.querySelector(selector);
  const probe = { samples: [], current: null };
  window.__keystrokeProbe = probe;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const c = probe.current;
    if (!c) return;
    c.settled = performance.now();
    probe.samples.push({
      keyToFrame: c.frame - c.key,
      inputToFrame: c.frame - c.input,
      keyToSettled: c.settled - c.key,
    });
    probe.current = null;
  };
  target.addEventListener("keydown", (e) => (probe.current = { key: e.timeStamp }), true);
  target.addEventListener(
    "input",
    () => {
      const c = probe.current;
      if (!c || c.input !== undefined) return;
      c.input = performance.now();
      requestAnimationFrame(() => {
        c.frame = performance.now();
        channel.port2.postMessage(0);
      });
    },
    true,
  );
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

/** A place to type in: the page, what to type into, and its CDP session for the main thread's figures. */
async function typingTarget(page, selector, rounds) {
  await page.evaluate(installProbe, selector);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  return { page, selector, cdp, rounds, samples: [], cpu: [] };
}

/** Types KEYS letters at the end of the text; adds the per-key samples and the main thread's busy time per key. */
async function typeRound(target) {
  const { page, selector, cdp } = target;
  await page.bringToFront();
  await page.locator(selector).click();
  await page.keyboard.press("Control+End");
  const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  const start = await busy();
  for (let i = 0; i < KEYS; i++) {
    const count = await page.evaluate(() => window.__keystrokeProbe.samples.length);
    await page.keyboard.press("a");
    // The key's sample, which may already be there; a key the page never
    // answered ends the run with an error instead of waiting for ever.
    await page
      .waitForFunction((n) => window.__keystrokeProbe.samples.length > n, count, WAIT)
      .catch((error) => {
        throw new Error(`key ${i + 1} of a round in ${selector} gave no sample within ${WAIT.timeout} ms`, { cause: error });
      });
    await page.waitForTimeout(10);
  }
  target.cpu.push((((await busy()) - start) * 1000) / KEYS);
  target.samples = await page.evaluate(() => window.__keystrokeProbe.samples);
}

function figures(target) {
  assert.equal(target.samples.length, KEYS * target.rounds, "every key gave one sample");
  const of = (name) => median(target.samples.map((s) => s[name]));
  return {
    keyToFrame: of("keyToFrame"),
    inputToFrame: of("inputToFrame"),
    keyToSettled: of("keyToSettled"),
    cpu: median(target.cpu),
  };
}

export const show = (label, f) =>
  `${label}: key→frame ${f.keyToFrame.toFixed(1)} ms, input→frame ${f.inputToFrame.toFixed(1)} ms, key→frame done ${f.keyToSettled.toFixed(1)} ms, main thread ${f.cpu.toFixed(1)} ms a key`;

/** A plain contenteditable with the same paragraphs, width and font as the editor shows. */
async function plainPage(app, text, looks) {
  const page = await app.browser.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.setContent("<!doctype html><meta charset=utf-8><div id=plain contenteditable></div>");
  await page.evaluate(
    ([t, style]) => {
      const plain = document.getElementById("plain");
      Object.assign(plain.style, {
        width: style.width,
        fontFamily: style.fontFamily,
        fontSize: style.fontSize,
        lineHeight: style.lineHeight,
        height: "800px",
        overflow: "auto",
      });
      for (const line of t.split("\n")) {
        const p = document.createElement("p");
        p.textContent = line;
        plain.append(p);
      }
    },
    [text, looks],
  );
  return page;
}

/**
 * The editor on the book's long first chapter and its floor, measured in
 * turns (a round of one, then of the other), so a change in the machine's
 * load meets both alike.
 */
export async function measureBook(app, bookPath, { errors, rounds = ROUNDS }) {
  const opened = await app.host.invoke("main", "open_book", { path: bookPath });
  assert.equal(opened.ok, true, JSON.stringify(opened));
  const page = await app.openPage({
    errors,
    ready: "书籍工作区",
    section: "写作",
  });
  await page.setViewportSize({ width: 1400, height: 900 });
  const editor = page.getByRole("textbox", { name: "章节正文" });
  await editor.waitFor(WAIT);
  await page.waitForFunction((n) => (document.querySelector('[aria-label="章节正文"]')?.textContent.length ?? 0) >= n, CHARS * 0.9, WAIT);
  const looks = await editor.evaluate((e) => {
    const s = getComputedStyle(e);
    return {
      width: `${e.clientWidth}px`,
      fontFamily: s.fontFamily,
      fontSize: s.fontSize,
      lineHeight: s.lineHeight,
    };
  });
  const plain = await plainPage(app, text, looks);
  const ours = await typingTarget(page, '[aria-label="章节正文"]', rounds);
  const floor = await typingTarget(plain, "#plain", rounds);
  for (let round = 0; round < rounds; round++) {
    await typeRound(floor);
    await typeRound(ours);
  }
  // What was typed reaches the count and the book, so the measured path is the real one.
  await page.getByText("已保存", { exact: true }).waitFor(WAIT);
  const words = await page.locator(".write-words").textContent();
  // Shown beside the figures: what the typed chapter carried while it was typed into.
  const underlined = await page.locator(".chapter-editor-text .card-mark").count();
  await plain.close();
  await page.close();
  return { ours: figures(ours), floor: figures(floor), words, underlined };
}

/** The two books typed in: three chapters, and ten thousand, each opening on the long chapter. */
export async function importBooks(host) {
  // Cards named all over the long chapter, so it is typed into with its card names underlined.
  const withCards = async (bookPath) => {
    for (const name of CARD_NAMES) await invokeOk(host, bookPath, "create_entity", { kind: "place", name });
    return bookPath;
  };
  const small = await withCards(await importBigBook(host, { file: "单章.dirad", title: "单章", chapters: 3, long: { 0: CHARS } }));
  const big = await withCards(await importBigBook(host, { file: "万章.dirad", title: "万章", chapters: 10_000, long: { 0: CHARS } }));
  return { small, big };
}

async function bench(app) {
  const errors = [];
  const { small, big } = await importBooks(app.host);
  const one = await measureBook(app, small, { errors });
  const many = await measureBook(app, big, { errors });
  assert.deepEqual(errors, []);
  const nearFloor = { text: "under 3× + 8 ms", met: (ms, floor) => ms < floor * 3 + 8 };
  const flat = { text: "under 2× + 8 ms", met: (ms, floor) => ms < floor * 2 + 8 };
  return [
    show("plain contenteditable (beside the 3-chapter book)", one.floor),
    show("editor, 3 chapters", one.ours),
    show("plain contenteditable (beside the 10,000-chapter book)", many.floor),
    show("editor, 10,000 chapters", many.ours),
    `card names underlined in the typed chapter: ${one.underlined} (3 chapters), ${many.underlined} (10,000 chapters)`,
    figure("key to frame done, editor of 3 chapters against the plain contenteditable", one.ours.keyToSettled, one.floor.keyToSettled, nearFloor),
    figure("main thread a key, editor of 3 chapters against the plain contenteditable", one.ours.cpu, one.floor.cpu, nearFloor),
    figure("key to frame done, editor of 10,000 chapters against the plain contenteditable", many.ours.keyToSettled, many.floor.keyToSettled),
    figure("main thread a key, editor of 10,000 chapters against the plain contenteditable", many.ours.cpu, many.floor.cpu),
    figure("key to frame done, 10,000 chapters against 3", many.ours.keyToSettled, one.ours.keyToSettled, flat),
    figure("main thread a key, 10,000 chapters against 3", many.ours.cpu, one.ours.cpu, flat),
  ];
}

if (isMain(import.meta)) await runBench("keystroke", bench);
