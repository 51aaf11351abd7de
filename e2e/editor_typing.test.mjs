// Typing into the chapter editor: each typed letter lands in the text once,
// at the caret, beside card-name underlines, over a selection, after an
// input method's composition, and a run of typing is taken back and brought
// back as one step; what is shown is what the book saves.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  inputMethod,
  invokeOk,
  startWithBook,
  storedChapter,
  waitForStoredChapter,
  WAIT,
} from "./app.mjs";

const FIRST = "雾从海上来。\n灯塔亮了。";

describe("typing into the chapter editor", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let ime;
  let bookPath;
  let chapterId;
  const errors = [];

  const editor = () => page.getByRole("textbox", { name: "章节正文" });
  const shownText = () =>
    page.evaluate(() =>
      [
        ...(document
          .querySelector('[aria-label="章节正文"]')
          ?.querySelectorAll("p") ?? []),
      ]
        .map((p) => p.textContent)
        .join("\n"),
    );
  const waitForShown = (text) =>
    page
      .waitForFunction(
        (want) =>
          [
            ...(document
              .querySelector('[aria-label="章节正文"]')
              ?.querySelectorAll("p") ?? []),
          ]
            .map((p) => p.textContent)
            .join("\n") === want,
        text,
        WAIT,
      )
      .catch(async (error) => {
        throw new Error(
          `the editor shows ${JSON.stringify(await shownText())}, not ${JSON.stringify(text)}`,
          { cause: error },
        );
      });
  /** The editor shows `text`, the book stores it and the page says so. */
  const settled = async (text) => {
    await waitForShown(text);
    await waitForStoredChapter(
      () => storedChapter(host, bookPath, chapterId),
      (chapter) => chapter.content === text,
      `the chapter is saved as ${JSON.stringify(text)}`,
    );
    await page.getByText("已保存", { exact: true }).waitFor(WAIT);
  };
  const press = async (key, times = 1) => {
    for (let i = 0; i < times; i++) await page.keyboard.press(key);
  };

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: {
        file: "雾港.dirad",
        title: "雾港",
        chapters: [{ title: "第一章", content: FIRST }],
      },
      // A card named in the text, so typing goes on beside its underline.
      prepare: ({ host: h, bookPath: p }) =>
        invokeOk(h, p, "create_entity", { kind: "place", name: "灯塔" }),
      errors,
    }));
    chapterId = chapters[0].id;
    await editor().waitFor(WAIT);
    await page.locator(".chapter-editor-text .card-mark").first().waitFor(WAIT);
    ime = await inputMethod(page);
  });

  after(() => app?.stop());

  it("puts each typed letter in once, at the end, at a paragraph's start and right after an underline", async () => {
    await editor().focus();
    await press("Control+End");
    await page.keyboard.type("abc");
    await waitForShown(`${FIRST}abc`);
    await press("Home");
    await page.keyboard.type("xy");
    await waitForShown("雾从海上来。\nxy灯塔亮了。abc");
    // Past the underlined name.
    await press("ArrowRight", 2);
    await page.keyboard.type("的");
    await settled("雾从海上来。\nxy灯塔的亮了。abc");
  });

  it("replaces a selection with what is typed over it, within a paragraph and across two", async () => {
    await press("Control+End");
    await press("Shift+ArrowLeft", 3);
    await page.keyboard.type("Q");
    await waitForShown("雾从海上来。\nxy灯塔的亮了。Q");
    await press("Control+Home");
    await press("ArrowRight", 4);
    // From "上" to past "xy" on the next line.
    await press("Shift+ArrowRight", 5);
    await page.keyboard.type("R");
    await settled("雾从海上R灯塔的亮了。Q");
  });

  it("puts the chosen text of a composition in once, and the letters typed right after it", async () => {
    await press("Control+End");
    await ime.compose("w", "wu");
    await page.waitForFunction(
      () =>
        document
          .querySelector('[aria-label="章节正文"]')
          .textContent.endsWith("Qwu"),
      null,
      WAIT,
    );
    await ime.choose("雾");
    await page.keyboard.type("zz");
    await settled("雾从海上R灯塔的亮了。Q雾zz");
  });

  it("takes a run of typing back as one step and brings it back as one", async () => {
    const before = "雾从海上R灯塔的亮了。Q雾zz";
    await press("Control+End");
    await page.keyboard.type("lmn");
    await waitForShown(`${before}lmn`);
    await press("Control+z");
    await waitForShown(before);
    await press("Control+Shift+z");
    await settled(`${before}lmn`);
    assert.deepEqual(errors, []);
  });

  it("takes a letter typed at the caret from its input event, without reading the page back", async () => {
    const before = "雾从海上R灯塔的亮了。Q雾zzlmn";
    await press("Control+End");
    // Counts the view's own reads of the page that find a changed text node.
    await page.evaluate(() => {
      const observer = document.querySelector('[aria-label="章节正文"]').editor
        .view.domObserver;
      const pending = observer.pendingRecords;
      window.__readBack = 0;
      observer.pendingRecords = function () {
        const records = pending.call(this);
        if (records.some((r) => r.type === "characterData"))
          window.__readBack += 1;
        return records;
      };
    });
    await page.keyboard.type("ok");
    await settled(`${before}ok`);
    assert.equal(await page.evaluate(() => window.__readBack), 0);
    assert.deepEqual(errors, []);
  });
});
