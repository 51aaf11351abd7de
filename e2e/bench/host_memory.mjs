// What the host keeps once a long book is closed: a host that imported a book
// of 10,000 chapters, read its catalogue and totals, opened every chapter,
// saved one and closed it, against a fresh host that opened the same book
// once and closed it (the floor). Both sizes are the host's resident memory
// from /proc; the ratio is held to 2×.
// Run as `node e2e/bench/host_memory.mjs`.
import { readFile } from "node:fs/promises";
import { commandOk, invokeOk, startApp } from "../app.mjs";
import { importBigBook } from "../bigbook.mjs";
import { isMain, runBench } from "./bench.mjs";

const CHAPTERS = 10_000;
const CHARS = 640;

/** The resident size of process `pid`, in MB. */
async function residentMb(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const kb = Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)?.[1]);
  if (!Number.isFinite(kb) || kb <= 0)
    throw new Error(`no resident size for ${pid}`);
  return kb / 1000;
}

/** Every chapter's id of the open book, from its catalogue. */
async function chapterIds(host, book) {
  const volumes = await invokeOk(host, book, "list_volumes");
  return volumes.flatMap((v) => v.chapters.map((c) => c.id));
}

async function workThrough(host, book) {
  const ids = await chapterIds(host, book);
  if (ids.length !== CHAPTERS)
    throw new Error(`the catalogue shows ${ids.length} chapters`);
  await invokeOk(host, book, "word_stats");
  let last = null;
  for (const chapterId of ids)
    last = await invokeOk(host, book, "get_chapter", { chapterId });
  const saved = await invokeOk(host, book, "save_chapter", {
    chapterId: ids.at(-1),
    content: `${last.content}又一句。`,
    expectedHash: last.contentHash,
  });
  if (!saved.contentHash) throw new Error("the save answered no hash");
  await chapterIds(host, book);
}

async function bench(app) {
  const host = app.host;
  const before = await residentMb(host.pid);
  const book = await importBigBook(host, { chapters: CHAPTERS, chars: CHARS });
  await workThrough(host, book);
  const peak = await residentMb(host.pid);
  await commandOk(host, "close_book");
  const after = await residentMb(host.pid);

  const fresh = await startApp({ browser: false });
  let floor;
  try {
    await commandOk(fresh.host, "open_book", { path: book });
    await commandOk(fresh.host, "close_book");
    floor = await residentMb(fresh.host.pid);
  } finally {
    await fresh.stop();
  }
  const ratio = after / floor;
  return [
    `resident before ${before.toFixed(1)} MB, at the peak ${peak.toFixed(1)} MB`,
    `after close: ${after.toFixed(1)} MB, floor (a fresh host that opened it once) ${floor.toFixed(1)} MB, ` +
      `ratio ${ratio.toFixed(2)}×; target ≤ 2×: ${ratio <= 2 ? "met" : "MISSED"}`,
  ];
}

if (isMain(import.meta)) await runBench("host memory", bench);
