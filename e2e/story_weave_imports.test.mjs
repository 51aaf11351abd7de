// The arc import in the real front end against the real host: a never-saved
// novel weave offers "故事大概发生在什么时候？" by itself; Escape just closes
// it, while "先不用" puts it off for good; the toolbar's "从正文篇章导入" then
// imports the catalogue's arcs as events, scenes and reading parts, a second
// import keeps the same-name arcs, a third overwrites one of them, and one
// undo takes the overwrite back; after a restart the weave holds it all and
// offers nothing. Every step is read back from the book.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { eventually, invokeOk, WAIT } from "./app.mjs";
import { catalogueArcs, weaveBook, weaveOf } from "./weave_steps.mjs";

const CHAPTERS = ["一", "二", "三", "四"].map((n) => ({ title: `第${n}章`, content: "江上起了雾。" }));

const toast = (page, text) => weaveOf(page).toast(text);

describe("the arc import of a new novel weave", { timeout: 180_000 }, () => {
  const book = weaveBook({ file: "篇章.dirad", title: "篇章", chapters: CHAPTERS }, { prepare: catalogueArcs });
  const weave = () => weaveOf(book.page);
  const stored = async () => (await book.stored()).document;
  const dismissed = () => invokeOk(book.host, book.bookPath, "story_weave_arc_import_prompt", { dismiss: false });

  const importFromToolbar = (overwrite = [], length = "1 年") => weave().importArcs({ overwrite, length });

  it("offers the import by itself, and Escape closes it without putting it off", async () => {
    await weave().rail().getByRole("button", { name: "故事脉络", exact: true }).click();
    const dialog = weave().importDialog();
    await dialog.waitFor(WAIT);
    await dialog.getByRole("button", { name: "先不用" }).waitFor(WAIT);
    await book.page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden", ...WAIT });
    assert.equal(await dismissed(), false);
  });

  it("imports the arcs from the toolbar as events, a scene and reading parts", async () => {
    await importFromToolbar();
    await toast(book.page, "已导入 3 个事件，跳过 0 个同名篇章。1 章未归入篇章。").waitFor(WAIT);
    const doc = await eventually(stored, (d) => d.parts.length === 2, "the import saved");
    const titles = doc.facts.map((f) => [f.title, f.parentId ? "scene" : "event"]);
    assert.deepEqual(titles, [
      ["远行篇", "event"],
      ["渡口", "scene"],
      ["归乡篇", "event"],
    ]);
    assert.deepEqual(
      doc.parts.map((p) => [p.title, p.chapters, p.occurrences.map((o) => [o.from, o.span])]),
      [
        ["远行篇", 2, [[0, 2]]],
        ["归乡篇", 1, []],
      ],
    );
    // The placeholder of the new weave is gone.
    assert.ok(!doc.facts.some((f) => f.id === "fact-2"));
  });

  it("keeps same-name arcs unless asked, then overwrites one, and one undo takes that back", async () => {
    const first = await stored();
    await importFromToolbar();
    await toast(book.page, "已导入 0 个事件，跳过 2 个同名篇章。1 章未归入篇章。").waitFor(WAIT);
    assert.deepEqual(await stored(), first);

    // Over three years the overwritten arc takes a longer stretch; the kept one stays.
    await importFromToolbar(["远行篇"], "3 年");
    await toast(book.page, "已导入 2 个事件，跳过 1 个同名篇章。1 章未归入篇章。").waitFor(WAIT);
    const top = (d) => d.facts.find((f) => f.title === "远行篇");
    const over = await eventually(stored, (d) => top(d).end > top(first).end, "the overwrite saved");
    assert.deepEqual(
      over.parts.map((p) => p.title),
      ["远行篇", "归乡篇"],
    );
    assert.equal(over.facts.filter((f) => f.title === "远行篇").length, 1);
    assert.deepEqual(over.facts.find((f) => f.title === "归乡篇"), first.facts.find((f) => f.title === "归乡篇"));

    await weave().frame().locator("#weave-undo").click();
    await eventually(stored, (d) => top(d).end === top(first).end, "the overwrite undone");
    await weave().saveLabel().getByText("已保存").waitFor(WAIT);
  });

  it("finds the import again after a restart, without offering it again", async () => {
    const before = await stored();
    await book.page.close();
    book.host = await book.app.restartHost();
    book.page = await book.app.openPage({ errors: book.errors, ready: "书籍工作区" });
    await weave().open();
    await weave().frame().getByText("归乡篇").first().waitFor(WAIT);
    assert.equal(await weave().importDialog().count(), 0);
    assert.deepEqual(await stored(), before);
  });
});

describe("putting the offer off", { timeout: 120_000 }, () => {
  const book = weaveBook({ file: "暂缓.dirad", title: "暂缓", chapters: CHAPTERS }, { prepare: catalogueArcs });

  it("records 先不用 in the book and says where the import is", async () => {
    await weaveOf(book.page).rail().getByRole("button", { name: "故事脉络", exact: true }).click();
    const dialog = weaveOf(book.page).importDialog();
    await dialog.getByRole("button", { name: "先不用" }).click();
    await toast(book.page, "可随时点工具栏的「从正文篇章导入」。").waitFor(WAIT);
    assert.equal(await invokeOk(book.host, book.bookPath, "story_weave_arc_import_prompt", { dismiss: false }), true);
    assert.equal((await book.stored()).revision, 0);
  });
});
