// Importing a long manuscript through the page: how long the review and the
// save take against the back end's own import of the same chapters, and the
// longest main-thread task in each stretch against a bare fetch of the same
// JSON. Run as `node e2e/bench/import.mjs`; e2e/import_speed.test.mjs checks
// the same import against bounds only a gross regression crosses.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { WAIT } from "../app.mjs";
import { prose } from "../bigbook.mjs";
import { LOOKS, shoot, useLook } from "../looks.mjs";
import { figure, isMain, runBench } from "./bench.mjs";

export const CHAPTERS = 1050;
const CHAPTER_CHARS = 3200;

// The browser reports only tasks over 50 ms.
export const task = (ms) => (ms > 0 ? `${ms.toFixed(0)} ms` : "none over 50 ms");

/** A plain-text manuscript of about 10 MB and the chapters its review should find. */
export function manuscript() {
  const chapters = [];
  for (let i = 0; i < CHAPTERS; i++)
    chapters.push({
      title: `第${i + 1}章 渡口`,
      content: prose(CHAPTER_CHARS, i),
    });
  const text = chapters.map((c) => `${c.title}\n${c.content.replaceAll("\n", "\n\u3000\u3000")}`).join("\n");
  return { chapters, buffer: Buffer.from(text, "utf8") };
}

/**
 * The floor of sending the import from the page: the same JSON, as a string
 * body of a bare fetch, to a command the host refuses without touching
 * anything. Answers the stretch of page time it took and how long the fetch
 * call itself held the main thread.
 */
export async function bareSend(page, chapters) {
  // In pieces: the driver does not carry one argument of 10 MB into the page.
  for (let i = 0; i < chapters.length; i += 150) await page.evaluate((part) => (window.__floorChapters ??= []).push(...part), chapters.slice(i, i + 150));
  await page.evaluate(() => {
    const args = {
      path: "/无处/底线.dirad",
      title: "底线",
      volumes: [{ title: "正文", chapters: window.__floorChapters }],
    };
    window.__floorBody = JSON.stringify({
      window: "main",
      cmd: "import_book_floor",
      args,
    });
    delete window.__floorChapters;
  });
  const floor = await page.evaluate(async () => {
    const token = sessionStorage.getItem("quillstead:host-token");
    const from = performance.now();
    const sending = fetch("/ipc/invoke", {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        Authorization: "Bearer " + token,
      },
      body: window.__floorBody,
    });
    const fetchMs = performance.now() - from;
    const answer = await (await sending).json();
    delete window.__floorBody;
    // A frame's pause, so the page is idle again before the import is confirmed.
    await new Promise((resolve) => setTimeout(resolve, 100));
    return { from, to: performance.now(), fetchMs, answer };
  });
  assert.deepEqual(floor.answer, {
    ok: false,
    error: "Command import_book_floor not found",
  });
  return floor;
}

/** The back end's own import of the chapters the page will send: its milliseconds. */
export async function backendImport(host, book) {
  const started = performance.now();
  const floor = await host.invoke("main", "import_book", {
    path: path.join(host.dirs.HOME, "底线.dirad"),
    title: "底线",
    volumes: [{ title: "正文", chapters: book.chapters }],
  });
  const ms = performance.now() - started;
  assert.equal(floor.ok, true, JSON.stringify(floor).slice(0, 300));
  await host.invoke("main", "close_book", {});
  return ms;
}

/**
 * Imports `book` from a file through the welcome page's 导入旧稿 and saves it,
 * watching the page's long tasks and host calls. With `floor`, a bare send of
 * the same JSON runs between the review and the save. Answers the page, its
 * errors, the review's and the save's milliseconds, the longest task of each
 * stretch, the send's floor and the progress lines shown.
 */
