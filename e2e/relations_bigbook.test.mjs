// The pair view of a ten-thousand-chapter book in the real page: three
// keyframes spread over the book and a planned turn beyond it; the pair
// opened, the chart zoomed with the wheel and the plan located again, each
// timed, with the longest main-thread task while it runs.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, invokeOk, startApp, timedOnPage, WAIT } from "./app.mjs";
import { importBigBook } from "./bigbook.mjs";
import { locatePlan } from "./relations_steps.mjs";

describe(
  "the pair view of a ten-thousand-chapter book",
  { timeout: 300_000 },
  () => {
    const CHAPTERS = 10_000;
    let app;
    let page;
    let bookPath;
    const errors = [];
    const invoke = (cmd, args) => invokeOk(app.host, bookPath, cmd, args);
    const chart = () => page.getByRole("img", { name: "关系变化" });
    const range = async () => [
      Number(await chart().getAttribute("data-from")),
      Number(await chart().getAttribute("data-to")),
    ];

    const timed = (step) => timedOnPage(page, step);

    before(async () => {
      app = await startApp();
      bookPath = await importBigBook(app.host, { chapters: CHAPTERS });
      const ids = (await invoke("list_volumes"))
        .flatMap((v) => v.chapters)
        .map((c) => c.id);
      const lin = {
        name: "林远",
        entityId: (
          await invoke("create_entity", { kind: "person", name: "林远" })
        ).id,
      };
      const su = {
        name: "苏晚",
        entityId: (
          await invoke("create_entity", { kind: "person", name: "苏晚" })
        ).id,
      };
      for (const [n, label] of [
        [100, "师父"],
        [5000, "仇人"],
        [9000, "朋友"],
      ])
        await invoke("relations_edit_save", {
          actors: [lin, su],
          chapterId: ids[n - 1],
          label,
        });
      const pair = (await invoke("relations_read", { wholeBook: true }))
        .pairs[0];
      await invoke("relations_plan_save", {
        pairKey: pair.key,
        draft: { targetOrdinal: 11_000, label: "和解", affinity: "friendly" },
      });
      page = await app.openPage({
        errors,
        ready: "书籍工作区",
        section: "角色关系",
      });
    });

    after(() => app?.stop());

    it("opens the pair, zooms and locates the plan without holding the page up", async (t) => {
      const open = await timed(async () => {
        await page.getByRole("button", { name: "双人图" }).click();
        await page.getByRole("heading", { name: "林远 与 苏晚" }).waitFor(WAIT);
        await page
          .getByTestId("relpair-course")
          .first()
          .waitFor({ ...WAIT, state: "attached" });
      });
      const [, whole] = await range();
      assert.ok(whole >= 11_000, `the axis reaches the plan: ${whole}`);
      const box = await chart().boundingBox();
      // Chapter 2000 or so: a fifth of the way along the plotted width.
      await page.mouse.move(
        box.x + (box.width * (64 + 776 * 0.15)) / 860,
        box.y + box.height / 2,
      );
      const zoom = await timed(async () => {
        for (let i = 0; i < 8; i++) await page.mouse.wheel(0, -200);
        await eventually(range, ([, to]) => to < 6000, "the wheel zoomed in");
      });
      const locate = await timed(async () => {
        await locatePlan(page);
        await page
          .locator('.relpair-point.is-marked[data-ordinal="11000"]')
          .waitFor(WAIT);
      });
      const [from, to] = await range();
      assert.ok(
        from <= 11_000 && 11_000 <= to,
        `the plan in view: ${from}–${to}`,
      );
      for (const [name, m] of Object.entries({ open, zoom, locate }))
        t.diagnostic(
          `${name}: ${m.took.toFixed(0)} ms, longest task ${m.longest.toFixed(0)} ms`,
        );
      // Only gross stalls fail here; the figures are read from the diagnostics.
      for (const [name, m] of Object.entries({ open, zoom, locate }))
        assert.ok(m.longest < 1000, `${name}: a task of ${m.longest} ms`);
      assert.deepEqual(errors, []);
    });
  },
);
