// Putting registered passages right in the real page: from the foreshadow
// library the author jumps to a passage of a chapter stored with Windows line
// endings, meets a passage whose chapter was edited behind the page, picks a
// new passage for one whose text was cut out (the write page's repoint bar),
// and binds a planned reveal to a passage dragged over in the bind dialog.
// The registry is read back from the host after every edit.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, storedChapter, WAIT } from "./app.mjs";
import { foreshadowPage, passageIn, startForeshadowBook } from "./foreshadow_page.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const FIRST = "她拾起那只铜铃。\n风很大。";
const SECOND = "母亲的信还在抽屉里。\n信封已经发黄。";
const THIRD = "风起了。\r\n原来铜铃是母亲留下的。\r\n码头很静。";

describe("repairing, locating and binding passages", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapters;
  const errors = [];
  const ids = {};
  const fp = foreshadowPage({ page: () => page, host: () => host, bookPath: () => bookPath });
  const { editor, toast, registry, waitForRegistry, selectText, library, card, libraryMode: mode, openLibrary } = fp;

  const passageOf = (within, quote) => within.locator(".fl-passage").filter({ hasText: quote });
  const editorSelection = () => page.evaluate(() => document.getSelection().toString());
  const anchorOf = async (quote) => (await registry()).anchors.find((a) => a.registeredQuote === quote);
  const save = async (chapterId, content) => {
    const { contentHash } = await storedChapter(host, bookPath, chapterId);
    await invokeOk(host, bookPath, "save_chapter", { chapterId, content, expectedHash: contentHash });
  };

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startForeshadowBook({
      file: "铜铃修复.dirad",
      chapters: [
        { title: "第一章 雾港", content: FIRST },
        { title: "第二章 来信", content: SECOND },
        { title: "第三章 来历", content: "占位。" },
      ],
      errors,
      prepare: async ({ host, bookPath, chapters }) => {
        host.bookPath = bookPath;
        const { contentHash } = await storedChapter(host, bookPath, chapters[2].id);
        await invokeOk(host, bookPath, "save_chapter", { chapterId: chapters[2].id, content: THIRD, expectedHash: contentHash });
        assert.equal((await storedChapter(host, bookPath, chapters[2].id)).content, THIRD, "the chapter keeps its CRLF line endings");
        const { session } = await invokeOk(host, bookPath, "foreshadow_registry");
        const edit = (cmd, args) => invokeOk(host, bookPath, cmd, { session, ...args });
        ids.bell = (await edit("foreshadow_register_clue", { passage: passageIn(chapters[0].id, FIRST, "那只铜铃") })).result;
        ids.letter = (await edit("foreshadow_register_clue", { passage: passageIn(chapters[1].id, SECOND, "母亲的信") })).result;
        ids.origin = (await edit("foreshadow_mark_reveal", { passage: passageIn(chapters[2].id, THIRD, "铜铃是母亲留下的"), title: "铜铃的来历", clueIds: [ids.bell] }))
          .result;
        ids.planned = (await edit("foreshadow_assign", { rows: [{ clueId: ids.letter, revealId: null }], target: { title: "信的来历" } })).result.revealId;
      },
    }));
  });

  after(() => app?.stop());

  it("locates a passage of a CRLF chapter in the editor, and one whose chapter moved only after reading again", async () => {
    await openLibrary();
    const tabs = () => page.locator(".tab-strip").getByRole("tab").count();
    const before = await tabs();
    await passageOf(card("铜铃的来历"), "铜铃是母亲留下的").getByRole("button", { name: "定位原文" }).click();
    await editor().filter({ hasText: "码头很静" }).waitFor(WAIT);
    assert.equal(await tabs(), before, "a plain click opens the write page in a tab already open");
    // Each "\r\n" is one line break in the editor: the selection is the passage itself.
    await page.waitForFunction(() => document.getSelection().toString() === "铜铃是母亲留下的", null, WAIT);

    // Chapter 1 is edited elsewhere while the library keeps what it read: its offsets no longer fit.
    await openLibrary();
    await card("铜铃的来历").waitFor(WAIT);
    await save(chapters[0].id, "那天夜里，" + FIRST);
    await passageOf(card("铜铃的来历"), "那只铜铃").getByRole("button", { name: "定位原文" }).click();
    const moved = toast().filter({ hasText: "正文位置已变化，重新读取伏笔后可以再次定位。" });
    await moved.waitFor(WAIT);
    assert.equal(await library().isVisible(), true, "the library stays on screen");
    await moved.getByRole("button", { name: "重新读取" }).click();
    // Read again, the passage is found where it now stands; a Ctrl-click opens a tab of its own.
    await passageOf(card("铜铃的来历"), "那只铜铃").getByRole("button", { name: "定位原文" }).click({ modifiers: ["Control"] });
    await editor().filter({ hasText: "那天夜里" }).waitFor(WAIT);
    assert.equal(await tabs(), before + 1);
    await page.waitForFunction(() => document.getSelection().toString() === "那只铜铃", null, WAIT);
    assert.deepEqual(errors, []);
  });

  it("picks a new passage for one whose text was cut, through the write page's repoint bar", async () => {
    // The letter's passage is cut out in the editor while the library waits in its hidden tab.
    await openLibrary();
    await mode("未揭示").click();
    const planned = card("信的来历");
    await passageOf(planned, "母亲的信").waitFor(WAIT);
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "写作", exact: true }).click();
    await fp.openChapter("第二章 来信", "母亲的信");
    await selectText("母亲的信");
    await page.keyboard.press("Delete");
    await page.getByText("已保存", { exact: true }).filter({ visible: true }).waitFor(WAIT);
    await waitForRegistry((r) => r.anchors.some((a) => a.registeredQuote === "母亲的信" && !a.live), "the cut passage never showed as gone");
    // Shown again, the library reads what the save changed.
    await openLibrary();
    const gone = passageOf(planned, "母亲的信");
    await gone.getByText("原文已删除").waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-passage-repair", look);
    }
    await gone.getByRole("button", { name: "重新选原文" }).click();

    const bar = page.getByRole("region", { name: "重新选原文" });
    await bar.getByText("选中新的原文后点「改为这段」").waitFor(WAIT);
    await editor().filter({ hasText: "还在抽屉里" }).waitFor(WAIT);
    await page.mouse.click(1, 1);
    await bar.getByRole("button", { name: "改为这段" }).click();
    await toast().filter({ hasText: "请先在正文中选中新的原文" }).waitFor(WAIT);
    await selectText("信封已经发黄");
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-repoint-bar", look);
    }
    await bar.getByRole("button", { name: "改为这段" }).click();
    await toast().filter({ hasText: "已改为所选原文" }).waitFor(WAIT);
    await bar.waitFor({ state: "detached", ...WAIT });
    const repointed = await waitForRegistry(
      (r) => r.anchors.some((a) => a.quote === "信封已经发黄" && a.live),
      "the anchor never took the new passage",
    );
    const anchor = repointed.anchors.find((a) => a.quote === "信封已经发黄");
    assert.deepEqual([anchor.chapterId, anchor.start, anchor.state], [chapters[1].id, 7, "normal"]);
    assert.equal(repointed.clues.find((c) => c.id === ids.letter).anchorId, anchor.id);
    assert.equal(await anchorOf("母亲的信"), undefined);
    assert.deepEqual(errors, []);
  });

  it("binds a planned reveal to a passage dragged over in a CRLF chapter", async () => {
    // The library tab, shown again, reads the registry as the repoint left it.
    await openLibrary();
    await mode("未揭示").click();
    await passageOf(card("信的来历"), "信封已经发黄").waitFor(WAIT);
    await card("信的来历").getByRole("button", { name: "绑定揭示正文" }).click();
    const dialog = page.getByRole("dialog", { name: "绑定揭示正文" });
    await dialog.getByText("选择「信的来历」发生的章节，拖选对应的一句或一段正文。").waitFor(WAIT);
    await dialog.getByRole("combobox").selectOption({ label: "第 3 章 · 第三章 来历" });
    const text = dialog.getByRole("textbox", { name: "章节原文" });
    await text.waitFor(WAIT);
    assert.equal(await text.inputValue(), THIRD.replace(/\r\n/g, "\n"));
    const bind = dialog.getByRole("button", { name: "绑定正文" });
    assert.equal(await bind.isDisabled(), true);

    // A drag over "码头很静", as a person selects in the text box.
    const shown = THIRD.replace(/\r\n/g, "\n");
    const from = shown.indexOf("码头很静");
    await text.evaluate((el, [from, to]) => {
      el.focus();
      el.setSelectionRange(from, to);
      el.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
    }, [from, from + 4]);
    await dialog.locator(".passage-picker-quote").filter({ hasText: "码头很静" }).waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-bind-dialog", look);
    }
    await bind.click();
    await dialog.waitFor({ state: "detached", ...WAIT }).catch(async (e) => {
      throw new Error(`${e.message}\n${await dialog.textContent()}`);
    });
    await toast().filter({ hasText: "已绑定揭示正文" }).waitFor(WAIT);
    const bound = await waitForRegistry((r) => r.reveals.find((x) => x.id === ids.planned)?.anchorId != null, "the reveal was never bound");
    const anchor = bound.anchors.find((a) => a.id === bound.reveals.find((x) => x.id === ids.planned).anchorId);
    // Both line breaks before it count two in the stored text.
    assert.deepEqual([anchor.chapterId, anchor.quote, anchor.start], [chapters[2].id, "码头很静", THIRD.indexOf("码头很静")]);
    assert.equal(THIRD.indexOf("码头很静"), from + 2);
    assert.deepEqual(errors, []);
  });
});
