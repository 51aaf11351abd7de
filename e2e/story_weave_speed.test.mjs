// The story weave on books of 1,000 and 10,000 chapters, whose weave tells
// one event at the start of each part of a thousand chapters (saved through
// story_weave_save), in the real browser against the real host: opening the 故事脉络 tab, a redraw of the reading
// zone (switching to plot segments and back), adding a story line, an event
// on its lane, and telling the event by dragging it into the reading zone.
// Each step's time and the longest task of the page and its frame meanwhile
// are printed beside the same step on a book of thirty chapters (the floor).
// Figures only: no step fails on its time.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, invokeOk, startApp, steadyBox, WAIT } from "./app.mjs";
import { figure } from "./bench/bench.mjs";
import { importBigBook } from "./bigbook.mjs";
import { weaveOf } from "./weave_steps.mjs";
import { dragTo } from "./world_steps.mjs";

const SIZES = [30, 1_000, 10_000];
const DAY = 1440;
const TRACKS = 6;

/** A weave of `chapters` chapters: parts of up to 1,000, each telling one event at its start. */
function weaveFor(chapters) {
  const tracks = Array.from({ length: TRACKS }, (_, k) => ({ id: `t${k}`, title: `线${k + 1}`, color: k, hidden: false }));
  const facts = [];
  const parts = [];
  for (let start = 0, p = 0; start < chapters; start += 1000, p += 1) {
    const size = Math.min(1000, chapters - start);
    const n = facts.length;
    facts.push({ id: `e${n}`, title: `事${n}`, track: `t${n % TRACKS}`, start: n * DAY, end: (n + 1) * DAY, startClock: false, endClock: false, note: "", beats: [] });
    const occurrences = [{ id: `o${n}`, factId: `e${n}`, unitId: null, from: 0, span: 1, note: "", beats: [] }];
    parts.push({ id: `p${p}`, title: `第${p + 1}篇`, chapters: size, units: [], occurrences });
  }
  return { version: 1, tracks, facts, parts };
}

/** Starts watching the page's and the frame's long tasks. */
async function watchLongTasks(targets) {
  for (const target of targets) {
    await target.evaluate(() => {
      window.e2eLongest = 0;
      window.e2eObserver?.disconnect();
      window.e2eObserver = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.e2eLongest = Math.max(window.e2eLongest, entry.duration);
      });
      window.e2eObserver.observe({ type: "longtask" });
    });
  }
}
const longestTask = async (targets) => Math.max(...(await Promise.all(targets.map((t) => t.evaluate(() => window.e2eLongest ?? 0)))));

