// The chapter's foreshadow margin in the real page: notes stand beside the
// registered passages and follow the text as it is typed (and stay put while
// an input method composes), a context-menu edit is undone with the editor's
// key, a text drop adds a passage to a clue, a note dropped on another merges
// them, and the due control sets and postpones a clue's due chapter and undoes
// it. The registry is read back from the host after every step.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, WAIT } from "./app.mjs";
import { foreshadowPage, passageIn, startForeshadowBook } from "./foreshadow_page.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const FIRST = "她又看见那只铜铃。\n风很大，窗外的树在摇。\n母亲的信还在抽屉里。";
const SECOND = "原来铜铃是母亲留下的。";

describe("the chapter's foreshadow margin", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapters;
  let bell;
  let letter;
  const errors = [];

  const { editor, lane, note, toast, registry, waitForRegistry, passageBox, selectText } = foreshadowPage({
    page: () => page,
    host: () => host,
    bookPath: () => bookPath,
  });

  /** The caret before the first character of the text, put there with the mouse. */
  async function caretAtStart() {
    const first = await passageBox((await editor().textContent()).slice(0, 2));
    await page.mouse.click(first.x + 1, first.y + first.height / 2);
  }

  /** The editor's selection dragged onto the element labelled `label`: dragstart in the editor, dragenter, dragover and drop on the target, dragend. */
  async function dropSelectionOn(label, between = async () => {}) {
    await page.evaluate(() => {
      window.__drag = new DataTransfer();
      const source = document.querySelector(".chapter-editor-text");
      source.dispatchEvent(new DragEvent("dragstart", { bubbles: true, cancelable: true, dataTransfer: window.__drag }));
    });
    await between();
    return page.evaluate((label) => {
      const source = document.querySelector(".chapter-editor-text");
      const target = document.querySelector(`[aria-label="${label}"]`);
      const box = target.getBoundingClientRect();
      const at = { clientX: box.left + box.width / 2, clientY: box.top + 10 };
      const send = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: window.__drag, ...at }));
      send(target, "dragenter");
      const accepted = !send(target, "dragover");
      send(target, "drop");
      send(source, "dragend");
      return accepted;
    }, label);
  }

  /** Drags with the mouse from one point to the centre of `target`, in steps, so the page sees the drag start and the drag over. */
  async function dragTo(from, target) {
    const to = await target.boundingBox();
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(from.x + ((to.x + to.width / 2 - from.x) * i) / 8, from.y + ((to.y + 20 - from.y) * i) / 8);
    await page.mouse.up();
  }

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startForeshadowBook({
      file: "铜铃边注.dirad",
      chapters: [
        { title: "第一章", content: FIRST },
        { title: "第二章 来历", content: SECOND },
      ],
      errors,
      prepare: async ({ host, bookPath, chapters }) => {
        const { session } = await invokeOk(host, bookPath, "foreshadow_chapter_registry", { chapterId: chapters[0].id });
        const register = async (quote) =>
          (await invokeOk(host, bookPath, "foreshadow_register_clue", { session, passage: passageIn(chapters[0].id, FIRST, quote) })).result;
        bell = await register("那只铜铃");
        letter = await register("母亲的信");
        await invokeOk(host, bookPath, "foreshadow_mark_reveal", {
          session,
          passage: passageIn(chapters[1].id, SECOND, "铜铃是母亲留下的"),
          title: "铜铃的来历",
          clueIds: [bell],
        });
        await invokeOk(host, bookPath, "foreshadow_due_set", {
          clueId: letter,
          due: { ordinal: 5, source: "author" },
        });
      },
    }));
  });

  after(() => app?.stop());

  it("shows a note level with each registered passage and the switch that hides them", async () => {
    await note("那只铜铃").waitFor(WAIT);
    await note("母亲的信").waitFor(WAIT);
    await note("那只铜铃").getByText("已揭示").waitFor(WAIT);
    await note("那只铜铃").getByRole("button", { name: "铜铃的来历" }).waitFor(WAIT);
    await note("母亲的信").getByText("预计第 5 章揭示").waitFor(WAIT);
    for (const quote of ["那只铜铃", "母亲的信"]) {
      const passage = await passageBox(quote);
      const box = await note(quote).boundingBox();
      assert.ok(box.x > passage.x + passage.width, `the note of ${quote} stands right of its passage`);
      assert.ok(Math.abs(box.y - passage.y) < 40, `the note of ${quote} at ${box.y} is level with its passage at ${passage.y}`);
    }
    const upper = await note("那只铜铃").boundingBox();
    const lower = await note("母亲的信").boundingBox();
    assert.ok(lower.y >= upper.y + upper.height + 7, `the notes overlap: ${JSON.stringify([upper, lower])}`);
    for (const look of LOOKS) {
      await useLook(page, look);
      await note("那只铜铃").waitFor(WAIT);
      await page.waitForTimeout(100);
      await shoot(page, "foreshadow-margin", look);
    }
    // Too narrow for both margins: the notes first, the structure band on request.
    await useLook(page, LOOKS[2]);
    const picks = page.getByRole("group", { name: "边栏" });
    assert.equal(await picks.getByRole("button", { name: "伏笔与揭示" }).getAttribute("aria-pressed"), "true");
    await picks.getByRole("button", { name: "结构与心理" }).click();
    await lane().waitFor({ state: "hidden", ...WAIT });
    await picks.getByRole("button", { name: "伏笔与揭示" }).click();
    await note("那只铜铃").waitFor(WAIT);
    await useLook(page, LOOKS[0]);
    assert.equal(await picks.count(), 0, "the wide window still offers one margin at a time");

    // The reveal's chapter shows its note with the chapter of its clue.
    await page.getByRole("button", { name: "第二章 来历", exact: true }).click();
    const revealNote = lane().getByRole("group", { name: "揭示：铜铃的来历" });
    await revealNote.getByText("呼应 1 处").waitFor(WAIT);
    await revealNote.getByText("第 1 章伏笔").waitFor(WAIT);
    for (const look of LOOKS.slice(0, 2)) {
      await useLook(page, look);
      await revealNote.hover();
      await revealNote.getByText("“那只铜铃”").waitFor(WAIT);
      await shoot(page, "foreshadow-margin-reveal", look);
    }
    await useLook(page, LOOKS[0]);
    await page.getByRole("button", { name: "第一章", exact: true }).click();
    await note("那只铜铃").waitFor(WAIT);
    const toggle = page.getByRole("checkbox", { name: "伏笔" });
    await toggle.uncheck();
    await lane().waitFor({ state: "detached", ...WAIT });
    assert.equal(await page.evaluate(() => localStorage.getItem("quillstead:foreshadow-marks")), "off");
    await toggle.check();
    await note("那只铜铃").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });

  it("moves the notes with the text typed above them and keeps them still while an input method composes", async () => {
    const before = (await note("母亲的信").boundingBox()).y;
    await caretAtStart();
    await page.keyboard.type("清晨。");
    await page.keyboard.press("Enter");
    await eventually(
      async () => (await note("母亲的信").boundingBox()).y,
      (y) => y > before + 10,
      "the note never followed its passage down",
    );
    const passage = await passageBox("母亲的信");
    const moved = await note("母亲的信").boundingBox();
    assert.ok(Math.abs(moved.y - passage.y) < 40, `the note at ${moved.y} is level with its passage at ${passage.y}`);

    const ime = await inputMethod(page);
    await caretAtStart();
    const held = (await note("母亲的信").boundingBox()).y;
    await ime.compose("q", "qi", "qing");
    await page.waitForTimeout(200);
    assert.equal((await note("母亲的信").boundingBox()).y, held, "the note moved mid-composition");
    await ime.choose("晴");
    await ime.detach();
    assert.deepEqual(errors, []);
  });

  it("deletes a clue from its context menu and takes it back with the editor's undo key", async () => {
    await note("母亲的信").click({
      button: "right",
      position: { x: 20, y: 8 },
    });
    const menu = page.getByRole("menu", { name: "伏笔边注操作" });
    await menu.waitFor(WAIT);
    await menu.getByRole("menuitem", { name: "删除此伏笔" }).click();
    await toast().getByText("已删除伏笔登记及其所有对应").waitFor(WAIT);
    await waitForRegistry((r) => !r.clues.some((c) => c.id === letter), "the clue was never deleted");
    await note("母亲的信").waitFor({ state: "detached", ...WAIT });
    await editor().press("Control+z");
    await waitForRegistry((r) => r.clues.some((c) => c.id === letter), "the editor's undo never brought the clue back");
    await note("母亲的信").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });

  it("renames a reveal from its note's title and undoes it from the notice", async () => {
    await page.getByRole("button", { name: "第二章 来历", exact: true }).click();
    const revealNote = lane().getByRole("group", { name: "揭示：铜铃的来历" });
    await revealNote.getByRole("button", { name: "铜铃的来历" }).click();
    const dialog = page.getByRole("dialog", { name: "修改揭示标题" });
    await dialog.getByRole("textbox", { name: "揭示标题" }).fill("  ");
    assert.equal(await dialog.getByRole("button", { name: "保存" }).isDisabled(), true);
    await dialog.getByRole("textbox", { name: "揭示标题" }).fill("母亲的铜铃");
    await dialog.getByRole("button", { name: "保存" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await toast().getByText("已修改揭示标题").waitFor(WAIT);
    await waitForRegistry((r) => r.reveals[0].title === "母亲的铜铃", "the reveal was never renamed");
    await lane().getByRole("group", { name: "揭示：母亲的铜铃" }).waitFor(WAIT);
    await toast().getByRole("button", { name: "撤销" }).click();
    await waitForRegistry((r) => r.reveals[0].title === "铜铃的来历", "the rename was never undone");
    await lane().getByRole("group", { name: "揭示：铜铃的来历" }).waitFor(WAIT);
    await page.getByRole("button", { name: "第一章", exact: true }).click();
    await note("母亲的信").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });

  it("postpones and sets the due chapter from the note and undoes the change", async () => {
    const due = async () => (await registry()).clues.find((c) => c.id === letter).date;
    await note("母亲的信").hover();
    const control = note("母亲的信").getByRole("group", { name: "预计揭示" });
    await control.getByRole("button", { name: "延后 1 章" }).click();
    await toast().getByText("已延后到第 6 章").waitFor(WAIT);
    await eventually(due, (d) => d.ordinal === 6, "the due chapter was never postponed");
    await toast().getByRole("button", { name: "撤销" }).click();
    await eventually(due, (d) => d.ordinal === 5, "the postponement was never undone");
    // The note is drawn again for the undo: hovered only once it shows the undone chapter.
    await note("母亲的信").getByText("预计第 5 章揭示").waitFor(WAIT);

    await note("母亲的信").hover();
    await control.getByRole("button", { name: "预计揭示章" }).click();
    const dialog = note("母亲的信").getByRole("dialog", { name: "预计揭示章" });
    await dialog.getByRole("textbox").fill("0");
    assert.equal(await dialog.getByRole("button", { name: "保存预计章" }).isDisabled(), true);
    await dialog.getByRole("textbox").fill("9");
    await dialog.getByRole("button", { name: "保存预计章" }).click();
    await toast().getByText("预计第 9 章揭示").waitFor(WAIT);
    await eventually(due, (d) => d.ordinal === 9 && d.source === "author", "the due chapter was never set");
    await note("母亲的信").getByText("预计第 9 章揭示").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });

  it("adds a passage dragged from the text onto a clue's note", async () => {
    // Headless Chromium starts no native drag from a text selection under a
    // scripted mouse, so the drag's events are sent as the browser would send
    // them, with one DataTransfer from the start in the editor to the drop.
    // Text typed between the drag's start and its drop: the drop is refused.
    await selectText("窗外的树");
    await dropSelectionOn("伏笔：那只铜铃", async () => {
      await page.keyboard.press("End");
      await page.keyboard.type("啊");
    });
    await toast().getByText("拖动时原文已变动，请重新选择。").waitFor(WAIT);
    assert.equal(await page.getByRole("dialog", { name: "加入伏笔原文" }).count(), 0);
    await page.keyboard.press("Backspace");

    await selectText("窗外的树");
    assert.equal(await dropSelectionOn("伏笔：那只铜铃"), true, "the note never took the drag");
    const dialog = page.getByRole("dialog", { name: "加入伏笔原文" });
    await dialog.getByText("这段原文将加入伏笔，共用它已有的揭示。").waitFor(WAIT);
    for (const look of LOOKS.slice(0, 2)) {
      await useLook(page, look);
      await shoot(page, "foreshadow-margin-drop", look);
    }
    await dialog.getByRole("button", { name: "确认加入" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await toast().getByText("已加入伏笔原文").waitFor(WAIT);
    const added = await waitForRegistry((r) => r.clues.find((c) => c.id === bell)?.anchorIds.length === 2, "the passage never joined the clue");
    const quotes = added.clues.find((c) => c.id === bell).anchorIds.map((id) => added.anchors.find((a) => a.id === id).quote);
    assert.deepEqual(quotes.sort(), ["窗外的树", "那只铜铃"].sort());
    assert.equal(await editor().textContent(), `晴清晨。${FIRST}`.replaceAll("\n", ""));
    assert.deepEqual(errors, []);
  });

  it("merges a clue whose note is dropped on another", async () => {
    await note("母亲的信").waitFor(WAIT);
    const from = await note("母亲的信").boundingBox();
    await dragTo({ x: from.x + 30, y: from.y + 10 }, note("那只铜铃"));
    const dialog = page.getByRole("dialog", { name: "合并伏笔" });
    await dialog.getByText("两处正文位置都会保留，并共用已有的揭示。").waitFor(WAIT);
    await dialog.getByRole("button", { name: "确认合并" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await toast().getByText("已合并两处伏笔").waitFor(WAIT);
    const merged = await waitForRegistry((r) => r.clues.length === 1, "the clues were never merged");
    assert.equal(merged.clues[0].anchorIds.length, 3);
    await note("母亲的信").waitFor({ state: "detached", ...WAIT });
    assert.deepEqual(errors, []);
  });
});
