// The reading rows of a long weave in the real browser: 75 rows of 200
// chapters holding 6,000 tellings. As the rows scroll, those in view are
// laid out in their places with all their tellings, only a few rows are in
// the page at a time, and a telling far down is selected by a click.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp, WAIT } from "./app.mjs";
import { bigWeave, harness } from "./bench/weave_drag.mjs";

const ROW_H = 78;
const ROW_CHAPTERS = 200;

/** The tellings of each row of 200 chapters, counted from the weave's parts. */
function tellingsPerRow(state) {
  const counts = new Map();
  let offset = 0;
  for (const part of state.parts) {
    for (const t of part.occurrences) {
      const row = Math.floor((offset + t.from) / ROW_CHAPTERS);
      counts.set(row, (counts.get(row) ?? 0) + 1);
    }
    offset += part.chapters;
  }
  return counts;
}

/** In the frame: each written row with its rail's label, where its rail is laid out in the content, and its tellings. */
function writtenRows() {
  const scroller = document.querySelector("[data-rd-scroller]");
  const content = scroller
    .querySelector("[data-rd-content]")
    .getBoundingClientRect();
  return {
    top: scroller.scrollTop,
    height: scroller.clientHeight,
    rows: [...scroller.querySelectorAll("[data-rd-row]")].map((row) => {
      const rail = row.querySelector(".rd-rail").getBoundingClientRect();
      return {
        r: Number(row.dataset.rdRow),
        label: row.querySelector(".rd-rail strong").textContent,
        railTop: rail.top - content.top,
        tellings: row.querySelectorAll("[data-occ]").length,
      };
    }),
  };
}

describe(
  "the weave's reading rows on a long weave",
  { timeout: 180_000 },
  () => {
    let app;
    before(async () => {
      app = await startApp();
    });
    after(() => app?.stop());

    it("lays out the rows in view as they scroll, keeps few rows in the page, and selects a telling far down", async () => {
      const page = await app.browser.newPage({
        viewport: { width: 1400, height: 900 },
      });
      const errors = [];
      page.on("pageerror", (error) => errors.push(String(error)));
      const { state } = bigWeave(2000);
      const perRow = tellingsPerRow(state);
      const url = new URL("/weave-rows", app.host.url).href;
      await page.route(url, (route) =>
        route.fulfill({
          status: 200,
          contentType: "text/html; charset=utf-8",
          body: harness(state),
        }),
      );
      await page.goto(url);
      const frame = page.frameLocator("#f");
      await frame.locator("#weave-reading [data-rd-row]").first().waitFor(WAIT);
      const inFrame = page.frame({ url: /story-weave/ });
      const scroller = frame.locator("[data-rd-scroller]");
      const end = await scroller.evaluate(
        (el) => el.scrollHeight - el.clientHeight,
      );
      assert.equal(
        await scroller.evaluate((el) => el.scrollHeight),
        75 * ROW_H,
      );
      for (const top of [0, 700, 2345, 4100, end, 1500]) {
        await scroller.evaluate((el, to) => (el.scrollTop = to), top);
        // The rows under the view are those the scroll position names; wait until each is written.
        const shown = await inFrame.waitForFunction(
          ([rowH, at]) => {
            const s = document.querySelector("[data-rd-scroller]");
            if (Math.abs(s.scrollTop - at) > 1) return null;
            const want = [];
            for (
              let r = Math.floor(s.scrollTop / rowH);
              r * rowH < s.scrollTop + s.clientHeight;
              r++
            )
              want.push(r);
            const have = new Set(
              [...s.querySelectorAll("[data-rd-row]")].map((row) =>
                Number(row.dataset.rdRow),
              ),
            );
            return want.every((r) => have.has(r)) ? want : null;
          },
          [ROW_H, top],
          WAIT,
        );
        const want = await shown.jsonValue();
        const seen = await inFrame.evaluate(writtenRows);
        const byRow = new Map(seen.rows.map((row) => [row.r, row]));
        for (const r of want) {
          const row = byRow.get(r);
          assert.equal(
            row.label,
            `第${r * ROW_CHAPTERS + 1}–${(r + 1) * ROW_CHAPTERS}章`,
            `row ${r} at ${top}`,
          );
          assert.equal(row.railTop, r * ROW_H, `row ${r} stands in its place`);
          assert.equal(
            row.tellings,
            perRow.get(r) ?? 0,
            `row ${r} holds all its tellings`,
          );
        }
        // No other row is laid out in view; the rows kept beside it are few.
        const inView = seen.rows.filter(
          (row) =>
            row.railTop + ROW_H > seen.top &&
            row.railTop < seen.top + seen.height,
        );
        assert.deepEqual(
          inView.map((row) => row.r),
          want,
        );
        assert.ok(
          seen.rows.length <= Math.ceil((2.5 * seen.height) / ROW_H) + 1,
          `${seen.rows.length} rows written at ${top}`,
        );
      }
      // A telling far down the book, written by the scroll, is selected by a click and opens its inspector.
      // Part 24's 61st telling: chapter 7,051, in row 35.
      await scroller.evaluate((el) => (el.scrollTop = 35 * 78 - 100));
      const card = frame.locator('[data-rd-row="35"] [data-occ="occ-23-60"]');
      await card.click();
      await frame.locator('[data-occ="occ-23-60"].is-selected').waitFor(WAIT);
      await frame.locator("#weave-inspector:not([hidden])").waitFor(WAIT);
      assert.deepEqual(errors, []);
      await page.close();
    });
  },
);
