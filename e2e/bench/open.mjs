// How soon a very long book is usable when the page opens on it: the write
// page with its catalogue and the open chapter's text drawn, against the
// blank page the same host serves, each load in a fresh context. The book is
// measured at its size and at double, to show how the start grows with it;
// the lines also say which commands the page sent before it was usable and
// how long each took. Run as `node e2e/bench/open.mjs`.
import assert from "node:assert/strict";
import { invokeOk } from "../app.mjs";
import { importBigBook, prose } from "../bigbook.mjs";
import { figure, isMain, runBench } from "./bench.mjs";
import { kb, load, median } from "./start.mjs";

const CHAPTERS = 10_000;
const CARDS = 500;
const CHARS = 640;
const RUNS = 5;
const USABLE = [".catalogue-title", '[aria-label="章节正文"]'];

/** Distinct two-character names, each of its own pair of ideographs. */
const cardNames = () => Array.from({ length: CARDS }, (_, i) => String.fromCodePoint(0x6c5f + 2 * i, 0x6c60 + 2 * i));

/** A book of `chapters` chapters, each naming two cards, with the cards made and their mentions indexed. */
async function bookOf(host, chapters, file) {
  const names = cardNames();
  const bookPath = await importBigBook(host, {
    file,
    title: file.replace(/\.dirad$/, ""),
    chapters,
    chars: CHARS,
    content: (i, text) => names[i % CARDS] + text + names[(i * 7 + 3) % CARDS],
  });
  assert.equal((await host.invoke("main", "open_book", { path: bookPath })).ok, true);
  for (const name of names) await invokeOk(host, bookPath, "create_entity", { kind: "person", name });
  // The mention index is built in the background; bounded, since a book this long takes a while.
  const until = Date.now() + 600_000;
  let size = 0;
  for (;;) {
    const index = await invokeOk(host, bookPath, "term_completion_index", {});
    size = Object.keys(index.counts).length;
    if (size >= chapters || Date.now() > until) break;
    await new Promise((done) => setTimeout(done, 1000));
  }
  assert.ok(size >= chapters * 0.9, `only ${size} of ${chapters} chapters indexed`);
  return bookPath;
}

/**
 * The command of each call the page sends, in the order it sends them; the
 * page's own resource timing gives when each went and came back.
 */
function watchCalls(page) {
  const commands = [];
  page.on("request", (request) => {
    if (!request.url().endsWith("/ipc/invoke")) return;
    let cmd = "?";
    try {
      cmd = JSON.parse(request.postData() ?? "{}").cmd ?? "?";
    } catch {
      // A body that is no JSON stays "?".
    }
    commands.push(cmd);
  });
  return commands;
}

/** The calls of a load with their times (ms from navigation) and sizes, in the order they went. */
function callsOf(book, commands) {
  const invokes = book.resources.filter((r) => r.path === "/ipc/invoke").sort((a, b) => a.start - b.start);
  return invokes.map((r, i) => ({ cmd: commands[i] ?? "?", sent: r.start, answered: r.end, bytes: r.bytes }));
}

/** Loads of the blank page and of the book's page, alternating, after one of each to warm up. */
async function measure(app, bookPath) {
  assert.equal((await app.host.invoke("main", "open_book", { path: bookPath })).ok, true);
  const runs = { blank: [], book: [] };
  for (let i = 0; i <= RUNS; i++) {
    const blank = await load(app.browser, app.host.origin + "/?blank", "#blank");
    let commands = [];
    const book = await load(app.browser, app.host.url, USABLE, (page) => (commands = watchCalls(page)));
    assert.notEqual(book.shown, null, "the book's page was never usable");
    assert.deepEqual(book.errors, []);
    if (i === 0) continue;
    runs.blank.push(blank.shown);
    book.calls = callsOf(book, commands);
    book.whole = Math.max(book.shown, ...book.resources.map((r) => r.end));
    runs.book.push(book);
  }
  return runs;
}

function lines(label, runs) {
  const blank = median(runs.blank);
  const usable = median(runs.book.map((r) => r.shown));
  const whole = median(runs.book.map((r) => r.whole));
  const last = runs.book.at(-1);
  const before = last.calls.filter((c) => c.answered <= last.shown);
  const byCmd = last.calls
    .slice()
    .sort((a, b) => a.sent - b.sent)
    .map((c) => `${c.cmd} ${c.sent.toFixed(0)}→${c.answered.toFixed(0)} ms ${kb(c.bytes)}`)
    .join("; ");
  const longBefore = median(runs.book.map((r) => r.longTasks.filter((t) => t.start < r.shown).reduce((sum, t) => sum + t.duration, 0)));
  const scripts = last.resources.filter((r) => /\.js$/.test(r.path) && r.end <= last.shown);
  return {
    blank,
    usable,
    whole,
    text: [
      `${label}: long tasks before usable, median ${longBefore.toFixed(0)} ms; (last run) ${scripts.length} scripts, ${kb(scripts.reduce((t, r) => t + r.unpacked, 0))} unpacked, before usable`,
      `${label}: usable at median ${usable.toFixed(1)} ms (runs ${runs.book.map((r) => r.shown.toFixed(0)).join(", ")}), all calls answered at ${whole.toFixed(1)} ms`,
      `${label} (last run): ${before.length} of ${last.calls.length} calls answered before usable, ${kb(before.reduce((t, c) => t + c.bytes, 0))} of ${kb(last.calls.reduce((t, c) => t + c.bytes, 0))}`,
      `${label} (last run) calls: ${byCmd}`,
      figure(`${label}: usable, against the blank page`, usable, blank, { text: "under 12×", met: (ms, floor) => ms < 12 * floor }),
    ],
  };
}

async function bench(app) {
  const single = await bookOf(app.host, CHAPTERS, "长篇.dirad");
  const double = await bookOf(app.host, 2 * CHAPTERS, "双倍.dirad");
  const one = lines(`${CHAPTERS} chapters`, await measure(app, single));
  const two = lines(`${2 * CHAPTERS} chapters`, await measure(app, double));
  return [
    `${CARDS} cards, chapters of about ${CHARS} characters`,
    ...one.text,
    ...two.text,
    figure("whole start, the double book against the book", two.whole, one.whole, { text: "under 1.5×", met: (ms, floor) => ms < 1.5 * floor }),
    figure("usable, the double book against the book", two.usable, one.usable, { text: "under 1.5×", met: (ms, floor) => ms < 1.5 * floor }),
  ];
}

if (isMain(import.meta)) await runBench("open", bench);
