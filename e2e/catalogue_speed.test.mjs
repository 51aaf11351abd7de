// How quickly the write page shows the catalogue of a very long book, and how
// it scrolls: measured against the same page with a short book (and an idle
// frame loop) in the same run, so the figures say what the length costs.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp, WAIT } from "./app.mjs";
import { importBigBook } from "./bigbook.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = 10_000;

describe("the catalogue of a ten-thousand-chapter book", { timeout: 300_000 }, () => {
  let app;
  let host;
  let shortBook;
  let longBook;
  const errors = [];

  const panel = (page) => page.getByRole("complementary", { name: "章节" });
  const rail = (page) => page.getByRole("navigation", { name: "书籍工作区" });

  before(async () => {
    app = await startApp();
    ({ host } = app);
    shortBook = await importBigBook(host, {
      file: "短篇.dirad",
      title: "短篇",
      chapters: 10,
      perVolume: 5,
    });
    longBook = await importBigBook(host, { chapters: CHAPTERS });
  });

  after(() => app?.stop());

  /** A page of `book` on 设置 and no write page built, so that the next click on 写作 builds it anew. */
  async function pageOn(book) {
    assert.equal((await host.invoke("main", "open_book", { path: book })).ok, true);
    const page = await app.openPage({ errors, ready: "书籍工作区" });
    // The book opens on its write page; a tab of 设置 in its place lets the click on 写作 start from nothing.
    await panel(page).waitFor(WAIT);
    await rail(page).getByRole("button", { name: "设置", exact: true }).click();
    for (const close of await page.getByRole("button", { name: /^关闭 (第|正文)/ }).all()) await close.click();
    await page.waitForFunction(() => !document.querySelector(".catalogue-panel"), null, WAIT);
    return page;
  }

  /**
   * Milliseconds from the click on 写作 until the first chapter title is drawn,
   * and how much of the catalogue the page then holds.
   */
  async function timeToFirstTitle(page) {
    await page.evaluate(() => {
      window.firstTitle = new Promise((resolve) => {
        let clickedAt = null;
        document.addEventListener("click", (e) => (clickedAt = e.timeStamp), {
          capture: true,
          once: true,
        });
        const seen = new MutationObserver(() => {
          if (clickedAt === null || !document.querySelector(".catalogue-title")) return;
          seen.disconnect();
          // A task queued from the next frame runs once that frame is drawn: style and layout included.
          requestAnimationFrame(() => {
            const after = new MessageChannel();
            after.port1.onmessage = () =>
              resolve({
                ms: performance.now() - clickedAt,
                rows: document.querySelectorAll(".catalogue-row").length,
                nodes: document.querySelector(".catalogue-panel").querySelectorAll("*").length,
              });
            after.port2.postMessage(null);
          });
        });
        seen.observe(document.body, { childList: true, subtree: true });
      });
    });
    await rail(page).getByRole("button", { name: "写作", exact: true }).click();
    return page.evaluate(() => window.firstTitle);
  }

  /**
   * Frame times of `frames` frames, scrolling the list by `step` px each frame
   * (0: an idle loop): from one frame to the next, and the main thread's work
   * in each, from its frame callback until a task queued there runs, which is
   * after the frame is drawn and after the tasks the scroll queued.
   */
  const frameTimes = (page, step, frames) =>
    page.evaluate(
      ([step, frames]) =>
        new Promise((resolve) => {
          const list = document.querySelector(".catalogue-scroll");
          const long = [];
          const observer = new PerformanceObserver((entries) => long.push(...entries.getEntries().map((e) => e.duration)));
          observer.observe({ type: "longtask" });
          const deltas = [];
          const work = [];
          const after = new MessageChannel();
          let started = 0;
          after.port1.onmessage = () => work.push(performance.now() - started);
          let last = null;
          const tick = (now) => {
            if (last !== null) deltas.push(now - last);
            last = now;
            if (deltas.length >= frames) {
              observer.disconnect();
              resolve({ deltas, work, long });
              return;
            }
            started = performance.now();
            if (step) list.scrollTop = (list.scrollTop + step) % Math.max(1, list.scrollHeight - list.clientHeight);
            after.port2.postMessage(null);
            requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        }),
      [step, frames],
    );

  const quantiles = (values) => {
    const sorted = values.slice().sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return { p50: at(0.5), p95: at(0.95), max: sorted.at(-1) };
  };
  const summary = ({ deltas, work, long }) => ({
    frame: quantiles(deltas),
    work: quantiles(work),
    longTasks: long.length,
    longest: Math.max(0, ...long),
  });
  const ms = (q) => `p50 ${q.p50.toFixed(1)}, p95 ${q.p95.toFixed(1)}, max ${q.max.toFixed(1)} ms`;
  const fmt = (s) => `frame to frame ${ms(s.frame)}; work in a frame ${ms(s.work)}; ${s.longTasks} long tasks`;

  it("shows the first title soon after the click on 写作, with only the rows in view", async (t) => {
    // Each book twice; the second of each counts, so both have a warm host and browser.
    const runs = {};
    for (const [name, book] of [
      ["short", shortBook],
      ["long", longBook],
      ["short", shortBook],
      ["long", longBook],
    ]) {
      const page = await pageOn(book);
      runs[name] = await timeToFirstTitle(page);
      await page.close();
    }
    t.diagnostic(`10 chapters: ${runs.short.ms.toFixed(0)} ms to the first title, ${runs.short.rows} rows, ${runs.short.nodes} nodes`);
    t.diagnostic(`${CHAPTERS} chapters: ${runs.long.ms.toFixed(0)} ms to the first title, ${runs.long.rows} rows, ${runs.long.nodes} nodes`);
    assert.equal(runs.short.rows, 10);
    // Only what a tall window shows, with a little to spare.
    assert.ok(runs.long.rows < 120, `${runs.long.rows} rows in the page`);
    assert.ok(runs.long.ms < Math.max(600, runs.short.ms * 4), `${runs.long.ms} ms against ${runs.short.ms} ms`);
    assert.deepEqual(errors, []);
  });

  it("keeps frames short while the list scrolls, slowly and in leaps", async (t) => {
    const page = await pageOn(longBook);
    await rail(page).getByRole("button", { name: "写作", exact: true }).click();
    await panel(page).getByRole("button", { name: "第1章", exact: true }).waitFor(WAIT);
    const idle = summary(await frameTimes(page, 0, 90));
    t.diagnostic(`idle frames: ${fmt(idle)}`);
    // At most one frame in twenty misses its turn while scrolling slowly; a leap
    // paints a whole new screen of rows, and may miss one turn but never two.
    // No frame's work comes near a long task.
    const faults = (run, turns) =>
      [
        run.frame.p95 < idle.frame.p95 * turns + 4 || `frames: p95 ${run.frame.p95} ms against ${idle.frame.p95} ms idle`,
        run.work.p95 < idle.work.p95 + 16 || `work: p95 ${run.work.p95} ms against ${idle.work.p95} ms idle`,
        run.longest < 100 || `a task of ${run.longest} ms`,
      ].filter((fault) => fault !== true);
    for (const [label, step, turns] of [
      ["scrolling 40 px a frame", 40, 1.5],
      ["scrolling 4,000 px a frame", 4_000, 2],
    ]) {
      // A busy machine can hold one run back; a slow list fails every try.
      let left;
      for (let attempt = 1; attempt <= 3; attempt++) {
        const run = summary(await frameTimes(page, step, 90));
        t.diagnostic(`${label} (try ${attempt}): ${fmt(run)}`);
        left = faults(run, turns);
        if (left.length === 0) break;
      }
      assert.deepEqual(left, [], label);
    }
    await page.close();
    assert.deepEqual(errors, []);
  });

  it("reaches every row by scrolling and by keyboard, selects across unbuilt rows and folds", async () => {
    const page = await pageOn(longBook);
    await rail(page).getByRole("button", { name: "写作", exact: true }).click();
    const title = (text) => panel(page).getByRole("button", { name: text, exact: true });
    await title("第1章").waitFor(WAIT);
    const list = page.locator(".catalogue-scroll");
    /** True when the row of `text` lies wholly inside the scrolled column. */
    const inView = (text) =>
      page.evaluate((text) => {
        const box = document.querySelector(".catalogue-scroll").getBoundingClientRect();
        const row = [...document.querySelectorAll(".catalogue-title")].find((b) => b.textContent === text)?.getBoundingClientRect();
        return !!row && row.top >= box.top && row.bottom <= box.bottom;
      }, text);

    // The last chapter at the bottom of the list opens, and the page opens it again next time, in view.
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await title(`第${CHAPTERS}章`).click();
    await page.waitForFunction((text) => document.querySelector('[aria-current="true"].catalogue-title')?.textContent === text, `第${CHAPTERS}章`, WAIT);
    await rail(page).getByRole("button", { name: "设置", exact: true }).click();
    await panel(page).waitFor({ state: "detached", ...WAIT });
    await rail(page).getByRole("button", { name: "写作", exact: true }).click();
    await page.waitForFunction((text) => document.querySelector('[aria-current="true"].catalogue-title')?.textContent === text, `第${CHAPTERS}章`, WAIT);
    assert.equal(await inView(`第${CHAPTERS}章`), true);

    // Tab walks the rows past those built at first; the focused one is scrolled into view.
    await list.evaluate((el) => (el.scrollTop = 0));
    await title("第1章").focus();
    for (let i = 0; i < 120; i++) await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => document.activeElement?.closest(".catalogue-row")?.dataset.chapterId ?? null);
    const focusedTitle = await page.evaluate(() => document.activeElement?.closest(".catalogue-row")?.querySelector(".catalogue-title")?.textContent);
    assert.ok(focused !== null, "the focus left the catalogue");
    assert.ok(Number(/\d+/.exec(focusedTitle)[0]) > 50, `focus on ${focusedTitle}`);
    assert.equal(await inView(focusedTitle), true);

    // End and Home leap to the last and the first title, built or not, and up and down step between them.
    await title(focusedTitle).focus();
    await page.keyboard.press("End");
    await page.waitForFunction((text) => document.activeElement?.textContent === text, `第${CHAPTERS}章`, WAIT);
    await page.keyboard.press("ArrowUp");
    await page.waitForFunction((text) => document.activeElement?.textContent === text, `第${CHAPTERS - 1}章`, WAIT);
    assert.equal(await inView(`第${CHAPTERS - 1}章`), true);
    await page.keyboard.press("Home");
    await page.waitForFunction(() => document.activeElement?.textContent === "第1章", null, WAIT);
    assert.equal(await inView("第1章"), true);

    // Shift extends a selection from a row long scrolled away; Ctrl+A takes every chapter.
    await list.evaluate((el) => (el.scrollTop = 0));
    await title("第2章").click();
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    // A title of the rows built for the middle of the list, once they are.
    const middle = await (
      await page.waitForFunction(
        () => {
          const titles = [...document.querySelectorAll(".catalogue-title")].map((b) => b.textContent);
          return titles.filter((t) => Number(/\d+/.exec(t)[0]) > 4_000)[10];
        },
        null,
        WAIT,
      )
    ).jsonValue();
    await title(middle).click({ modifiers: ["Shift"] });
    await panel(page)
      .getByText(`已选 ${Number(/\d+/.exec(middle)[0]) - 1} 章`)
      .waitFor(WAIT);
    await title(middle).press("Control+a");
    await panel(page).getByText(`已选 ${CHAPTERS} 章`).waitFor(WAIT);
    await title(middle).press("Escape");
    await panel(page)
      .locator(".catalogue-status")
      .waitFor({ state: "detached", ...WAIT });

    // Folding the first volume brings the second one's chapters up under it.
    await list.evaluate((el) => (el.scrollTop = 0));
    await panel(page).getByRole("button", { name: "折叠「第1卷」" }).click();
    await panel(page).getByText("（500 章）").waitFor(WAIT);
    assert.equal(await inView("第501章"), true);
    await panel(page).getByRole("button", { name: "展开「第1卷」" }).click();
    await title("第1章").waitFor(WAIT);
    await page.close();
    assert.deepEqual(errors, []);
  });

  for (const look of LOOKS) {
    it(`fills the column with rows while scrolled deep into the book (${look.name})`, async () => {
      const page = await pageOn(longBook);
      await useLook(page, look);
      await rail(page).getByRole("button", { name: "写作", exact: true }).click();
      await panel(page).getByRole("button", { name: "第1章", exact: true }).waitFor(WAIT);
      const list = page.locator(".catalogue-scroll");
      await list.evaluate((el) => (el.scrollTop = el.scrollHeight * 0.6));
      // Rows stand from the top of the column to its bottom: no blank band where rows were not built yet.
      const hits = await page.waitForFunction(
        () => {
          const el = document.querySelector(".catalogue-scroll");
          const box = el.getBoundingClientRect();
          const xs = box.left + 60;
          const hit = [0.05, 0.5, 0.95].map((f) => document.elementFromPoint(xs, box.top + box.height * f)?.closest(".catalogue-row, .catalogue-volume-head"));
          return hit.every(Boolean) && hit.map((row) => row.textContent);
        },
        null,
        WAIT,
      );
      const titles = await hits.jsonValue();
      const numbers = titles.map((text) => Number(/第(\d+)章/.exec(text)?.[1] ?? NaN)).filter((n) => !Number.isNaN(n));
      assert.ok(numbers.length >= 2 && numbers[0] > 5_000 && numbers[0] < 7_000, `rows at 60%: ${titles}`);
      assert.ok(
        numbers.every((n, i) => i === 0 || n > numbers[i - 1]),
        `rows out of order: ${titles}`,
      );
      await shoot(page, "catalogue-deep", look);
      await page.close();
      assert.deepEqual(errors, []);
    });
  }
});
