// Two pages of the main window on one host, in the real browser: what both
// typed at the end of one chapter is kept where it was typed, a clash keeps
// only the author's own paragraph to copy, and a page whose book another page
// switched or closed says so at once, takes no typing and follows on request.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { commandOk, eventually, importSmallBook, startWithBook, storedChapter, WAIT } from "./app.mjs";
import { readRows } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

// A long chapter of many paragraphs, as the author's chapters are.
const PARAGRAPHS = Array.from({ length: 30 }, (_, i) => `第${i + 1}段：` + "江上的雾一层压着一层，渡口的灯时明时暗，林照站在船头听水声。".repeat(3));
const BASE = PARAGRAPHS.join("\n");

describe("two pages on one book", { timeout: 240_000 }, () => {
  let app;
  let host;
  let bookPath;
  let otherPath;
  let chapterId;
  let first;
  let second;
  const errors = [];

  const editorOf = (page) => page.locator(".tab-panel:not([hidden])").getByRole("textbox", { name: "章节正文" });
  const shownText = (page) =>
    page.evaluate(() =>
      [...(document.querySelector('.tab-panel:not([hidden]) [aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n"),
    );
  const stored = async () => (await storedChapter(host, bookPath, chapterId)).content;
  // The chapter is long: a failure shows how it ends.
  const ending = (text) => JSON.stringify(typeof text === "string" ? "…" + text.slice(-60) : text);
  const rescueOf = (page) => page.getByRole("alert").filter({ hasText: "这段内容没能保存" });
  const elsewhereOf = (page) => page.locator(".book-elsewhere");
  const bookTitle = (page, title) => page.locator(`.rail-book-title[title="${title}"]`);
  const menu = async (page, entry) => {
    await page.locator(".rail-menu-button").click();
    await page.getByRole("menuitem", { name: entry }).click();
  };
  /** Types at the end of the shown chapter of `page`, after a new paragraph when `paragraph`. */
  const typeAtEnd = async (page, text, paragraph) => {
    await page.bringToFront();
    await editorOf(page).click();
    await page.keyboard.press("Control+End");
    if (paragraph) await page.keyboard.press("Enter");
    await page.keyboard.type(text);
  };

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters, page: first } = await startWithBook({
      book: { file: "雾渡.dirad", title: "雾渡", chapters: [{ title: "第一章", content: BASE }] },
      errors,
      // The import opens the book it makes: the first one is opened again before the pages load.
      prepare: async ({ host, bookPath }) => {
        otherPath = await importSmallBook(host, { file: "长河.dirad", title: "长河", content: "江上起了雾。" });
        await commandOk(host, "open_book", { path: bookPath });
      },
    }));
    chapterId = chapters[0].id;
    second = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    for (const page of [first, second]) {
      await editorOf(page).waitFor(WAIT);
      await eventually(() => shownText(page), (text) => text === BASE, "each page shows the chapter");
    }
  });

  after(() => app?.stop());

  it("keeps a paragraph each page added at the end, and on a clash only the author's own paragraph to copy", async () => {
    assert.equal(await shownText(first), BASE);
    assert.equal(await shownText(second), BASE);
    // Within the quiet time of the first page's save, so both saves are made on the same text.
    await typeAtEnd(first, "甲：雾散了。", true);
    await typeAtEnd(second, "乙：船来了。", true);
    const both = BASE + "\n甲：雾散了。\n乙：船来了。";
    await eventually(stored, (text) => text === both, "the book holds both new paragraphs, the first saved first", ending);
    for (const page of [first, second]) await eventually(() => shownText(page), (text) => text === both, "each page shows both", ending);
    assert.equal(await rescueOf(second).count(), 0, "nothing is offered to copy");

    // Both change the same last paragraph: the first saved stays, the other's own paragraph is kept to copy.
    await typeAtEnd(first, "甲又写。", false);
    await typeAtEnd(second, "乙又写。", false);
    const kept = both + "甲又写。";
    await rescueOf(second).waitFor(WAIT);
    assert.equal(
      await rescueOf(second).getByRole("textbox", { name: "没能保存的内容" }).inputValue(),
      `第 ${PARAGRAPHS.length + 2} 段\n乙：船来了。乙又写。`,
      "only the clashing paragraph, under its place",
    );
    await eventually(() => shownText(second), (text) => text === kept, "the second page shows the text saved first", ending);
    assert.equal(await stored(), kept);
    for (const look of LOOKS) {
      await useLook(second, look);
      await shoot(second, "two-pages-clash", look);
    }
    await rescueOf(second).getByRole("button", { name: "收起" }).click();
    assert.equal(await rescueOf(first).count(), 0);
    assert.deepEqual(errors, []);
  });

  it("keeps a page's place in the text while it follows what the other page typed", async () => {
    const scrollerOf = (page) => page.locator(".tab-panel:not([hidden]) .chapter-editor");
    await first.bringToFront();
    // Read, not typed in: no caret to bring into view.
    await first.evaluate(() => document.activeElement?.blur());
    const top = await scrollerOf(first).evaluate((el) => {
      el.scrollTop = Math.floor((el.scrollHeight - el.clientHeight) / 2);
      return el.scrollTop;
    });
    assert.ok(top > 200, `the chapter scrolls (${top})`);
    const before = await shownText(first);
    await typeAtEnd(second, "乙：天亮了。", true);
    await first.bringToFront();
    await eventually(() => shownText(first), (text) => text === before + "\n乙：天亮了。", "the first page shows what the second typed", ending);
    await first.waitForTimeout(200);
    assert.equal(await scrollerOf(first).evaluate((el) => el.scrollTop), top, "the first page stays where it was read");
    assert.deepEqual(errors, []);
  });

  it("shows in the other page's catalogue and title a chapter one page renamed", async () => {
    const catalogueOf = (page) => page.locator(".tab-panel:not([hidden]) [data-tour-id='write.chapter-list']");
    const titleOf = (page) => page.locator(".tab-panel:not([hidden])").getByRole("textbox", { name: "章节名" });
    await first.bringToFront();
    await titleOf(first).fill("雾里的渡口");
    await titleOf(first).press("Enter");
    await eventually(() => catalogueOf(second).textContent(), (text) => text.includes("雾里的渡口"), "the second page's catalogue has the new title");
    await eventually(() => titleOf(second).inputValue(), (value) => value === "雾里的渡口", "the second page's open chapter has the new title");
    assert.deepEqual(errors, []);
  });

  it("stops a page whose book another page switched, keeps what it held, and follows on request", async () => {
    const before = await stored();
    // Typed in the second page and not yet saved when the first opens another book.
    await typeAtEnd(second, "夜", false);
    await first.bringToFront();
    await host.queueDialogs([otherPath]);
    await menu(first, "打开其他书…");
    await bookTitle(first, "长河").waitFor(WAIT);

    const bar = elsewhereOf(second);
    await bar.getByText("别的窗口打开了另一本书，这本书在这里不能再修改。").waitFor(WAIT);
    assert.equal(await elsewhereOf(first).count(), 0, "the page that switched has no news of its own switch");
    assert.equal(await editorOf(second).getAttribute("contenteditable"), "false");
    assert.equal(await second.getByRole("textbox", { name: "章节名" }).getAttribute("readonly"), "");
    // What it held is in the book or offered to copy; nothing more is typed.
    const inBook = readRows(bookPath, `SELECT content FROM chapters WHERE id=${chapterId}`)[0][0];
    const rescue = rescueOf(second);
    if (inBook !== before + "夜") {
      assert.equal(inBook, before);
      await rescue.waitFor(WAIT);
      // Only the paragraph typed in since the last save, under its place.
      const paragraphs = before.split("\n");
      assert.equal(await rescue.getByRole("textbox", { name: "没能保存的内容" }).inputValue(), `第 ${paragraphs.length} 段\n${paragraphs.at(-1)}夜`);
      assert.match(await rescue.innerText(), /当前打开的作品或稿件已经切换/);
    }
    const shown = await shownText(second);
    await second.bringToFront();
    await editorOf(second).click();
    await second.keyboard.press("Control+End");
    await second.keyboard.type("再");
    assert.equal(await shownText(second), shown, "the page takes no typing");
    for (const look of LOOKS) {
      await useLook(second, look);
      await shoot(second, "two-pages-elsewhere", look);
    }

    const follow = bar.getByRole("button", { name: "切换过去" });
    if ((await rescue.count()) > 0) {
      assert.equal(await follow.isDisabled(), true, "text to copy holds the switch back");
      await rescue.getByRole("button", { name: "收起" }).click();
    }
    await follow.click();
    await bookTitle(second, "长河").waitFor(WAIT);
    await bar.waitFor({ state: "detached", ...WAIT });
    await eventually(() => shownText(second), (text) => text === "江上起了雾。", "the second page shows the book open now");
    assert.equal(await editorOf(second).getAttribute("contenteditable"), "true");
    assert.deepEqual(errors, []);
  });

  it("says at once when another page closed the book, and goes to the welcome page on request", async () => {
    await first.bringToFront();
    await menu(first, "关闭这本书");
    await first.getByRole("navigation", { name: "砚川导航" }).waitFor(WAIT);
    const bar = elsewhereOf(second);
    await bar.getByText("这本书已在别的窗口关闭，这里不能再修改。").waitFor(WAIT);
    assert.equal(await editorOf(second).getAttribute("contenteditable"), "false");
    await bar.getByRole("button", { name: "回到起始页" }).click();
    await second.getByRole("navigation", { name: "砚川导航" }).waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});
