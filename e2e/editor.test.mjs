// The chapter editor against the real back end: typed text reaches the book
// within two seconds, survives a restart of the program, stays on screen
// when the book refuses the write, and keeps the window open on close.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startWithBook, storedChapter, WAIT } from "./app.mjs";
import { sqlScript } from "./bookfile.mjs";

const sql = sqlScript;

describe("the chapter editor", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let firstId;
  const errors = [];

  const editor = () => page.getByRole("textbox", { name: "章节正文" });
  const status = () => page.locator(".write-save-state");
  const storedText = async () => (await storedChapter(host, bookPath, firstId)).content;
  const shownText = () =>
    page.evaluate(() => [...(document.querySelector('[aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n"));
  const waitForShown = (text) =>
    page.waitForFunction(
      (want) => [...(document.querySelector('[aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n") === want,
      text,
      WAIT,
    );

  async function openWritePage() {
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await editor().waitFor(WAIT);
  }

  async function typeAtEnd(text) {
    await editor().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(text);
  }

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters } = await startWithBook({
      book: {
        file: "雾港.dirad",
        title: "雾港",
        chapters: [
          { title: "第一章", content: "雾从海上来。\n灯塔亮了。" },
          { title: "第二章", content: "天亮" },
        ],
      },
      section: null,
    }));
    firstId = chapters[0].id;
    await openWritePage();
  });

  after(() => app?.stop());

  it("sets the chapter text in the prose font and size the settings choose", async () => {
    const looks = () =>
      page.evaluate(() => {
        const style = getComputedStyle(document.querySelector('[aria-label="章节正文"]'));
        return { family: style.fontFamily, size: style.fontSize };
      });
    const root = (font, size) =>
      page.evaluate(
        ([f, s]) => {
          document.documentElement.dataset.proseFont = f;
          document.documentElement.dataset.proseSize = s;
        },
        [font, size],
      );
    try {
      await root("serif", "normal");
      let shown = await looks();
      assert.match(shown.family, /^"?Quillstead Serif/);
      assert.equal(shown.size, "17px");
      await root("sans", "large");
      shown = await looks();
      assert.match(shown.family, /^"?Quillstead Sans/);
      assert.equal(shown.size, "20px");
    } finally {
      await root("serif", "normal");
    }
  });

  it("shortens a long tab title with an ellipsis and keeps the whole title on hover", async () => {
    // No leading "第一章": the tab drops a number the title repeats, and this test is about the rest.
    const long = "雾从海上来一直漫到渡口船家收起了帆岸上的灯一盏一盏亮起来了";
    const renamed = await host.invoke("main", "rename_chapter", { bookPath, activeDraftId: 1, chapterId: firstId, title: long });
    assert.equal(renamed.ok, true, JSON.stringify(renamed));
    await page.close();
    await openWritePage();
    const tab = page.locator(".tab-item-active .tab");
    await page.waitForFunction((t) => document.querySelector(".tab-item-active .tab")?.getAttribute("title")?.includes(t), long, WAIT);
    const shown = await tab.evaluate((el) => {
      const label = el.querySelector(".tab-label");
      return { width: el.getBoundingClientRect().width, clipped: label.scrollWidth > label.clientWidth, ellipsis: getComputedStyle(label).textOverflow };
    });
    assert.ok(shown.width <= 220, `tab is ${shown.width} px wide`);
    assert.equal(shown.clipped, true);
    assert.equal(shown.ellipsis, "ellipsis");
    const back = await host.invoke("main", "rename_chapter", { bookPath, activeDraftId: 1, chapterId: firstId, title: "第一章" });
    assert.equal(back.ok, true, JSON.stringify(back));
    await page.close();
    await openWritePage();
  });

  it("saves what a person types within two seconds", async () => {
    await waitForShown("雾从海上来。\n灯塔亮了。");
    await typeAtEnd("船进港了。");
    const typedAt = Date.now();
    let stored = "";
    while (Date.now() - typedAt < 2_000) {
      stored = await storedText();
      if (stored.endsWith("船进港了。")) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(stored, "雾从海上来。\n灯塔亮了。船进港了。");
    await page.getByText("已保存", { exact: true }).waitFor(WAIT);
    await page.getByText("本章 16 字", { exact: false }).waitFor(WAIT);
  });

  it("keeps the saved text across a restart of the program", async () => {
    await page.close();
    // A second host on the same home and configuration.
    host = await app.restartHost();
    const opened = await host.invoke("main", "open_book", { path: bookPath });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    await openWritePage();
    await waitForShown("雾从海上来。\n灯塔亮了。船进港了。");
  });

  it("shows a refused save as an error and keeps the typed text", async () => {
    sql(bookPath, "CREATE TRIGGER refuse_chapter_writes BEFORE UPDATE ON chapters BEGIN SELECT RAISE(ABORT, 'writes refused'); END;");
    await typeAtEnd("潮水");
    const failed = page.getByText("保存失败，内容还在，稍后会再试", { exact: true });
    await failed.waitFor(WAIT);
    assert.match(await status().getAttribute("class"), /is-error/);
    assert.equal(await shownText(), "雾从海上来。\n灯塔亮了。船进港了。潮水");
    assert.equal(await storedText(), "雾从海上来。\n灯塔亮了。船进港了。");
  });

  it("keeps the window open with a warning when closing with unsaved text", async () => {
    const response = await host.post("/ipc/test/close", { window: "main" });
    assert.equal(response.status, 200);
    await response.body?.cancel();
    await page.getByText(/^有内容还没保存成功。再点一次会.*没保存的内容会丢失。$/).waitFor(WAIT);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(host.alive(), true, "the program ended with unsaved text");
    assert.equal(await shownText(), "雾从海上来。\n灯塔亮了。船进港了。潮水");

    // Once the book takes writes again, the kept text is saved.
    sql(bookPath, "DROP TRIGGER refuse_chapter_writes;");
    await typeAtEnd("涨了。");
    await page.getByText("已保存", { exact: true }).waitFor(WAIT);
    assert.equal(await storedText(), "雾从海上来。\n灯塔亮了。船进港了。潮水涨了。");
    assert.deepEqual(errors, []);
  });
});
