// A stage edit in the band is a step of the editor's undo history: the
// band's "撤销" writes the structure the book held before the edit back.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startWithBook, storedChapter, WAIT, waitForStoredChapter } from "./app.mjs";

// Offsets count UTF-16 units: 𠀀 and 😀 take two each.
const TEXT = "甲𠀀乙\n😀丙丁。";
const STAGES = [
  { title: "起", startOffset: 0, endOffset: 5 },
  { title: "承", startOffset: 5, endOffset: TEXT.length },
];

describe("undo of a stage edit", { timeout: 120_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapterId;
  const errors = [];

  const stored = () => storedChapter(host, bookPath, chapterId);
  const waitForStored = (check, what) => waitForStoredChapter(stored, check, what);
  const titles = () => page.evaluate(() => [...document.querySelectorAll(".stage-title")].map((e) => e.textContent));
  const waitForTitles = (want) =>
    page.waitForFunction((w) => JSON.stringify([...document.querySelectorAll(".stage-title")].map((e) => e.textContent)) === w, JSON.stringify(want), WAIT);
  const menuEntry = (name) => page.getByRole("menuitem", { name, exact: true });

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({
      book: { file: "潮声.dirad", title: "潮声", content: TEXT },
      errors,
      prepare: async ({ host, bookPath, chapters }) => {
        chapterId = chapters[0].id;
        const saved = await host.invoke("main", "save_chapter_stages", { bookPath, activeDraftId: 1, chapterId, content: TEXT, stages: STAGES });
        assert.equal(saved.ok, true, JSON.stringify(saved));
      },
    }));
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
  });

  after(() => app?.stop());

  it("renames a stage and takes the rename back with the band's undo", async () => {
    await waitForTitles(["起", "承"]);
    const before = await stored();
    await page.locator('[data-stage-index="1"]').click({ button: "right" });
    await menuEntry("重命名结构").click();
    const field = page.getByLabel("结构名称", { exact: true });
    await field.fill("转");
    await field.press("Enter");
    const renamed = await waitForStored((c) => c.stages?.[1]?.title === "转", "the rename never reached the book");
    assert.equal(renamed.stagesRevision, before.stagesRevision + 1);
    await waitForTitles(["起", "转"]);

    await page.locator('[data-stage-index="1"]').click({ button: "right" });
    await menuEntry("撤销").click();
    const restored = await waitForStored((c) => c.stages?.[1]?.title === "承", "the undo never reached the book");
    assert.deepEqual(
      restored.stages.map((s) => [s.title, s.startOffset, s.endOffset]),
      STAGES.map((s) => [s.title, s.startOffset, s.endOffset]),
    );
    assert.equal(restored.stagesManual, true);
    assert.equal(restored.stagesRevision, renamed.stagesRevision + 1);
    await waitForTitles(["起", "承"]);
    assert.deepEqual(await titles(), ["起", "承"]);
    assert.deepEqual(errors, []);
  });
});
