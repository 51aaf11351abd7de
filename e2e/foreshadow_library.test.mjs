// The foreshadow library in the real page, opened from the rail: the author
// browses by chapter, searches and switches between revealed and pending
// clues, renames a reveal and assigns a clue to an existing reveal through the
// edit dialog, and undoes the assignment from its notice. The registry is
// read back from the host after every edit.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { inputMethod, invokeOk, storedChapter, WAIT } from "./app.mjs";
import { importBigBook } from "./bigbook.mjs";
import { foreshadowPage, passageIn, startForeshadowBook } from "./foreshadow_page.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = [
  { title: "第一章 雾港", content: "她又看见那只铜铃。\n码头上停着一艘旧船。" },
  { title: "第二章 来信", content: "母亲的信还在抽屉里。" },
  { title: "第三章 来历", content: "原来铜铃是母亲留下的。" },
  { title: "第四章 归航", content: "旧船终于驶回了雾港。" },
];

describe("the foreshadow library page", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapters;
  const errors = [];
  const ids = {};
  const fp = foreshadowPage({ page: () => page, host: () => host, bookPath: () => bookPath });
  const { library, libraryList: list, card, chapterCell: cell, toast, waitForRegistry } = fp;

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startForeshadowBook({
      file: "雾港.dirad",
      title: "雾港",
      chapters: CHAPTERS,
      errors,
      prepare: async ({ host, bookPath, chapters }) => {
        const at = await Promise.all(chapters.map(async (c) => ({ id: c.id, content: (await storedChapter(host, bookPath, c.id)).content })));
        const passage = (chapter, quote) => passageIn(chapter.id, chapter.content, quote);
        const { session } = await invokeOk(host, bookPath, "foreshadow_registry");
        const edit = (cmd, args) => invokeOk(host, bookPath, cmd, { session, ...args });
        ids.bell = (await edit("foreshadow_register_clue", { passage: passage(at[0], "那只铜铃") })).result;
        ids.ship = (await edit("foreshadow_register_clue", { passage: passage(at[0], "一艘旧船") })).result;
        ids.letter = (await edit("foreshadow_register_clue", { passage: passage(at[1], "母亲的信") })).result;
        ids.origin = (await edit("foreshadow_mark_reveal", { passage: passage(at[2], "铜铃是母亲留下的"), title: "铜铃的来历", clueIds: [ids.bell] })).result;
        ids.return = (await edit("foreshadow_mark_reveal", { passage: passage(at[3], "驶回了雾港"), title: "旧船归来", clueIds: [] })).result;
      },
    }));
  });

  after(() => app?.stop());

  it("opens from the rail and browses by chapter, mode and search", async () => {
    await fp.openLibrary();
    await card("铜铃的来历").waitFor(WAIT);
    // A reveal without clues is still listed; its chapter's cell says what it holds.
    await card("旧船归来").waitFor(WAIT);
    assert.match(await cell(1).getAttribute("aria-label"), /已揭示 1 处，未揭示 1 条/);
    assert.match(await cell(3).getAttribute("aria-label"), /已揭示 1 处，未揭示 0 条/);
    assert.match(await cell(2).getAttribute("aria-label"), /已揭示 0 处，未揭示 1 条/);

    // Chapter 4 shows only its own reveal.
    await cell(4).click();
    await card("旧船归来").waitFor(WAIT);
    await card("铜铃的来历").waitFor({ state: "detached", ...WAIT });
    assert.equal(await library().locator(".fl-scope").textContent().then((t) => t.includes("第 4 章 · 第四章 归航")), true);

    // Nothing is pending there: the pending list drops the filter and says why, and switching back restores it.
    await library().getByRole("tab", { name: /^未揭示/ }).click();
    await library().getByText("第 4 章没有未揭示的伏笔，先列出全部章节").waitFor(WAIT);
    await list().getByRole("article", { name: "暂无对应揭示" }).waitFor(WAIT);
    await library().getByRole("tab", { name: /^已揭示/ }).click();
    await library().locator(".fl-scope").getByText("第 4 章 · 第四章 归航").waitFor(WAIT);
    await library().getByRole("button", { name: "看全部章节" }).click();

    // Search, typed through the input method.
    await library().getByRole("tab", { name: /^未揭示/ }).click();
    const search = library().getByRole("searchbox", { name: "搜索伏笔、标题或原文" });
    await search.click();
    const ime = await inputMethod(page);
    await ime.compose("x", "xin");
    await ime.choose("信");
    await ime.detach();
    await list().getByText("母亲的信").waitFor(WAIT);
    await list().getByText("一艘旧船").waitFor({ state: "detached", ...WAIT });
    await search.fill("没有这段");
    await list().getByText("没有符合搜索的未揭示伏笔。").waitFor(WAIT);
    await search.fill("");
    await list().getByText("一艘旧船").waitFor(WAIT);

    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-library", look);
    }
    assert.deepEqual(errors, []);
  });

  it("renames a reveal, assigns a clue through the dialog and undoes the assignment", async () => {
    await useLook(page, LOOKS[0]);
    await library().getByRole("tab", { name: /^已揭示/ }).click();
    // A pinned card offers the row's edits; "换一个揭示" opens the dialog on the existing reveals.
    await card("铜铃的来历").click({ position: { x: 8, y: 8 } });
    await card("铜铃的来历").getByRole("button", { name: "换一个揭示" }).click();
    const dialog = page.getByRole("dialog", { name: "编辑伏笔揭示" });
    await dialog.getByRole("tab", { name: "改标题" }).click();
    const title = dialog.getByRole("textbox", { name: "揭示标题" });
    await title.fill("  铜铃的来历 ");
    assert.equal(await dialog.getByRole("button", { name: "保存标题" }).isDisabled(), true);
    // The new title goes in through the input method; a composition in progress does not save it.
    await title.fill("");
    const ime = await inputMethod(page);
    await ime.compose("m", "mu", "muqin");
    await title.press("Enter");
    await ime.choose("母亲的铜铃");
    await ime.detach();
    assert.equal(await title.inputValue(), "母亲的铜铃");
    await dialog.getByRole("button", { name: "保存标题" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await toast().getByText("已修改揭示标题").waitFor(WAIT);
    await waitForRegistry((r) => r.reveals.find((x) => x.id === ids.origin)?.title === "母亲的铜铃", "the reveal was never renamed");
    await card("母亲的铜铃").waitFor(WAIT);
    await shoot(page, "foreshadow-library-pinned", LOOKS[0]);
    // The row's 删除 menu opens over the list and a click elsewhere closes it.
    await card("母亲的铜铃").getByRole("button", { name: "删除", exact: true }).click();
    const menu = card("母亲的铜铃").getByRole("menu", { name: "删除" });
    await menu.getByRole("menuitem", { name: "删除整条登记" }).waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-library-row-menu", look);
    }
    await useLook(page, LOOKS[0]);
    await library().getByRole("heading", { name: "伏笔", exact: true }).click();
    await menu.waitFor({ state: "detached", ...WAIT });

    // The ship clue of chapter 1 gets the reveal of chapter 4 through the batch bar.
    await library().getByRole("tab", { name: /^未揭示/ }).click();
    await list().getByRole("checkbox", { name: "选中伏笔：一艘旧船" }).check();
    await library().getByRole("toolbar", { name: "所选伏笔" }).getByRole("button", { name: "安排或更换对应" }).click();
    const batch = page.getByRole("dialog", { name: "给 1 条伏笔安排揭示" });
    const choices = batch.getByRole("listbox", { name: "选一个揭示" });
    await choices.waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-edit-dialog", look);
    }
    await useLook(page, LOOKS[0]);
    // The reveal of chapter 3 is offered too (it comes after the clue); a search narrows to one.
    await batch.getByRole("searchbox", { name: "搜标题、原文或章节" }).fill("归来");
    await choices.getByRole("option").filter({ hasText: "旧船归来" }).click();
    assert.equal(await choices.getByRole("option").count(), 1);
    await batch.getByRole("button", { name: "用这个揭示" }).click();
    await batch.waitFor({ state: "detached", ...WAIT });
    await waitForRegistry(
      (r) => r.links.some((l) => l.clueId === ids.ship && l.revealId === ids.return && l.live),
      "the clue was never linked to the reveal",
    );
    await library().getByRole("tab", { name: /^已揭示/ }).click();
    await card("旧船归来").getByText("一艘旧船").waitFor(WAIT);

    // The notice undoes it.
    await toast().filter({ hasText: "已保存伏笔对应" }).getByRole("button", { name: "撤销" }).click();
    await waitForRegistry((r) => !r.links.some((l) => l.clueId === ids.ship), "the assignment was never undone");
    await card("旧船归来").getByText("一艘旧船").waitFor({ state: "detached", ...WAIT });

    // A pending clue's due chapter, set from its pinned card.
    await library().getByRole("tab", { name: /^未揭示/ }).click();
    const loose = list().getByRole("article", { name: "暂无对应揭示" });
    await loose.click({ position: { x: 8, y: 8 } });
    const row = loose.locator("li").filter({ hasText: "母亲的信" });
    await row.getByRole("button", { name: "预计揭示章" }).click();
    const due = row.getByRole("dialog", { name: "预计揭示章" });
    await due.getByRole("textbox", { name: "预计第几章揭示" }).fill("4");
    await due.getByRole("button", { name: "保存预计章" }).click();
    await toast().getByText("预计第 4 章揭示").waitFor(WAIT);
    // The book keeps it as chapter 4 itself while that chapter exists.
    const dueOf = (r) => r.clues.find((c) => c.id === ids.letter)?.date;
    await waitForRegistry((r) => dueOf(r)?.chapterId === chapters[3].id || dueOf(r)?.ordinal === 4, "the due chapter was never set");
    await row.getByText("预计第 4 章揭示").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });

  it("stays light on a draft of ten thousand chapters", async () => {
    const big = await importBigBook(host, { file: "万章.dirad", title: "万章" });
    assert.equal((await host.invoke("main", "open_book", { path: big })).ok, true);
    const bigChapters = (await invokeOk(host, big, "list_volumes")).flatMap((v) => v.chapters);
    const text = async (i) => (await storedChapter(host, big, bigChapters[i].id)).content;
    const quoteOf = async (i) => {
      const content = await text(i);
      return { chapterId: bigChapters[i].id, quote: content.slice(0, 6), start: 0 };
    };
    const { session } = await invokeOk(host, big, "foreshadow_registry");
    const clueId = (await invokeOk(host, big, "foreshadow_register_clue", { session, passage: await quoteOf(2) })).result;
    await invokeOk(host, big, "foreshadow_mark_reveal", { session, passage: await quoteOf(8999), title: "九千章的揭示", clueIds: [clueId] });

    await page.close();
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await fp.openLibrary();
    bookPath = big;
    await card("九千章的揭示").waitFor(WAIT);
    const cells = await library().locator(".fl-cell").count();
    assert.ok(cells > 0 && cells < 600, `${cells} chapter cells built`);
    // The keys reach the last chapter; only rows near it are built.
    await cell(1).focus();
    await page.keyboard.press("End");
    await library().getByRole("button", { name: /^第 10000 章/ }).waitFor(WAIT);
    assert.ok((await library().locator(".fl-cell").count()) < 600);
    // The edit dialog's chapter picker shows the book a block at a time.
    await card("九千章的揭示").click({ position: { x: 8, y: 8 } });
    await card("九千章的揭示").getByRole("button", { name: "换一个揭示" }).click();
    const dialog = page.getByRole("dialog", { name: "编辑伏笔揭示" });
    await dialog.getByRole("button", { name: "全部章节" }).click();
    await dialog.getByText("第 1–100 章").waitFor(WAIT);
    assert.equal(await dialog.locator(".fs-picker-cell").count(), 100);
    // The clue's chapter is pinned on the heat bar over the whole book.
    assert.equal(await dialog.locator(".fs-heat-pin").count(), 1);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-chapter-picker-long", look);
    }
    await dialog.getByRole("button", { name: "取消" }).click();
    assert.deepEqual(errors, []);
  });
});
