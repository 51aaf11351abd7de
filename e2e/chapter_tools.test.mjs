// The chapter tools of the write page against the real back end: renumbering
// titles through the dialog and undoing it, putting back an earlier version
// from the history, and ignoring a chapter's change.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, startWithBook, storedChapter, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";

describe("the chapter tools of the write page", { timeout: 180_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const errors = [];

  const call = (cmd, args) => invokeOk(host, bookPath, cmd, args);
  const chapters = async () => (await call("list_volumes")).flatMap((v) => v.chapters);
  const chapterId = async (name) => (await chapters()).find((c) => c.title === name).id;

  const panel = () => page.getByRole("complementary", { name: "章节" });
  const title = (text) => panel().getByRole("button", { name: text, exact: true });
  const menuEntry = (name) => page.getByRole("menuitem", { name, exact: true });
  const notice = (text) => page.getByRole("status").filter({ hasText: text });
  const waitForTitles = (titles) =>
    page.waitForFunction(
      (want) => JSON.stringify([...document.querySelectorAll(".catalogue-title")].map((b) => b.textContent)) === want,
      JSON.stringify(titles),
      WAIT,
    );
  // The chapter text as the page shows it, a plain field or an editor.
  const waitForShownText = (text) =>
    page.waitForFunction(
      (want) => {
        const el = document.querySelector('[aria-label="章节正文"]');
        return !!el && ("value" in el && typeof el.value === "string" ? el.value : el.innerText.replace(/\n+$/, "")) === want;
      },
      text,
      WAIT,
    );

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({
      book: {
        file: "潮声.dirad",
        title: "潮声",
        volumes: [
          {
            title: "正文",
            chapters: [
              { title: "楔子", content: "江上起了雾。" },
              { title: "第1章", content: "船到了渡口。" },
              { title: "第2章", content: "天色已晚。" },
            ],
          },
        ],
      },
      errors,
      // The analysis has no commands here yet: the prologue is marked as analysed and edited since, by SQL of the test's own.
      prepare: ({ bookPath, chapters: list }) => {
        const prologue = list.find((c) => c.title === "楔子").id;
        sql(bookPath, "INSERT INTO ai_chapters (chapter_id, text_hash) VALUES (?, '0000000000000000')", [prologue]);
        sql(bookPath, "UPDATE chapters SET change_status = 'modified' WHERE id = ?", [prologue]);
      },
    }));
    await waitForTitles(["楔子", "第1章", "第2章"]);
  });

  after(() => app?.stop());

  it("renumbers the titles through the dialog and undoes it from the notice", async () => {
    await panel().getByRole("button", { name: "正文：卷的操作" }).click();
    await menuEntry("智能排列章节").click();
    const dialog = page.getByRole("dialog", { name: "智能排列章节" });
    const list = dialog.getByRole("list", { name: "改名清单" });
    await list.waitFor(WAIT);
    // The prologue holds position 1 and keeps its title.
    assert.deepEqual(await list.getByRole("listitem").allTextContents(), ["第1章 → 第2章", "第2章 → 第3章"]);
    await dialog.getByText("按全稿目录更新 2 个标题的章号。自定义标题保留原名和位置。").waitFor(WAIT);

    await dialog.getByRole("button", { name: "确认改名" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await waitForTitles(["楔子", "第2章", "第3章"]);
    assert.deepEqual(
      (await chapters()).map((c) => c.title),
      ["楔子", "第2章", "第3章"],
    );
    // Nothing is left to renumber now.
    assert.deepEqual(await call("preview_chapter_numbering"), []);

    const applied = notice("已更新 2 个章节标题");
    await applied.waitFor(WAIT);
    await applied.getByRole("button", { name: "撤销" }).click();
    await notice("已撤销智能排列").waitFor(WAIT);
    await waitForTitles(["楔子", "第1章", "第2章"]);
    assert.deepEqual(
      (await chapters()).map((c) => c.title),
      ["楔子", "第1章", "第2章"],
    );

    // Renumbered once more, nothing is left: the dialog says so and offers only 关闭.
    await panel().getByRole("button", { name: "正文：卷的操作" }).click();
    await menuEntry("智能排列章节").click();
    await dialog.getByRole("button", { name: "确认改名" }).click();
    await waitForTitles(["楔子", "第2章", "第3章"]);
    await panel().getByRole("button", { name: "正文：卷的操作" }).click();
    await menuEntry("智能排列章节").click();
    await dialog.getByText("没有需要更新的章节标题。").waitFor(WAIT);
    assert.equal(await dialog.getByRole("button", { name: "确认改名" }).count(), 0);
    await dialog.getByRole("button", { name: "关闭" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    assert.deepEqual(errors, []);
  });

  it("refuses a list that went stale after the preview and previews again", async () => {
    const third = await chapterId("第3章");
    await call("rename_chapter", { chapterId: third, title: "第9章" });
    await panel().getByRole("button", { name: "正文：卷的操作" }).click();
    await menuEntry("智能排列章节").click();
    const dialog = page.getByRole("dialog", { name: "智能排列章节" });
    const list = dialog.getByRole("list", { name: "改名清单" });
    await list.waitFor(WAIT);
    assert.deepEqual(await list.getByRole("listitem").allTextContents(), ["第9章 → 第3章"]);

    await call("rename_chapter", { chapterId: third, title: "第8章" });
    await dialog.getByRole("button", { name: "确认改名" }).click();
    await dialog.getByRole("alert").getByText("目录或标题已变化，请重新预览").waitFor(WAIT);
    assert.equal(await dialog.getByRole("button", { name: "确认改名" }).isDisabled(), true);
    assert.equal((await chapters()).find((c) => c.id === third).title, "第8章");

    await dialog.getByRole("button", { name: "重新预览" }).click();
    await list.getByText("第8章 → 第3章").waitFor(WAIT);
    await dialog.getByRole("button", { name: "确认改名" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await notice("已更新 1 个章节标题").waitFor(WAIT);
    assert.deepEqual(
      (await chapters()).map((c) => c.title),
      ["楔子", "第2章", "第3章"],
    );
    await waitForTitles(["楔子", "第2章", "第3章"]);
    assert.deepEqual(errors, []);
  });

  it("restores an earlier version from the history and keeps the replaced text", async (t) => {
    const id = await chapterId("第2章");
    const original = "船到了渡口。";
    const changed = "船到了渡口，雾也散了。";
    const { contentHash } = await storedChapter(host, bookPath, id);
    const saved = await host.invoke("main", "save_chapter", { bookPath, activeDraftId: 1, chapterId: id, content: changed, expectedHash: contentHash });
    let earlier;
    let current;
    if (!saved.ok && /not found/.test(String(saved.error))) {
      // Until the save command exists the earlier version is kept the way the write path keeps it.
      t.diagnostic("save_chapter is not available on this host: the text change through it is skipped, an earlier version is stored directly");
      sql(bookPath, "INSERT INTO snapshots (chapter_id, content, reason) VALUES (?, ?, 'auto')", [id, changed]);
      earlier = changed;
      current = original;
    } else {
      assert.equal(saved.ok, true, JSON.stringify(saved));
      earlier = original;
      current = changed;
    }
    assert.equal((await call("get_chapter", { chapterId: id })).content, current);

    await title("第2章").click();
    await waitForShownText(current);
    await title("第2章").click({ button: "right" });
    await menuEntry("历史版本").click();
    const dialog = page.getByRole("dialog", { name: "历史版本 · 第2章" });
    const items = dialog.getByRole("listitem");
    await items.first().waitFor(WAIT);
    assert.equal(await items.count(), 1);
    await items.first().getByText("自动保存").waitFor(WAIT);
    await items.first().getByText(earlier, { exact: true }).waitFor(WAIT);

    await items.first().getByRole("button", { name: "恢复此版本" }).click();
    await notice("已恢复，恢复前的正文已保存在历史版本中").waitFor(WAIT);
    await dialog.waitFor({ state: "detached", ...WAIT });
    assert.equal((await call("get_chapter", { chapterId: id })).content, earlier);
    await waitForShownText(earlier);
    // The replaced text is the newest version now.
    const listed = await call("list_chapter_snapshots", { chapterId: id });
    assert.deepEqual(
      listed.map((e) => [e.reason, e.excerpt]),
      [
        ["auto", current],
        ["auto", earlier],
      ],
    );

    await title("第2章").click({ button: "right" });
    await menuEntry("历史版本").click();
    await dialog.getByRole("listitem").nth(1).waitFor(WAIT);
    assert.deepEqual(await dialog.locator("li p").allTextContents(), [current, earlier]);
    await dialog.getByRole("button", { name: "关闭" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    assert.deepEqual(errors, []);
  });

  it("ignores the edit of the open chapter, and its badge goes", async () => {
    await title("楔子").click();
    await waitForShownText("江上起了雾。");
    const others = async () => (await chapters()).filter((c) => c.title !== "楔子").map((c) => c.changeStatus);
    const before = await others();
    const row = panel()
      .getByRole("listitem")
      .filter({ has: page.getByRole("button", { name: "楔子", exact: true }) });
    const badge = row.getByRole("button", { name: "有修改", exact: true });
    await badge.click();
    await page.getByRole("menu", { name: "章节变动" }).waitFor(WAIT);
    await menuEntry("忽略").click();
    await badge.waitFor({ state: "detached", ...WAIT });
    const prologue = (await chapters()).find((c) => c.title === "楔子");
    assert.equal(prologue.changeStatus, "clean");
    // The other chapters keep their marks.
    assert.deepEqual(await others(), before);
    assert.deepEqual(errors, []);
  });
});
