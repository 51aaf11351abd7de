// The stage band and the mood band in the real page: they show the stored
// analysis of a chapter beside the rows its stages start on, follow the
// author's typing (through an input method) without a reload, and the
// author's own stage edits survive a save, a restart of the program and an
// edit that moves a paragraph. The analysis row is written into the book
// file itself, as an analysis run would leave it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { inputMethod, startWithBook, storedChapter, WAIT, waitForStoredChapter } from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const PARAS = [
  "潮水退去的时候，码头上只剩下几只木船，船身上的青苔在晨光里发亮。",
  "阿远坐在石阶上，把父亲留下的那只铜罗盘翻来覆去地看，指针始终不肯停。",
  "第三天夜里，灯塔忽然亮了。那座灯塔已经荒废了十几年，没有人知道是谁点的灯。",
  "他决定划船过去看看。",
  "雾很浓，桨声在水面上显得格外空。",
  "灯塔的门虚掩着。",
];
const TEXT = PARAS.join("\n");
// A chapter longer than the window, for the band to scroll with the editor.
const LONG = Array.from({ length: 60 }, (_, i) => `第${i + 1}段：风从海上来，吹过灯塔。`);
const LONG_TEXT = LONG.join("\n");
const startOf = (paras, k) => paras.slice(0, k).reduce((n, p) => n + p.length + 1, 0);
const STAGES = [
  // Spans run over whole paragraphs, line feed included, as the analysis gives them.
  { title: "起", startOffset: 0, endOffset: startOf(PARAS, 2), moods: [{ startOffset: 0, endOffset: startOf(PARAS, 1), mood: "tension", intensity: 3 }] },
  {
    title: "承",
    startOffset: startOf(PARAS, 2),
    endOffset: startOf(PARAS, 4),
    moods: [{ startOffset: startOf(PARAS, 2), endOffset: startOf(PARAS, 4), mood: "curiosity", intensity: 4 }],
  },
  { title: "合", startOffset: startOf(PARAS, 4), endOffset: TEXT.length },
];

