// One author's whole way with a clue in the real page: registered from a
// selection of chapter 1, given a planned reveal and a due chapter in the
// margin (set, then postponed), answered by a passage of chapter 3, its note
// following text typed above it through the editor's undo and redo keys, and
// everything still there after the program quits and starts again on the
// same book file.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, WAIT } from "./app.mjs";
import { foreshadowPage, startForeshadowBook } from "./foreshadow_page.mjs";

const FIRST = "她又看见那只铜铃。\n风很大，窗外的树在摇。";
const SECOND = "第二天没有下雨。";
const THIRD = "原来铜铃是母亲留下的。";

describe("a clue's whole path across a restart", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapters;
  const errors = [];

  const { editor, bubble, lane, toast, registry, waitForRegistry, passageBox, selectWithMouse, openChapter } = foreshadowPage({
    page: () => page,
    host: () => host,
    bookPath: () => bookPath,
  });
  const clueNote = () => lane().getByRole("group", { name: "伏笔：那只铜铃" });

  /** The note of the clue is level with its passage and right of it. */
  async function noteBesidePassage() {
    const passage = await passageBox("那只铜铃");
    const note = await clueNote().boundingBox();
    assert.ok(note.x > passage.x + passage.width, "the note stands right of its passage");
    assert.ok(Math.abs(note.y - passage.y) < 40, `the note at ${note.y} is level with its passage at ${passage.y}`);
  }

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startForeshadowBook({
      file: "铜铃全程.dirad",
      chapters: [
        { title: "第一章", content: FIRST },
        { title: "第二章", content: SECOND },
        { title: "第三章 来历", content: THIRD },
      ],
      errors,
    }));
  });

  after(() => app?.stop());

  it("registers, plans, dates, answers and edits a clue, and finds it all again after a restart", async () => {
    // Registered from a selection of chapter 1.
    await selectWithMouse("那只铜铃");
    await bubble().getByRole("button", { name: "登记伏笔" }).click();
    await toast().getByText("已登记伏笔").waitFor(WAIT);
    const registered = await waitForRegistry((r) => r.clues.length === 1, "the clue never reached the book");
    const clueId = registered.clues[0].id;
    await clueNote().getByText("待安排").waitFor(WAIT);

    // A planned reveal gives the note its due control.
    await clueNote().getByRole("button", { name: "暂无对应揭示" }).click();
    const plan = page.getByRole("dialog", { name: "安排揭示" });
    await plan.getByRole("textbox", { name: "新揭示的标题" }).fill("铜铃的来历");
    await plan.getByRole("button", { name: "添加揭示" }).click();
    await plan.waitFor({ state: "detached", ...WAIT });
    await waitForRegistry((r) => r.reveals.length === 1 && r.links.length === 1, "the planned reveal never reached the book");
    await clueNote().getByText("待揭示").waitFor(WAIT);

    const due = async () => (await registry()).clues.find((c) => c.id === clueId).date;
    await clueNote().hover();
    const control = clueNote().getByRole("group", { name: "预计揭示" });
    await control.getByRole("button", { name: "预计揭示章" }).click();
    const dialog = clueNote().getByRole("dialog", { name: "预计揭示章" });
    await dialog.getByRole("textbox").fill("5");
    await dialog.getByRole("button", { name: "保存预计章" }).click();
    await toast().getByText("预计第 5 章揭示").waitFor(WAIT);
    await eventually(due, (d) => d?.ordinal === 5 && d.source === "author", "the due chapter was never set");
    await clueNote().hover();
    await control.getByRole("button", { name: "延后 1 章" }).click();
    await toast().getByText("已延后到第 6 章").waitFor(WAIT);
    await eventually(due, (d) => d?.ordinal === 6, "the due chapter was never postponed");

    // Chapter 3 answers it.
    await openChapter("第三章 来历", "原来");
    await selectWithMouse("铜铃是母亲留下的");
    await bubble().getByRole("button", { name: "记为揭示" }).click();
    const mark = page.getByRole("dialog", { name: "记为揭示" });
    // The planned reveal of the clue is offered; choosing it writes its passage here.
    await mark.getByText("伏笔待揭示 · 第 1 章").waitFor(WAIT);
    await mark.getByRole("radio", { name: /铜铃的来历/ }).check();
    await mark.getByRole("button", { name: "记为揭示" }).click();
    await mark.waitFor({ state: "detached", ...WAIT });
    await toast().getByText("已记为揭示").waitFor(WAIT);
    const answered = await waitForRegistry(
      (r) => r.anchors.some((a) => a.chapterId === chapters[2].id && a.quote === "铜铃是母亲留下的"),
      "the reveal's passage never reached the book",
    );
    assert.equal(answered.reveals.length, 1, "the planned reveal took the passage, no second one");
    const revealAnchor = answered.anchors.find((a) => a.chapterId === chapters[2].id);
    assert.deepEqual(
      answered.links.map((l) => [l.clueId, l.revealId, l.live]),
      [[clueId, answered.reveals[0].id, true]],
    );
    assert.equal(answered.reveals[0].title, "铜铃的来历");
    assert.ok(revealAnchor);

    // Text typed above the passage carries its note down; undo and redo with the editor's keys.
    await openChapter("第一章", "那只铜铃");
    await clueNote().getByText("已揭示").waitFor(WAIT);
    const level = (await clueNote().boundingBox()).y;
    const start = await passageBox("她又");
    await page.mouse.click(start.x + 1, start.y + start.height / 2);
    await page.keyboard.type("清晨。");
    await page.keyboard.press("Enter");
    await eventually(async () => (await clueNote().boundingBox()).y, (y) => y > level + 10, "the note never followed its passage down");
    await noteBesidePassage();
    const typedAnchor = async () => (await registry()).anchors.find((a) => a.id === registered.clues[0].anchorId);
    await eventually(typedAnchor, (a) => a.start === 8, "the moved passage was never stored");

    await editor().press("Control+z");
    await eventually(() => editor().textContent(), (t) => t === FIRST.replace("\n", ""), "the editor's undo never took the typing back");
    await eventually(async () => (await clueNote().boundingBox()).y, (y) => Math.abs(y - level) < 2, "the note never went back up");
    await editor().press("Control+y");
    await eventually(() => editor().textContent(), (t) => t === `清晨。${FIRST}`.replace("\n", ""), "the editor's redo never put the typing back");
    await eventually(typedAnchor, (a) => a.start === 8 && a.quote === "那只铜铃", "the redone passage was never stored");
    await page.getByText("已保存", { exact: true }).waitFor(WAIT);
    const before = await registry();

    // Quit cleanly and start again on the same book file.
    await page.close();
    const { code, signal } = await app.host.stop();
    assert.deepEqual([code, signal], [0, null], "the host did not quit cleanly");
    host = await app.restartHost();
    const opened = await host.invoke("main", "open_book", { path: bookPath });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    const again = await registry();
    assert.deepEqual(
      [again.clues, again.reveals, again.links, again.anchors],
      [before.clues, before.reveals, before.links, before.anchors],
    );
    assert.equal(again.clues[0].date.ordinal, 6);

    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await editor().filter({ hasText: "清晨。" }).waitFor(WAIT);
    await clueNote().getByText("已揭示").waitFor(WAIT);
    await clueNote().getByRole("button", { name: "铜铃的来历" }).waitFor(WAIT);
    await noteBesidePassage();
    await openChapter("第三章 来历", "原来");
    const revealNote = lane().getByRole("group", { name: "揭示：铜铃的来历" });
    await revealNote.getByText("第 1 章伏笔").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});
