// Two pages of the main window on one book, each with the story weave open,
// in the real browser against the real host. An edit saved by one is not
// written over by the other: the other's next save meets the book's newer
// weave, keeps its own edit on the page and lets the author choose, either
// loading the book's version (and so the first page's edit) or putting its
// own over it. Nothing typed on either page is overwritten unseen.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { weaveOf } from "./weave_steps.mjs";

describe("the story weave on two pages of one book", { timeout: 180_000 }, () => {
  let app;
  let host;
  let bookPath;
  let first;
  let second;
  const errors = [];
  const stored = () => invokeOk(host, bookPath, "story_weave_read");
  const lines = async () => (await stored()).document.tracks.map((t) => t.title);
  const CONFLICT = "书中的故事脉络已有更新。此页的修改仍保留。";

  before(async () => {
    let page;
    ({ app, host, bookPath, page } = await startWithBook({ book: { file: "双窗.dirad", title: "双窗" }, errors }));
    first = { page, weave: weaveOf(page) };
    const other = await app.openPage({ errors, ready: "书籍工作区" });
    second = { page: other, weave: weaveOf(other) };
    await first.weave.open();
    await second.weave.open();
  });
  after(async () => {
    await app?.stop();
  });

  let base;
  it("keeps the second page's edit on its page, unsaved, when the first page saved before it", async () => {
    base = await lines();
    await first.page.bringToFront();
    await first.weave.addLine("甲线");
    await eventually(lines, (t) => t.at(-1) === "甲线", "the first page's line saved");
    await first.weave.saveLabel().getByText("已保存").waitFor(WAIT);

    await second.page.bringToFront();
    await second.weave.addLine("乙线");
    await second.weave.notice().getByText(CONFLICT).waitFor(WAIT);
    await second.weave.saveLabel().getByText("保存冲突").waitFor(WAIT);
    assert.deepEqual(await lines(), [...base, "甲线"]);
    // The page still shows its own line, and not the first page's.
    await second.weave.lineShown("乙线").waitFor(WAIT);
    assert.equal(await second.weave.lineShown("甲线").count(), 0);
  });

  it("loads the book's version on the second page only when the author confirms it", async () => {
    const { notice } = second.weave;
    await notice().getByRole("button", { name: "载入书中版本…" }).click();
    await notice().getByText("载入书中版本会放弃此页尚未保存的修改。").waitFor(WAIT);
    await notice().getByRole("button", { name: "取消" }).click();
    await second.weave.lineShown("乙线").waitFor(WAIT);

    await notice().getByRole("button", { name: "载入书中版本…" }).click();
    await notice().getByRole("button", { name: "确认载入" }).click();
    await second.weave.lineShown("甲线").waitFor(WAIT);
    await second.weave.saveLabel().getByText("已保存").waitFor(WAIT);
    assert.equal(await second.weave.lineShown("乙线").count(), 0);
    assert.deepEqual(await lines(), [...base, "甲线"]);
  });

  it("after the second page saved, puts the first page's newer edit over it only by the author's choice", async () => {
    await second.weave.renameLine("甲线", "丙线");
    const renamed = await eventually(stored, (s) => s.document.tracks.at(-1)?.title === "丙线", "the second page's rename saved");

    await first.page.bringToFront();
    await first.weave.addLine("丁线");
    await first.weave.notice().getByText(CONFLICT).waitFor(WAIT);
    assert.deepEqual(await lines(), [...base, "丙线"]);
    await first.weave.lineShown("丁线").waitFor(WAIT);

    await first.page.getByRole("button", { name: "用此页修改替换书中版本" }).click();
    const replaced = await eventually(stored, (s) => s.document.tracks.at(-1)?.title === "丁线", "the first page's version saved");
    assert.equal(replaced.revision, renamed.revision + 1);
    assert.deepEqual(
      replaced.document.tracks.map((t) => t.title),
      [...base, "甲线", "丁线"],
    );
    await first.weave.saveLabel().getByText("已保存").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});