describe("stage band and mood band", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let ime;
  let bookPath;
  let chapterId;
  let longId;
  const errors = [];

  const editor = () => page.getByRole("textbox", { name: "章节正文" });
  const stored = () => storedChapter(host, bookPath, chapterId);
  const waitForStored = (check, what) => waitForStoredChapter(stored, check, what);
  const titles = (s) => s.map((x) => x.title);
  /** The band as shown: each stage's title and range, and how far its block sits from its first paragraph's top. */
  const band = () =>
    page.evaluate(() => {
      const paras = [...document.querySelectorAll(".chapter-editor-text > p")];
      const starts = [];
      let at = 0;
      for (const p of paras) {
        starts.push(at);
        at += p.textContent.length + 1;
      }
      return [...document.querySelectorAll(".stage-block")].map((block) => {
        const title = block.querySelector(".stage-title")?.textContent ?? "";
        const [start, end] = block.dataset.range.split("–").map(Number);
        const k = starts.indexOf(start);
        const off = k < 0 ? null : Math.abs(block.getBoundingClientRect().top - paras[k].getBoundingClientRect().top);
        return { title, start, end, off };
      });
    });
  /** Waits until the band shows `want` titles, each block level with the paragraph its stage starts on. */
  const waitForBand = async (want, starts) => {
    const shown = page.waitForFunction(
      ([w, s]) => {
        const paras = [...document.querySelectorAll(".chapter-editor-text > p")];
        const blocks = [...document.querySelectorAll(".stage-block")];
        if (blocks.length !== w.length) return false;
        let at = 0;
        const paraStarts = paras.map((p) => {
          const here = at;
          at += p.textContent.length + 1;
          return here;
        });
        return blocks.every((b, i) => {
          const [start] = b.dataset.range.split("–").map(Number);
          const k = paraStarts.indexOf(start);
          return (
            (b.querySelector(".stage-title")?.textContent ?? "") === w[i] &&
            (s === null || start === s[i]) &&
            k >= 0 &&
            Math.abs(b.getBoundingClientRect().top - paras[k].getBoundingClientRect().top) < 1.5
          );
        });
      },
      [want, starts],
      WAIT,
    );
    await shown.catch(async (error) => assert.fail(`${error.message}; the band shows ${JSON.stringify(await band())}`));
  };
  const compose = (...steps) => ime.compose(...steps);
  /**
   * The caret at the end (or start) of paragraph k: End alone would stop at
   * the end of a wrapped row. The editor takes a selection it did not make at
   * the next selection change, so the caret is given a frame to settle.
   */
  const caretAtEndOf = async (k, atStart = false) => {
    await page.locator(".chapter-editor-text > p").nth(k).click();
    await page.evaluate(
      ([i, start]) => {
        const range = document.createRange();
        range.selectNodeContents(document.querySelectorAll(".chapter-editor-text > p")[i]);
        range.collapse(start);
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
      },
      [k, atStart],
    );
  };
  const openWritePage = async () => {
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await editor().waitFor(WAIT);
    ime = await inputMethod(page);
  };

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters } = await startWithBook({
      book: {
        file: "灯塔.dirad",
        title: "灯塔",
        chapters: [
          { title: "第一章", content: TEXT },
          { title: "第二章", content: LONG_TEXT },
        ],
      },
      section: null,
    }));
    chapterId = chapters[0].id;
    longId = chapters[1].id;
    // What an analysis run stores: the stages on the text it read, not the author's.
    sql(bookPath, "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version, analysis_source) VALUES (?, ?, ?, 0, 1, ?)", [
      chapterId,
      TEXT,
      JSON.stringify(STAGES),
      TEXT,
    ]);
    const longStages = [0, 20, 40].map((k, i) => ({
      title: `第${i + 1}幕`,
      startOffset: startOf(LONG, k),
      endOffset: i < 2 ? startOf(LONG, k + 20) : LONG_TEXT.length,
    }));
    sql(bookPath, "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version, analysis_source) VALUES (?, ?, ?, 0, 1, ?)", [
      longId,
      LONG_TEXT,
      JSON.stringify(longStages),
      LONG_TEXT,
    ]);
    await openWritePage();
  });

  after(() => app?.stop());

  it("shows the stored stages and reader moods beside their rows", async () => {
    await waitForBand(["起", "承", "合"], [0, STAGES[1].startOffset, STAGES[2].startOffset]);
    const bandBox = page.getByRole("region", { name: "章节结构与读者心理" });
    await bandBox.getByText("结构与心理", { exact: true }).waitFor(WAIT);
    await page.getByRole("button", { name: "读者心理：紧张 · 3级" }).waitFor(WAIT);
    await page.getByRole("button", { name: "读者心理：好奇 · 4级" }).waitFor(WAIT);
    // Unmarked: the rest of 起 after its first paragraph, and all of 合.
    assert.equal(await page.getByRole("button", { name: "未标注的读者心理区域" }).count(), 2);
    assert.equal(await page.getByRole("separator", { name: "移动结构分界：起 / 承" }).count(), 1);
    const curious = await page.getByRole("button", { name: "读者心理：好奇 · 4级" }).boundingBox();
    const third = await page.locator(".chapter-editor-text > p").nth(2).boundingBox();
    assert.ok(Math.abs(curious.y - third.y) < 1.5, `the mood cell starts at its paragraph: ${curious.y} vs ${third.y}`);
    for (const look of LOOKS) {
      await useLook(page, look);
      await waitForBand(["起", "承", "合"], [0, STAGES[1].startOffset, STAGES[2].startOffset]);
      await shoot(page, "chapter-structure", look);
    }
    await useLook(page, LOOKS[0]);
    assert.deepEqual(errors, []);
  });

  it("follows typing through an input method without a reload", async () => {
    const typed = "海水一遍遍拍打着岸边的礁石，像是在数着什么，又像是在等待什么人归来，直到天色完全暗下去。";
    await caretAtEndOf(0);
    await compose("h", "ha", "hai");
    await ime.choose(typed);
    const shift = typed.length;
    // The block of 承 keeps to its paragraph while the first one grows by rows.
    await waitForBand(["起", "承", "合"], [0, STAGES[1].startOffset + shift, STAGES[2].startOffset + shift]);
    const saved = await waitForStored((c) => c.content === PARAS[0] + typed + TEXT.slice(PARAS[0].length), "the typed text was never saved");
    assert.deepEqual(titles(saved.stages), ["起", "承", "合"]);
    assert.equal(saved.stages[1].startOffset, STAGES[1].startOffset + shift);
    assert.equal(saved.stagesManual, false);
    assert.deepEqual(errors, []);
  });

  it("keeps the author's stage edit through a save, a moved paragraph and a restart", async () => {
    const block = page.locator('.stage-block[data-stage-index="1"]');
    await block.click({ button: "right" });
    await page.getByRole("menuitem", { name: "重命名结构", exact: true }).click();
    const field = page.getByRole("dialog", { name: "编辑章节结构" }).getByLabel("结构名称", { exact: true });
    await field.fill("转折");
    await field.press("Enter");
    const renamed = await waitForStored((c) => c.stages?.[1]?.title === "转折", "the rename never reached the book");
    assert.equal(renamed.stagesManual, true);

    // A save of typed text carries the author's structure along.
    await caretAtEndOf(5);
    await compose("l", "le");
    await ime.choose("了");
    const afterSave = await waitForStored((c) => c.content.endsWith("虚掩着。了"), "the typed text was never saved");
    assert.deepEqual(titles(afterSave.stages), ["起", "转折", "合"]);
    assert.equal(afterSave.stagesManual, true);

    // The last paragraph moves in front of the one before it: cut, then pasted there.
    const before = afterSave.content.split("\n");
    await caretAtEndOf(5);
    await page.keyboard.press("Shift+Home");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await caretAtEndOf(4, true);
    await editor().evaluate((el, text) => {
      const data = new DataTransfer();
      data.setData("text/plain", text);
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, before[5]);
    await page.keyboard.press("Enter");
    const moved = [...before.slice(0, 4), before[5], before[4]];
    const afterMove = await waitForStored((c) => c.content === moved.join("\n"), "the moved paragraph was never saved");
    assert.deepEqual(titles(afterMove.stages), ["起", "转折", "合"]);
    assert.equal(afterMove.stagesManual, true);
    // The pasted paragraph sits at the boundary of 合; whichever side takes it, 合 starts at a paragraph.
    assert.ok([startOf(moved, 4), startOf(moved, 5)].includes(afterMove.stages[2].startOffset), JSON.stringify(afterMove.stages));
    assert.equal(afterMove.stages[2].endOffset, moved.join("\n").length);
    // The band carries its stages onto the typed text by its own rule, for display only: level with paragraphs.
    await waitForBand(["起", "转折", "合"], null);

    await page.close();
    host = await app.restartHost();
    const opened = await host.invoke("main", "open_book", { path: bookPath });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    await openWritePage();
    const again = await stored();
    assert.deepEqual(again.stages, afterMove.stages);
    assert.equal(again.stagesManual, true);
    // The page carries the stored stages from their own text (the anchor) onto the editor text.
    await waitForBand(["起", "转折", "合"], null);
    await page.getByRole("button", { name: "读者心理：好奇 · 4级" }).waitFor(WAIT);
    const shown = await band();
    assert.ok(
      shown.every((b) => b.off !== null && b.off < 1.5),
      JSON.stringify(shown),
    );
    assert.deepEqual(errors, []);
  });

  it("scrolls with the editor through a chapter longer than the window", async () => {
    await page
      .getByRole("button", { name: /第二章/ })
      .first()
      .click();
    await page.locator(".chapter-editor-text > p").nth(59).waitFor(WAIT);
    await waitForBand(["第1幕", "第2幕", "第3幕"], [0, startOf(LONG, 20), startOf(LONG, 40)]);
    await page.locator(".chapter-editor").evaluate((el) => el.scrollTo({ top: el.scrollHeight / 2 }));
    await waitForBand(["第1幕", "第2幕", "第3幕"], [0, startOf(LONG, 20), startOf(LONG, 40)]);
    const second = await page.locator('.stage-block[data-stage-index="1"]').boundingBox();
    const box = await page.locator(".chapter-editor").boundingBox();
    assert.ok(second.y > box.y - second.height && second.y < box.y + box.height, "the scrolled block is in view");
    assert.deepEqual(errors, []);
  });
});
