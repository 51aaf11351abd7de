// The memes page and the write page together, in the real page against the
// real host: "插入正文" goes in only at the caret of the chapter a write tab
// shows now, and is refused with an offer to copy the title when that caret is
// stale (another window changed the chapter) or gone (the tab was closed);
// the lookup shortcut lists the memes a selection names.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { commandOk, eventually, invokeOk, startWithBook, storedChapter, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const FIRST = "林照推开门。";
const SECOND = "“你来晚了。”他说。";
const THIRD = "大家都在内卷。";
const STALE = "刚才的光标位置已失效，没有插入正文";

describe("inserting and looking up memes from the write page", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let ids;
  const errors = [];

  const rail = () => page.getByRole("navigation", { name: "书籍工作区" });
  const panel = () => page.locator(".tab-panel:not([hidden])");
  const editor = () => panel().getByRole("textbox", { name: "章节正文" });
  const detail = () => page.getByRole("region", { name: "词条详情" });
  const stored = async (id) => (await storedChapter(host, bookPath, id)).content;
  const openChapter = async (title) => {
    await panel().getByRole("complementary", { name: "章节" }).getByRole("button", { name: title, exact: true }).click();
    await page.waitForFunction((t) => document.querySelector(".tab-panel:not([hidden]) input[aria-label='章节名']")?.value === t, title, WAIT);
  };
  const head = () => page.evaluate(() => document.querySelector('.tab-panel:not([hidden]) [aria-label="章节正文"]')?.editor?.state.selection.head);
  /**
   * The caret `n` characters into the shown chapter. Keys pressed at once
   * after the click can land before the editor takes the click's selection
   * in, so the moves are made again until the editor has them.
   */
  const caretAt = async (n) => {
    await editor().click();
    for (let tries = 0; tries < 5; tries++) {
      await page.keyboard.press("Control+Home");
      for (let i = 0; i < n; i++) await page.keyboard.press("ArrowRight");
      const moved = await page.waitForFunction((n) => document.querySelector('.tab-panel:not([hidden]) [aria-label="章节正文"]')?.editor?.state.selection.head === n + 1, n, { timeout: 1000 }).then(() => true, () => false);
      if (moved) return;
    }
    assert.fail(`the caret did not reach ${n}: ${await head()}`);
  };
  const openEntry = async (title) => {
    await rail().getByRole("button", { name: "梗词库", exact: true }).click();
    await page.getByRole("searchbox", { name: "搜索词库" }).fill(title);
    await page.getByRole("region", { name: "词条列表" }).getByRole("button", { name: new RegExp(title) }).first().click();
    await detail().getByRole("heading", { name: title }).waitFor(WAIT);
  };

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({
      book: {
        file: "梗.dirad",
        title: "梗",
        chapters: [
          { title: "第一章", content: FIRST },
          { title: "第二章", content: SECOND },
          { title: "第三章", content: THIRD },
        ],
      },
      errors,
    }));
    ids = (await invokeOk(host, bookPath, "list_volumes")).flatMap((v) => v.chapters).map((c) => c.id);
    await commandOk(host, "meme_create", { fields: { title: "内卷", summary: "无意义的内部竞争" }, note: "" });
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(page.url()).origin });
    await editor().waitFor(WAIT);
  });

  after(() => app?.stop());

  it("inserts at the caret of the chapter shown now, not where an earlier chapter's caret was", async () => {
    await caretAt(3);
    await openChapter("第二章");
    await caretAt(1);
    await openEntry("内卷");
    await detail().getByRole("button", { name: "插入正文" }).click();
    const want = "“内卷你来晚了。”他说。";
    await eventually(() => stored(ids[1]), (text) => text === want, "the title is in at the second chapter's caret");
    assert.equal(await stored(ids[0]), FIRST, "the first chapter is untouched");
  });

  it("refuses a caret whose chapter another window changed meanwhile, and copies the title instead", async () => {
    await caretAt(4);
    await openEntry("内卷");
    // Another writer rewrites the chapter while the memes page is in front.
    const { contentHash } = await storedChapter(host, bookPath, ids[1]);
    const theirs = "“你来得正好。”他说。";
    await invokeOk(host, bookPath, "save_chapter", { chapterId: ids[1], content: theirs, expectedHash: contentHash });
    await detail().getByRole("button", { name: "插入正文" }).click();
    await page.getByText(STALE, { exact: true }).waitFor(WAIT);
    await page.waitForTimeout(1000);
    assert.equal(await stored(ids[1]), theirs, "nothing was written at the stale caret");
    await page.getByRole("button", { name: "复制梗名" }).click();
    await page.getByText("已复制梗名", { exact: true }).waitFor(WAIT);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "内卷");
  });

  it("has no caret to insert at once the write tab is closed", async () => {
    // The memes tab stays, so the write tab can close.
    await openEntry("内卷");
    await rail().getByRole("button", { name: "写作", exact: true }).click();
    await openChapter("第一章");
    await caretAt(2);
    await page.getByRole("button", { name: /^关闭 第 1 章/ }).click();
    await openEntry("内卷");
    const insert = detail().getByRole("button", { name: "插入正文" });
    assert.equal(await insert.isDisabled(), true, "no chapter is shown, so there is no caret");
    await detail().getByText("先打开一章正文").waitFor(WAIT);
    assert.equal(await stored(ids[0]), FIRST);
  });

  it("looks up the memes a selection names with the lookup shortcut", async () => {
    await rail().getByRole("button", { name: "写作", exact: true }).click();
    await editor().waitFor(WAIT);
    await openChapter("第三章");
    await caretAt(0);
    await page.keyboard.press("Control+Alt+m");
    await page.getByText("请先在正文选中文字", { exact: true }).waitFor(WAIT);

    await caretAt(4);
    await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("Control+Alt+m");
    const menu = page.getByRole("menu", { name: "查梗" });
    await menu.getByText("查梗 · 「内卷」").waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      const box = await menu.boundingBox();
      assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= look.width && box.y + box.height <= look.height, `the lookup fits: ${JSON.stringify(box)}`);
      await shoot(page, "meme-lookup", look);
    }
    await menu.getByRole("menuitem", { name: /内卷/ }).first().click();
    await detail().getByRole("heading", { name: "内卷" }).waitFor(WAIT);
    assert.equal(await stored(ids[2]), THIRD, "a lookup writes nothing");
  });

  it("met no page errors", () => assert.deepEqual(errors, []));
});