describe("the story weave on long books", { timeout: 900_000 }, () => {
  let app;
  const errors = [];
  const figures = {};

  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  /** Opens the book on a fresh page and times each step of the weave there. */
  async function measure(chapters) {
    const { host } = app;
    const bookPath = await importBigBook(host, { file: `脉络${chapters}.dirad`, title: `脉络${chapters}`, chapters, perVolume: 500 });
    const stored = () => invokeOk(host, bookPath, "story_weave_read");
    const saved = await invokeOk(host, bookPath, "story_weave_save", { expectedRevision: 0, document: weaveFor(chapters) });
    assert.equal(saved.status, "saved");
    const page = await app.openPage({ errors, ready: "书籍工作区" });
    // Tall enough for the reading zone and every lane at once: a drop near an
    // edge would scroll the page under the pointer.
    await page.setViewportSize({ width: 1400, height: 1400 });
    const weave = weaveOf(page);
    const frame = weave.frame();
    const out = {};
    const timed = async (name, step) => {
      const targets = [page];
      const inner = page.frame({ url: /story-weave/ });
      if (inner) targets.push(inner);
      await watchLongTasks(targets);
      const start = performance.now();
      const note = await step();
      // The next frame of the weave's page: what the step drew has been painted.
      await (page.frame({ url: /story-weave/ }) ?? page).evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      out[name] = { took: performance.now() - start, longest: await longestTask(targets), note };
    };

    await timed("open", async () => {
      await weave.open();
      await frame.getByRole("button", { name: "＋ 故事线" }).waitFor(WAIT);
    });
    await timed("redraw", async () => {
      await frame.locator('[data-rd="mode-units"]').click();
      await frame.locator('[data-rd="mode-units"][aria-pressed="true"]').waitFor(WAIT);
      await frame.locator('[data-rd="mode-chapters"]').click();
      await frame.locator('[data-rd="mode-chapters"][aria-pressed="true"]').waitFor(WAIT);
    });
    const lines = (await stored()).document.tracks.length;
    await timed("story line", async () => {
      await weave.addLine("量线");
      await eventually(stored, (s) => s.document.tracks.length === lines + 1, "the story line saved", (s) => `revision ${s.revision}`);
    });
    await timed("event", async () => {
      const lane = frame.getByRole("button", { name: "在量线新建事件" });
      const box = await lane.boundingBox();
      await lane.dblclick({ position: { x: box.width / 3, y: box.height / 2 } });
      await weave.typeInto("事件标题", "长夜");
      await eventually(stored, (s) => s.document.facts.some((f) => f.title === "长夜"), "the event saved", (s) => `revision ${s.revision}`);
    });
    await weave.saveLabel().getByText("已保存").waitFor(WAIT);
    const event = (await stored()).document.facts.find((f) => f.title === "长夜");
    await frame.locator(".weave-title").click();
    await page.keyboard.press("Escape");
    const bar = frame.locator(`.sw-bar[data-fact="${event.id}"]`);
    const before = await stored();
    await timed("telling", async () => {
      // Onto a part in what shows of the reading zone above the bar, below its
      // row's ruler (a drop on the ruler tells nothing), clear of the edges that
      // scroll, early in the part so that the telling fits.
      await bar.scrollIntoViewIfNeeded();
      // A long lane fills in over later tasks and the scroll redraws it: measured once they hold still.
      const reading = await steadyBox(frame.locator("#weave-reading"));
      const top = Math.max(reading.y, 0) + 30;
      const bottom = Math.min(reading.y + reading.height, (await steadyBox(bar)).y) - 30;
      const boxes = await frame.locator("#weave-reading .rd-part").evaluateAll((els) =>
        els.map((el) => {
          const r = el.getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height };
        }),
      );
      const offset = await frame.locator("#weave-reading").evaluate((el) => el.getBoundingClientRect().y);
      const part = boxes.map((b) => ({ ...b, y: b.y - offset + reading.y })).find((b) => b.y >= top && b.y + b.height <= bottom && b.width > 60);
      assert.ok(part, "a part of the reading zone shows above the bar");
      await dragTo(page, bar, { x: reading.x + (part.x - (await frame.locator("#weave-reading").evaluate((el) => el.getBoundingClientRect().x))) + 20, y: part.y + part.height * 0.6 });

      const told = await eventually(
        stored,
        (s) => s.revision > before.revision,
        "the drop's outcome saved",
        (s) => `revision ${s.revision}`,
      ).catch(() => null);
      const telling = told?.document.parts.flatMap((p) => p.occurrences).find((o) => o.factId === event.id);
      // Printed, not failed: the figures show what the drop did.
      if (!telling) return "the drop told nothing";
      await frame.locator(`#weave-reading [data-occ="${telling.id}"]`).waitFor(WAIT);
    });
    await weave.saveLabel().getByText("已保存").waitFor(WAIT);
    await page.close();
    return out;
  }

  for (const chapters of SIZES) {
    it(`opens, redraws and takes a story line, an event and its telling on a book of ${chapters} chapters`, async (t) => {
      figures[chapters] = await measure(chapters);
      const floor = figures[SIZES[0]];
      for (const [step, { took, longest, note }] of Object.entries(figures[chapters])) {
        t.diagnostic(figure(`story weave, ${chapters} chapters, ${step}`, took, floor[step].took) + (note ? ` (${note})` : ""));
        t.diagnostic(figure(`story weave, ${chapters} chapters, ${step}, longest task`, longest, floor[step].longest || 1));
      }
      assert.deepEqual(errors, []);
    });
  }
});
