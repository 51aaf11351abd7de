// The foreshadow library's two ways of listing the same registry agree: a
// small book is read whole and grouped by the page itself, and the host's
// page read groups it for a long book. For every mode, chapter and search
// the cards the real page shows, in order, with their row counts, are the
// host's; a pending list the host finds empty for a chapter is the one the
// page leaves for all chapters.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, storedChapter, WAIT } from "./app.mjs";
import { foreshadowPage, passageIn, startForeshadowBook } from "./foreshadow_page.mjs";

const CHAPTERS = [
  { title: "第一章 雾港", content: "她又看见那只铜铃。\n码头上停着一艘旧船。" },
  { title: "第二章 来信", content: "母亲的信还在抽屉里。" },
  { title: "第三章 来历", content: "原来铜铃是母亲留下的。" },
  { title: "第四章 归航", content: "旧船终于驶回了雾港，铜铃又响了。" },
];

describe("the foreshadow library's lists", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const fp = foreshadowPage({ page: () => page, host: () => host, bookPath: () => bookPath });
  const { library, libraryList: list, chapterCell: cell, libraryMode: mode } = fp;

  before(async () => {
    ({ app, host, bookPath, page } = await startForeshadowBook({
      file: "两路.dirad",
      title: "两路",
      chapters: CHAPTERS,
      prepare: async ({ host, bookPath, chapters }) => {
        const at = await Promise.all(chapters.map(async (c) => ({ id: c.id, content: (await storedChapter(host, bookPath, c.id)).content })));
        const passage = (n, quote) => passageIn(at[n - 1].id, at[n - 1].content, quote);
        const { session } = await invokeOk(host, bookPath, "foreshadow_registry");
        const edit = async (cmd, args) => (await invokeOk(host, bookPath, cmd, { session, ...args })).result;
        const bell = await edit("foreshadow_register_clue", { passage: passage(1, "那只铜铃") });
        const letter = await edit("foreshadow_register_clue", { passage: passage(2, "母亲的信") });
        const ship = await edit("foreshadow_register_clue", { passage: passage(1, "一艘旧船") });
        await edit("foreshadow_register_clue", { passage: passage(4, "铜铃又响了") });
        await edit("foreshadow_mark_reveal", { passage: passage(3, "铜铃是母亲留下的"), title: "铜铃的来历", clueIds: [bell, letter] });
        await edit("foreshadow_assign", { rows: [{ clueId: ship, revealId: null }], target: { title: "旧船的去向" } });
        // The letter's passage leaves the text: its link is no longer live, so its row is pending under a fulfilled reveal.
        const { contentHash } = await invokeOk(host, bookPath, "get_chapter", { chapterId: at[1].id });
        at[1].content = "信已经烧掉了。";
        await invokeOk(host, bookPath, "save_chapter", { chapterId: at[1].id, content: at[1].content, expectedHash: contentHash });
        await edit("foreshadow_register_clue", { passage: passage(2, "烧掉了") });
      },
    }));
  });

  after(() => app?.stop());

  /** The cards the page shows, as the host names them, each with its row count. */
  const shown = () =>
    list().evaluate((el) =>
      [...el.querySelectorAll("[data-scene]")].map((c) => ({
        sceneId: c.getAttribute("data-scene") === "none" ? null : Number(c.getAttribute("data-scene")),
        total: c.querySelectorAll(".fl-row-item").length,
      })),
    );

  it("lists every mode, chapter and search as the host's page read does", async () => {
    await fp.openLibrary();
    await list().locator("[data-scene]").first().waitFor(WAIT);
    const search = library().getByRole("searchbox", { name: "搜索伏笔、标题或原文" });
    let pendingKept = 0;
    for (const query of ["", "铜铃"]) {
      for (const chapter of [null, 1, 2, 3, 4]) {
        for (const m of ["fulfilled", "pending"]) {
          const what = `${m}, chapter ${chapter ?? "all"}, search "${query}"`;
          await mode("已揭示").click();
          const all = library().getByRole("button", { name: "看全部章节" });
          if (await all.count()) await all.click();
          await search.fill(query);
          if (chapter !== null) await cell(chapter).click();
          if (m === "pending") await mode("未揭示").click();
          const chapterId = chapter === null ? {} : { chapterId: (await chapterIds())[chapter - 1] };
          const read = await invokeOk(host, bookPath, "foreshadow_library_page", { mode: m, count: 40, from: 1, to: 4, ...chapterId, ...(query ? { query } : {}) });
          const dropped = m === "pending" && chapter !== null && !query && read.cards === 0;
          const note = library().getByText(`第 ${chapter} 章没有未揭示的伏笔，先列出全部章节`);
          if (dropped) {
            await note.waitFor(WAIT);
            continue;
          }
          if (m === "pending" && chapter !== null && !query) {
            assert.equal(await note.count(), 0, what);
            pendingKept += 1;
          }
          await page.waitForFunction((n) => document.querySelectorAll(".fl-list [data-scene]").length === n, read.cards, WAIT);
          assert.deepEqual(await shown(), read.rows, what);
        }
      }
    }
    // Every chapter has a pending list; chapter 3's holds no pending clue, only the reveal of the letter's row.
    assert.equal(pendingKept, 4);
  });

  const chapterIds = async () => (await invokeOk(host, bookPath, "list_volumes")).flatMap((v) => v.chapters.map((c) => c.id));
});
