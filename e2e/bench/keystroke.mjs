// What one keystroke costs in the chapter editor (key to DOM, beforeinput to
// the next frame, main-thread time), measured against a plain contenteditable
// on a blank page, a textarea on the write page itself and a bare ProseMirror
// view there (the editor's schema and document, nothing of the page), holding
// the same text in the same browser: in a chapter of 20,000 characters, in the same
// chapter inside a book of 10,000 chapters, and for the first keys typed at
// once after that book opens. Run as `node e2e/bench/keystroke.mjs`;
// e2e/keystroke_speed.test.mjs types the same way against bounds only a gross
// regression crosses.
import assert from "node:assert/strict";
import { invokeOk, WAIT } from "../app.mjs";
import { importBigBook, prose } from "../bigbook.mjs";
import { figure, isMain, runBench } from "./bench.mjs";

export const CHARS = 20_000;
const KEYS = 30;
const ROUNDS = 3;
const FIRST_KEYS = 10;
const EDITOR = '[aria-label="章节正文"]';
/** The long chapter every measured book opens on. */
export const text = prose(CHARS, 1);
/** Names that stand in about every sentence of that chapter. */
const CARD_NAMES = ["灯塔", "渡口", "江面"];

/**
 * Installs the probe on what `selector` names: for each key, from keydown to
 * the end of its input event's work (the character is in the DOM and every
 * listener of the key has run, with its microtasks: key to DOM), from beforeinput to the first animation frame
 * after it, and to the end of that frame's work (a message posted from the
 * frame's callback runs after its style, layout and paint). Runs in the page.
 */