export async function importThroughPage(app, book, { floor = false } = {}) {
  const { host } = app;
  const { page, errors } = await app.openWelcome();
  await useLook(page, LOOKS[0]);
  // Every long task with its start, so that each is counted in the stretch
  // it began in, and every call to the host with the time of its answer.
  await page.evaluate(() => {
    window.__tasks = [];
    window.__calls = [];
    window.__progress = new Set();
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__tasks.push([entry.startTime, entry.duration]);
    }).observe({ type: "longtask", buffered: false });
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (entry.name.includes("/ipc/invoke")) window.__calls.push([entry.startTime, entry.responseEnd]);
    }).observe({ type: "resource", buffered: false });
    new MutationObserver(() => {
      for (const el of document.querySelectorAll(".import-progress")) window.__progress.add(el.textContent);
    }).observe(document.body, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });
  const now = () => page.evaluate(() => performance.now());

  // From a file on disk: a buffer would be copied into the page by script, a long task of the test's own.
  const file = path.join(host.dirs.HOME, "《长河》.txt");
  await writeFile(file, book.buffer);
  const chooser = page.waitForEvent("filechooser", WAIT);
  await page.getByRole("button", { name: /^导入旧稿/ }).click();
  const started = performance.now();
  await (await chooser).setFiles(file);
  // A quick read may be over before the test looks: the observer above has
  // seen the progress lines either way, and the assertions below read them.
  await page.locator(".import-progress, .import-list h2").first().waitFor({ state: "attached", ...WAIT });
  if (await page.locator(".import-progress").count()) await shoot(page, "import-reading", LOOKS[0]);
  // CSS locators only: role and text queries walk a thousand rows in the page, long tasks of the test's own.
  await page.locator(".import-list h2").waitFor({ timeout: 60_000 });
  const reviewMs = performance.now() - started;
  assert.match(await page.locator("[data-tour-id='import.summary']").textContent(), /^找到 1,050 章，共 \d+(\.\d)? 万字$/);
  await page.locator(".import-note").waitFor({ state: "attached", ...WAIT });

  await host.queueDialogs([path.join(host.dirs.HOME, "长河")]);
  // The rest of the rows come in after the first screenful.
  await page.waitForFunction((n) => document.querySelectorAll(".import-piece").length === n, CHAPTERS, WAIT);
  const reviewed = await now();
  const sent = floor ? await bareSend(page, book.chapters) : null;
  const confirmedAt = await now();
  const confirmed = performance.now();
  await page.locator("[data-tour-id='import.confirm']").click();
  await page.locator("nav[aria-label='书籍工作区']").waitFor({ timeout: 60_000 });
  const savedMs = performance.now() - confirmed;
  assert.equal(await page.locator(".import-piece").count(), 0);

  // Long tasks reach the observer a little after they end.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
  const { tasks, calls, progress } = await page.evaluate(() => ({
    tasks: window.__tasks,
    calls: window.__calls,
    progress: [...window.__progress],
  }));
  // The import's call is by far the longest after confirming; until its
  // answer the page is sending, after it the write page opens.
  const [, answered] = calls.filter(([start]) => start >= confirmedAt).reduce((a, b) => (b[1] - b[0] > a[1] - a[0] ? b : a));
  const longestIn = (from, to) => Math.max(0, ...tasks.filter(([start]) => start >= from && start < to).map(([, ms]) => ms));
  const longest = {
    review: longestIn(0, reviewed),
    send: sent ? longestIn(sent.from, sent.to) : 0,
    save: longestIn(confirmedAt, Infinity),
    sending: longestIn(confirmedAt, answered),
    opening: longestIn(answered, Infinity),
  };
  const sendFloor = sent ? Math.max(longest.send, sent.fetchMs) : null;
  return { page, errors, reviewMs, savedMs, longest, sent, sendFloor, progress };
}

async function bench(app) {
  const book = manuscript();
  const floorMs = await backendImport(app.host, book);
  const run = await importThroughPage(app, book, { floor: true });
  const { longest, sendFloor, sent } = run;
  await run.page.close();
  assert.deepEqual(run.errors, []);
  // No main-thread task over 100 ms anywhere; while sending, none over what a bare fetch of the body costs.
  const under = (limit) => ({ text: `under ${limit} ms`, met: (ms) => ms < limit });
  return [
    `${(book.buffer.length / 1e6).toFixed(1)} MB, ${CHAPTERS} chapters; progress shown: ${run.progress.join(" | ")}`,
    figure("review after choosing the file, against the back end's import_book", run.reviewMs, floorMs),
    figure("saved after confirming, against the back end's import_book", run.savedMs, floorMs),
    figure("whole import, against the back end's import_book", run.reviewMs + run.savedMs, floorMs, {
      text: "under the floor + 4 s",
      met: (ms, floor) => ms < floor + 4000,
    }),
    figure(`longest task up to the review (${task(longest.review)}), against a frame`, longest.review, 1000 / 60, under(100)),
    figure(`longest task while sending (${task(longest.sending)}), against a bare fetch of the same JSON (${sent.fetchMs.toFixed(0)} ms in the call)`, longest.sending, sendFloor, {
      text: "under the floor or 150 ms",
      met: (ms, floor) => ms < Math.max(floor, 150),
    }),
    figure(`longest task after confirming (${task(longest.save)}), against the bare fetch`, longest.save, sendFloor, under(100)),
    figure(`longest task while the write page opens (${task(longest.opening)}), against a frame`, longest.opening, 1000 / 60, under(100)),
  ];
}

if (isMain(import.meta)) await runBench("import", bench);
