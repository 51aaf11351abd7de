// The open chapter when another writer changes its text, in the real page
// against the real host: a rename through the book, its undo and a snapshot
// restore are shown in the editor at once and typing then keeps them; two
// tabs on one chapter lose neither's text; and a chapter switch in the middle
// of an input-method composition stores none of its letters.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, startWithBook, storedChapter, WAIT, waitForStoredChapter } from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const FIRST = "林照推开门。\n雨还在下，林照没有回头。";
const SECOND = "渡口的船还没来。";
const THIRD = "天亮了。";

describe("the open chapter follows changes made elsewhere", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let ids;
  const errors = [];

  const invoke = (cmd, args) => invokeOk(host, bookPath, cmd, args);
  const stored = async (id) => (await storedChapter(host, bookPath, id)).content;
  const waitForStored = (id, check, what) =>
    waitForStoredChapter(
      () => storedChapter(host, bookPath, id),
      (c) => check(c.content),
      what,
    );
  const panel = () => page.locator(".tab-panel:not([hidden])");
  const editor = () => panel().getByRole("textbox", { name: "章节正文" });
  const shownText = () =>
    page.evaluate(() =>
      [...(document.querySelector('.tab-panel:not([hidden]) [aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n"),
    );
  const waitForShown = (check, what) => eventually(shownText, check, what);
  const openChapter = async (title) => {
    await panel().getByRole("complementary", { name: "章节" }).getByRole("button", { name: title, exact: true }).click();
    await page.waitForFunction((t) => document.querySelector(".tab-panel:not([hidden]) input[aria-label='章节名']")?.value === t, title, WAIT);
  };
  /** Types at the end of the shown chapter and waits until the book holds what the editor shows. */
  const typeAtEnd = async (id, text) => {
    await editor().click();
    await page.keyboard.press("Control+End");
    const want = (await shownText()) + text;
    await page.keyboard.type(text);
    await waitForStored(id, (content) => content === want, `the chapter is saved as ${want}`);
  };

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: {
        file: "雨夜.dirad",
        title: "雨夜",
        chapters: [
          { title: "第一章", content: FIRST },
          { title: "第二章", content: SECOND },
          { title: "第三章", content: THIRD },
        ],
      },
      errors,
      prepare: ({ host, bookPath }) => invokeOk(host, bookPath, "create_entity", { kind: "person", name: "林照" }),
    }));
    ids = chapters.map((c) => c.id);
    await editor().waitFor(WAIT);
  });

  after(() => app?.stop());

  /** Renames `from` to `to` in every place through the book, as the card page does. */
  async function renameEverywhere(from, to) {
    const card = (await invoke("list_entities")).find((c) => c.name === from);
    const first = await invoke("rename_preview", { entityId: card.id, from, to, offset: 0, limit: 1 });
    const all = await invoke("rename_preview", { entityId: card.id, from, to, offset: first.total, limit: 1, withPlaces: true });
    const picks = all.places.map(([chapterId, start]) => ({ chapterId, start }));
    const answer = await invoke("rename_apply", { entityId: card.id, from, to, picks });
    return answer;
  }

  it("shows a rename through the book in the open chapter, keeps it when typing, and follows its undo", async () => {
    assert.equal(await shownText(), FIRST);
    const renamed = await renameEverywhere("林照", "林昭");
    assert.equal(await stored(ids[0]), FIRST.replaceAll("林照", "林昭"));
    await waitForShown((text) => text === FIRST.replaceAll("林照", "林昭"), "the editor shows the renamed text");
    await typeAtEnd(ids[0], "。");
    assert.equal(await stored(ids[0]), FIRST.replaceAll("林照", "林昭") + "。", "typing keeps the new name");

    // The undo finds the text changed since, so it leaves this chapter; a clean rename is undone and shown.
    await invoke("rename_undo", { undo: renamed.undo });
    assert.equal(await stored(ids[0]), FIRST.replaceAll("林照", "林昭") + "。");
    await invoke("save_chapter", {
      chapterId: ids[0],
      content: FIRST,
      expectedHash: (await storedChapter(host, bookPath, ids[0])).contentHash,
    });
    await waitForShown((text) => text === FIRST, "the editor shows a save made elsewhere");
    const again = await renameEverywhere("林照", "林昭");
    await waitForShown((text) => text === FIRST.replaceAll("林照", "林昭"), "the editor shows the second rename");
    await invoke("rename_undo", { undo: again.undo });
    assert.equal(await stored(ids[0]), FIRST);
    await waitForShown((text) => text === FIRST, "the editor shows the undone rename");
    await typeAtEnd(ids[0], "！");
    assert.equal(await stored(ids[0]), FIRST + "！");
    assert.deepEqual(errors, []);
  });

  it("shows a snapshot restore in the open chapter", async () => {
    const earlier = "旧稿：林照还没出场。";
    sql(bookPath, "INSERT INTO snapshots (chapter_id, content, reason) VALUES (?, ?, 'auto')", [ids[0], earlier]);
    const snapshot = (await invoke("list_chapter_snapshots", { chapterId: ids[0] })).find((s) => s.excerpt === earlier);
    await invoke("restore_chapter_snapshot", { chapterId: ids[0], snapshotId: snapshot.id });
    assert.equal(await stored(ids[0]), earlier);
    await waitForShown((text) => text === earlier, "the editor shows the restored text");
    await typeAtEnd(ids[0], "。");
    assert.equal(await stored(ids[0]), earlier + "。");
  });

  it("keeps what two tabs on one chapter typed", async () => {
    await openChapter("第三章");
    const firstTab = page
      .getByRole("tab")
      .nth(await page.evaluate(() => [...document.querySelectorAll("[role=tab]")].findIndex((t) => t.getAttribute("aria-selected") === "true")));
    await panel().getByRole("complementary", { name: "章节" }).getByRole("button", { name: "第三章", exact: true }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "在新标签打开", exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll(".tab-panel").length >= 2, null, WAIT);
    await page.waitForFunction(() => document.querySelector(".tab-panel:not([hidden]) input[aria-label='章节名']")?.value === "第三章", null, WAIT);
    await typeAtEnd(ids[2], "雾散了。");
    assert.equal(await stored(ids[2]), THIRD + "雾散了。");

    await firstTab.click();
    await waitForShown((text) => text === THIRD + "雾散了。", "the first tab shows what the second typed");
    await typeAtEnd(ids[2], "船来了。");
    assert.equal(await stored(ids[2]), THIRD + "雾散了。船来了。", "the second tab's text is kept");
    assert.deepEqual(errors, []);
  });

  it("keeps typing that meets a change elsewhere: merged, or offered to copy", async () => {
    const saveElsewhere = async (change) => {
      const now = await storedChapter(host, bookPath, ids[2]);
      await invoke("save_chapter", { chapterId: ids[2], content: change(now.content), expectedHash: now.contentHash });
    };
    const line = THIRD + "雾散了。船来了。";
    await saveElsewhere((text) => text + "\n第二段。");
    await waitForShown((text) => text === line + "\n第二段。", "the editor shows the second paragraph");

    // Typed in one paragraph while another writer changes the other: both are kept.
    await editor().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("又");
    await saveElsewhere((text) => "晨光，" + text);
    const merged = "晨光，" + line + "\n第二段。又";
    await waitForStored(ids[2], (content) => content === merged, "the typing is saved onto the other text");
    await waitForShown((text) => text === merged, "the editor shows both");

    // Both change the same paragraph: the other text is shown, the author's own paragraph kept to copy.
    await page.keyboard.press("Control+End");
    await page.keyboard.type("再");
    await saveElsewhere((text) => text.replace("第二段。又", "第二段。改"));
    const rescue = page.getByRole("alert").filter({ hasText: "这段内容没能保存" });
    await rescue.waitFor(WAIT);
    assert.equal(await rescue.getByRole("textbox", { name: "没能保存的内容" }).inputValue(), "第 2 段\n第二段。又再");
    await waitForShown((text) => text === "晨光，" + line + "\n第二段。改", "the editor shows the text stored elsewhere");
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "outside-change-kept", look);
    }
    await rescue.getByRole("button", { name: "收起" }).click();
    assert.equal(await stored(ids[2]), "晨光，" + line + "\n第二段。改");
    assert.deepEqual(errors, []);
  });

  it("stores none of the letters of a composition when the author switches chapter", async () => {
    await openChapter("第二章");
    await editor().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("夜");
    await waitForStored(ids[1], (content) => content === SECOND + "夜", "the typed character is saved");
    const ime = await inputMethod(page);
    await ime.compose("z", "zh", "zhong", "zhong y", "zhong yu");
    await page.waitForFunction(() => document.querySelector('.tab-panel:not([hidden]) [aria-label="章节正文"]').textContent.endsWith("zhong yu"), null, WAIT);
    await openChapter("第一章");
    await ime.detach();
    // Longer than the quiet time and the longest wait of a save.
    await page.waitForTimeout(2600);
    assert.equal(await stored(ids[1]), SECOND + "夜");
    await openChapter("第二章");
    assert.equal(await shownText(), SECOND + "夜");
    assert.deepEqual(errors, []);
  });
});