function installProbe(selector) {
  const probe = { samples: [], current: null };
  window.__keystrokeProbes ??= {};
  window.__keystrokeProbes[selector] = probe;
  const inTarget = (e) => e.target instanceof Element && !!e.target.closest(selector);
  const after = (run) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = run;
    channel.port2.postMessage(0);
  };
  const done = (c) => {
    if (c.dom === undefined || c.settled === undefined) return;
    probe.samples.push({
      keyToDom: c.dom - c.key,
      keyToFrame: c.frame - c.key,
      beforeInputToFrame: c.frame - c.before,
      beforeInputToSettled: c.settled - c.before,
      keyToSettled: c.settled - c.key,
    });
    if (probe.current === c) probe.current = null;
  };
  document.addEventListener("keydown", (e) => inTarget(e) && (probe.current = { key: e.timeStamp }), true);
  document.addEventListener("beforeinput", (e) => {
    const c = probe.current;
    if (inTarget(e) && c && c.before === undefined) c.before = performance.now();
  }, true);
  document.addEventListener(
    "input",
    (e) => {
      const c = probe.current;
      if (!inTarget(e) || !c || c.input !== undefined) return;
      c.input = performance.now();
      c.before ??= c.input;
      // The last input listener, whose microtasks run after the editor's own
      // (its DOM observer's flush, a render forced by a store): the end of the key's work.
      window.addEventListener("input", () => {
        let depth = 0;
        const drain = () => {
          if (++depth < 4) return queueMicrotask(drain);
          c.dom = performance.now();
          done(c);
        };
        queueMicrotask(drain);
      }, { once: true });
      requestAnimationFrame(() => {
        c.frame = performance.now();
        after(() => {
          c.settled = performance.now();
          done(c);
        });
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
  // Focused, not clicked: a click in the middle of the text may land on a card name and open its card.
  await page.locator(selector).focus();
  await page.keyboard.press("Control+End");
  const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  const start = await busy();
  for (let i = 0; i < KEYS; i++) {
    const count = await page.evaluate((sel) => window.__keystrokeProbes[sel].samples.length, selector);
    await page.keyboard.press("a");
    // The key's sample, which may already be there; a key the page never
    // answered ends the run with an error instead of waiting for ever.
    await page
      .waitForFunction(([sel, n]) => window.__keystrokeProbes[sel].samples.length > n, [selector, count], WAIT)
      .catch((error) => {
        throw new Error(`key ${i + 1} of a round in ${selector} gave no sample within ${WAIT.timeout} ms`, { cause: error });
      });
    await page.waitForTimeout(10);
  }
  target.cpu.push((((await busy()) - start) * 1000) / KEYS);
  target.samples = await page.evaluate((sel) => window.__keystrokeProbes[sel].samples, selector);
}

function figures(target) {
  assert.equal(target.samples.length, KEYS * target.rounds, "every key gave one sample");
  const of = (name) => median(target.samples.map((s) => s[name]));
  return {
    keyToDom: of("keyToDom"),
    keyToFrame: of("keyToFrame"),
    beforeInputToFrame: of("beforeInputToFrame"),
    beforeInputToSettled: of("beforeInputToSettled"),
    keyToSettled: of("keyToSettled"),
    cpu: median(target.cpu),
  };
}

export const show = (label, f) =>
  `${label}: key→DOM ${f.keyToDom.toFixed(2)} ms, beforeinput→frame ${f.beforeInputToFrame.toFixed(1)} ms, ` +
  `beforeinput→frame done ${f.beforeInputToSettled.toFixed(1)} ms, key→frame done ${f.keyToSettled.toFixed(1)} ms, main thread ${f.cpu.toFixed(2)} ms a key`;

/** A textarea on the write page itself, over the editor, with the same text, width and font: the page's own listeners hear its keys too. */
async function addTextarea(page, text, looks) {
  await page.evaluate(
    ([t, style]) => {
      const area = document.createElement("textarea");
      area.id = "bench-textarea";
      area.value = t;
      Object.assign(area.style, {
        position: "fixed",
        left: "80px",
        top: "40px",
        zIndex: "100000",
        width: style.width,
        height: "800px",
        fontFamily: style.fontFamily,
        fontSize: style.fontSize,
        lineHeight: style.lineHeight,
      });
      document.body.append(area);
    },
    [text, looks],
  );
}

const BARE = "#bench-bare";

/**
 * A bare ProseMirror view on the write page, outside the page's React root:
 * the editor's own schema and document (the chapter as it was opened), no
 * plugins, no callbacks of the page, with the editor's width and font. What
 * it costs a key is the editor library's own work.
 */
async function addBareView(page, looks) {
  await page.evaluate(
    ([sel, style]) => {
      const view = document.querySelector(sel).editor.view;
      const EditorView = view.constructor;
      const EditorState = view.state.constructor;
      const place = document.createElement("div");
      // Shown only while it is typed in.
      Object.assign(place.style, { position: "fixed", left: "80px", top: "40px", zIndex: "100000", background: "white", display: "none" });
      document.body.append(place);
      const bare = new EditorView(place, { state: EditorState.create({ schema: view.state.schema, doc: view.state.doc }) });
      bare.dom.id = "bench-bare";
      Object.assign(bare.dom.style, {
        width: style.width,
        height: "800px",
        overflow: "auto",
        fontFamily: style.fontFamily,
        fontSize: style.fontSize,
        lineHeight: style.lineHeight,
      });
      window.__benchBare = { view: bare, place };
    },
    [EDITOR, looks],
  );
}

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

/** The write page of the open book, with its editor holding the long chapter. */
async function writePage(app, errors) {
  const page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
  await page.setViewportSize({ width: 1400, height: 900 });
  const editor = page.getByRole("textbox", { name: "章节正文" });
  await editor.waitFor(WAIT);
  await page.waitForFunction(([sel, n]) => (document.querySelector(sel)?.textContent.length ?? 0) >= n, [EDITOR, CHARS * 0.9], WAIT);
  return { page, editor };
}

/**
 * The first keys typed at once after the book opens, while the page still
 * fetches what can wait: each key's time from keydown to its frame's end.
 */
async function firstKeys(app, errors) {
  const { page } = await writePage(app, errors);
  await page.evaluate(installProbe, EDITOR);
  await page.locator(EDITOR).focus();
  await page.keyboard.press("Control+End");
  for (let i = 0; i < FIRST_KEYS; i++) {
    await page.keyboard.press("a");
    await page.waitForFunction(([sel, n]) => window.__keystrokeProbes[sel].samples.length > n, [EDITOR, i], WAIT);
  }
  const samples = await page.evaluate((sel) => window.__keystrokeProbes[sel].samples, EDITOR);
  await page.close();
  return { median: median(samples.map((s) => s.keyToSettled)), max: Math.max(...samples.map((s) => s.keyToSettled)) };
}

/**
 * The editor on the book's long first chapter and its floors, measured in
 * turns (a round of each), so a change in the machine's load meets all alike:
 * a plain contenteditable on a blank page, a textarea and a bare ProseMirror
 * view on the write page.
 */
export async function measureBook(app, bookPath, { errors, rounds = ROUNDS, first = false }) {
  const opened = await app.host.invoke("main", "open_book", { path: bookPath });
  assert.equal(opened.ok, true, JSON.stringify(opened));
  const opening = first ? await firstKeys(app, errors) : null;
  const { page, editor } = await writePage(app, errors);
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
  const floor = await typingTarget(plain, "#plain", rounds);
  await addTextarea(page, text, looks);
  const area = await typingTarget(page, "#bench-textarea", rounds);
  await addBareView(page, looks);
  const bare = await typingTarget(page, BARE, rounds);
  const ours = await typingTarget(page, EDITOR, rounds);
  for (let round = 0; round < rounds; round++) {
    await typeRound(floor);
    await typeRound(area);
    await page.evaluate(() => (window.__benchBare.place.style.display = ""));
    await typeRound(bare);
    await page.evaluate(() => (window.__benchBare.place.style.display = "none"));
    await typeRound(ours);
  }
  await page.evaluate(() => {
    document.getElementById("bench-textarea").remove();
    window.__benchBare.view.destroy();
    window.__benchBare.place.remove();
  });
  // What was typed reaches the count and the book, so the measured path is the real one.
  await page.getByText("已保存", { exact: true }).waitFor(WAIT);
  const words = await page.locator(".write-words").textContent();
  // Shown beside the figures: what the typed chapter carried while it was typed into.
  const underlined = await page.locator(".chapter-editor-text .card-mark").count();
  await plain.close();
  await page.close();
  return { ours: figures(ours), floor: figures(floor), textarea: figures(area), bare: figures(bare), words, underlined, opening };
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
  const many = await measureBook(app, big, { errors, first: true });
  assert.deepEqual(errors, []);
  const target = { text: "at most 1.4×", met: (ms, floor) => ms <= floor * 1.4 };
  const flat = { text: "at most 1.3×", met: (ms, floor) => ms <= floor * 1.3 };
  const against = (label, book) => [
    figure(`key→DOM, ${label}, against the plain contenteditable`, book.ours.keyToDom, book.floor.keyToDom, target),
    figure(`key→DOM, ${label}, against a textarea on the write page`, book.ours.keyToDom, book.textarea.keyToDom, target),
    figure(`beforeinput→next frame done, ${label}, against the plain contenteditable`, book.ours.beforeInputToSettled, book.floor.beforeInputToSettled, target),
    figure(`beforeinput→next frame done, ${label}, against a textarea on the write page`, book.ours.beforeInputToSettled, book.textarea.beforeInputToSettled, target),
    figure(`key→DOM, ${label}, bare ProseMirror view against the plain contenteditable`, book.bare.keyToDom, book.floor.keyToDom),
    figure(`key→DOM, ${label}, against a bare ProseMirror view`, book.ours.keyToDom, book.bare.keyToDom),
    figure(`main thread a key, ${label}, against the plain contenteditable`, book.ours.cpu, book.floor.cpu),
    figure(`main thread a key, ${label}, against a bare ProseMirror view`, book.ours.cpu, book.bare.cpu),
  ];
  return [
    show("plain contenteditable (beside the 3-chapter book)", one.floor),
    show("textarea on the write page (3 chapters)", one.textarea),
    show("bare ProseMirror view on the write page (3 chapters)", one.bare),
    show("editor, 3 chapters", one.ours),
    show("plain contenteditable (beside the 10,000-chapter book)", many.floor),
    show("textarea on the write page (10,000 chapters)", many.textarea),
    show("bare ProseMirror view on the write page (10,000 chapters)", many.bare),
    show("editor, 10,000 chapters", many.ours),
    `card names underlined in the typed chapter: ${one.underlined} (3 chapters), ${many.underlined} (10,000 chapters)`,
    ...against("3 chapters", one),
    ...against("10,000 chapters", many),
    figure("key→DOM, 10,000 chapters against 3", many.ours.keyToDom, one.ours.keyToDom, flat),
    figure(
      `first ${FIRST_KEYS} keys at once after opening the 10,000-chapter book, key→frame done (median; slowest ${many.opening.max.toFixed(1)} ms), against the plain contenteditable`,
      many.opening.median,
      many.floor.keyToSettled,
      target,
    ),
  ];
}

if (isMain(import.meta)) await runBench("keystroke", bench);
