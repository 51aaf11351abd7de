// Typing through an input method in the real page: the letters being composed
// show in the editor but are neither counted nor saved, a save that falls due
// meanwhile waits, and the chosen text is counted and saved once the
// composition ends. The compositions are real ones, made through the
// browser's own input method interface.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { inputMethod, startWithBook, storedChapter, waitForStoredChapter, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const FIRST = "雾从海上来。";

describe("typing through an input method", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let ime;
  let bookPath;
  let chapterId;
  const errors = [];

  const editor = () => page.getByRole("textbox", { name: "章节正文" });
  const words = () => page.locator(".write-words").textContent();
  const saveState = () => page.locator(".write-save-state").textContent();
  const storedText = async () => (await storedChapter(host, bookPath, chapterId)).content;
  const shownText = () =>
    page.evaluate(() => [...(document.querySelector('[aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n"));
  const waitForStored = (text) =>
    waitForStoredChapter(
      () => storedChapter(host, bookPath, chapterId),
      (chapter) => chapter.content === text,
      `the chapter is saved as ${JSON.stringify(text)}`,
    );
  const compose = (...steps) => ime.compose(...steps);
  const choose = (text) => ime.choose(text);

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: {
        file: "雾港.dirad",
        title: "雾港",
        chapters: [
          { title: "第一章", content: FIRST },
          { title: "第二章", content: "天亮" },
        ],
      },
      errors,
    }));
    chapterId = chapters[0].id;
    await editor().waitFor(WAIT);
    ime = await inputMethod(page);
  });

  after(() => app?.stop());

  let expected = FIRST;

  for (const look of LOOKS) {
    it(`counts and saves only the chosen text, ${look.name}`, async () => {
      await useLook(page, look);
      await editor().click();
      await page.keyboard.press("Control+End");
      await waitForStored(expected);

      // Plain typing first, then a composition begins before its save falls due.
      const countsBefore = await words();
      await page.keyboard.type("船");
      const typed = expected + "船";
      // The count follows typing once it rests.
      await page.waitForFunction((before) => document.querySelector(".write-words").textContent !== before, countsBefore, WAIT);
      const countsTyped = await words();
      await compose("c", "ch", "chu", "chuan");
      await page.waitForFunction((t) => document.querySelector('[aria-label="章节正文"]').textContent.endsWith(t), "船chuan", WAIT);
      // Longer than the quiet time and the longest wait of a save: the save of "船" waits for the end.
      await page.waitForTimeout(2600);
      assert.equal(await storedText(), expected, "nothing is saved while composing");
      assert.equal(await words(), countsTyped, "the letters being composed are not counted");
      assert.equal(await saveState(), "正在输入…");
      await shoot(page, "ime-composing", look);

      await choose("靠岸");
      expected = typed + "靠岸";
      await waitForStored(expected);
      assert.equal(await shownText(), expected);
      await page.getByText("已保存", { exact: true }).waitFor(WAIT);
      // The count follows once typing rests.
      const counted = `本章 ${[...expected].length} 字`;
      await page.waitForFunction((c) => document.querySelector(".write-words")?.textContent.startsWith(c), counted, WAIT).catch(() => {});
      const figures = await words();
      assert.match(figures, new RegExp(`^${counted}`));
      const stats = await host.invoke("main", "word_stats", {
        bookPath,
        activeDraftId: 1,
      });
      assert.equal(stats.ok, true, JSON.stringify(stats));
      assert.ok(figures.endsWith(`今天写了 ${stats.value.todayWords} 字`), figures);
      await shoot(page, "ime-chosen", look);
    });
  }

  it("drops a composition that is cancelled, saving nothing of it", async () => {
    await editor().click();
    await page.keyboard.press("Control+End");
    const countsBefore = await words();
    await compose("x", "xi");
    await page.waitForFunction(() => document.querySelector('[aria-label="章节正文"]').textContent.endsWith("xi"), null, WAIT);
    // An empty composition ends it with nothing chosen.
    await compose("");
    await choose("");
    await page.waitForTimeout(2600);
    assert.equal(await shownText(), expected);
    assert.equal(await storedText(), expected);
    assert.equal(await words(), countsBefore);
    assert.deepEqual(errors, []);
  });
});
