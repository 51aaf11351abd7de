// The catalogue of a ten-thousand-chapter book: only the rows in view are
// built, every row is reached by scrolling and by keyboard, and the column
// stays filled deep into the book. The time bounds catch only a page that
// walks the whole book; e2e/bench/catalogue.mjs measures the figures.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp, WAIT } from "./app.mjs";
import { CHAPTERS, fmt, frameTimes, importBooks, pageOn, SCROLLS, summary, timeToFirstTitle, writePageOf } from "./bench/catalogue.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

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
    ({ shortBook, longBook } = await importBooks(host));
  });

  after(() => app?.stop());

  it("builds only the rows in view and draws the first title without stalling", async (t) => {
    const runs = {};
    for (const [name, book] of [
      ["short", shortBook],
      ["long", longBook],
    ]) {
      const page = await pageOn(app, book, errors);
      runs[name] = await timeToFirstTitle(page);
      await page.close();
    }
    t.diagnostic(`10 chapters: ${runs.short.ms.toFixed(0)} ms to the first title, ${runs.short.rows} rows, ${runs.short.nodes} nodes`);
    t.diagnostic(`${CHAPTERS} chapters: ${runs.long.ms.toFixed(0)} ms to the first title, ${runs.long.rows} rows, ${runs.long.nodes} nodes`);
    assert.equal(runs.short.rows, 10);
    // Only what a tall window shows, with a little to spare.
    assert.ok(runs.long.rows < 120, `${runs.long.rows} rows in the page`);
    // Seconds mean the page walked the whole book; the figure itself is the benchmark's.
    assert.ok(runs.long.ms < 5_000, `${runs.long.ms} ms to the first title`);
    assert.deepEqual(errors, []);
  });

  it("scrolls slowly and in leaps with no stalled task and no rows piling up", async (t) => {
    const page = await writePageOf(app, longBook, errors);
    for (const [label, step] of SCROLLS) {
      const run = summary(await frameTimes(page, step, 90));
      t.diagnostic(`${label}: ${fmt(run)}`);
      assert.ok(run.longest < 1_000, `${label}: a task of ${run.longest} ms`);
      const rows = await page.evaluate(() => document.querySelectorAll(".catalogue-row").length);
      assert.ok(rows < 120, `${label}: ${rows} rows in the page`);
    }
    await page.close();
    assert.deepEqual(errors, []);
  });

  it("reaches every row by scrolling and by keyboard, selects across unbuilt rows and folds", async () => {
    const page = await pageOn(app, longBook, errors);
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
    // Once it is open: a chapter that opens keeps its row in sight, and would pull the list back.
    await page.waitForFunction(() => document.querySelector('[aria-current="true"].catalogue-title')?.textContent === "第2章", null, WAIT);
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
      const page = await pageOn(app, longBook, errors);
      await useLook(page, look);
      await rail(page).getByRole("button", { name: "写作", exact: true }).click();
      await panel(page).getByRole("button", { name: "第1章", exact: true }).waitFor(WAIT);
      // The chapter the page reopens brings its row into sight when it arrives: scroll after that.
      await page.locator('[aria-current="true"].catalogue-title').waitFor(WAIT);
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
