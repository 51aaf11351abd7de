// The inspiration library in the real page against the real host: a note
// typed through an input method, pasted text and a pasted picture, files
// picked (their bytes sent as a raw request body), search, tags, a note
// changed elsewhere while the author edits it, a card dragged into the inbox,
// the trash with restore and purge, an item inserted into a chapter and its
// use listed, and everything found again after the host restarts; then the
// page's four looks with their text contrast.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  commandOk,
  eventually,
  inputMethod,
  pasteOnPage,
  pictureBytes,
  startWithBook,
  storedChapter,
  WAIT,
} from "./app.mjs";
import { lowContrastText } from "./contrast.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const NOTE = "雾中灯塔";
const PASTED = "潮水退去的声音";

describe("the inspiration page", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapterId;
  const errors = [];

  const ok = (cmd, args) => commandOk(host, cmd, args);
  const all = () =>
    ok("inspiration_list", { query: { scope: "all", text: "", limit: 100 } });
  const stored = async (text) =>
    (await all()).find((i) => i.body === text || i.note === text);
  const workspace = () => page.getByRole("navigation", { name: "书籍工作区" });
  const inspirationPage = () => page.locator(".insp-page");
  const cards = () => page.getByRole("list", { name: "灵感" });
  const card = (text) =>
    cards().getByRole("button", { name: new RegExp(text) });
  const pane = () => page.getByRole("complementary", { name: "灵感详情" });
  const filters = () => page.getByRole("navigation", { name: "灵感范围" });
  const toast = (text) => page.getByRole("status").filter({ hasText: text });
  const search = (text) =>
    page.getByRole("searchbox", { name: "搜索灵感" }).fill(text);
  const openLibrary = async () => {
    await workspace()
      .getByRole("button", { name: "灵感库", exact: true })
      .click();
    await inspirationPage().waitFor(WAIT);
  };
  const choose = async (text) => {
    await card(text).click();
    await pane().waitFor(WAIT);
  };
  const saved = () => pane().getByText("已保存", { exact: true }).waitFor(WAIT);
  const fileChooser = () =>
    page.locator('input[type="file"][aria-label="选择要收录的文件"]');

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: {
        file: "灯塔.dirad",
        title: "灯塔",
        chapters: [{ title: "第一章", content: "江上起了雾。" }],
      },
      errors,
    }));
    chapterId = chapters[0].id;
    await openLibrary();
  });

  after(() => app?.stop());

  it("starts in the book's scope with the empty library's line", async () => {
    await filters()
      .getByRole("button", { name: "本书和收件箱", pressed: true })
      .waitFor(WAIT);
    await page
      .getByText("灵感库还是空的。点「记一条」写下第一个想法。")
      .waitFor(WAIT);
    assert.match(
      await page.locator(".insp-range").textContent(),
      /搜索范围 本书和收件箱/,
    );
  });

  it("adds a note typed through an input method", async () => {
    await page.getByRole("button", { name: "＋ 记一条" }).click();
    const dialog = page.getByRole("dialog", { name: "记一条灵感" });
    const add = dialog.getByRole("button", { name: "收录" });
    assert.equal(await add.isDisabled(), true, "收录 waits for text");
    await dialog.getByRole("textbox", { name: "灵感内容" }).focus();
    const ime = await inputMethod(page);
    await ime.compose("wu", "雾");
    await ime.choose("雾中");
    await ime.compose("deng", "灯塔");
    await ime.choose("灯塔");
    await ime.detach();
    await add.click();
    await toast("已收录").waitFor(WAIT);
    await dialog.waitFor({ ...WAIT, state: "detached" });
    await pane().getByRole("textbox", { name: "内容" }).waitFor(WAIT);
    assert.equal(
      await pane().getByRole("textbox", { name: "内容" }).inputValue(),
      NOTE,
    );
    const item = await stored(NOTE);
    assert.equal(item.kind, "note");
    assert.ok(item.bookUid, "the note goes to the open book");
    await filters()
      .getByRole("button", { name: "全部", pressed: true })
      .waitFor(WAIT);
  });

  it("adds pasted text and a pasted picture", async () => {
    await page.locator(".insp-range").click();
    await pasteOnPage(page, { text: PASTED });
    await toast("已收录").waitFor(WAIT);
    await card(PASTED).waitFor(WAIT);
    assert.equal((await stored(PASTED)).kind, "text");
    await pasteOnPage(page, {
      picture: { name: "浪.png", width: 40, height: 30 },
    });
    await eventually(
      all,
      (items) => items.some((i) => i.kind === "image"),
      "the pasted picture is stored",
    );
    await pane().getByText("40 × 30").waitFor(WAIT);
  });

  it("adds a picked picture and a picked file through the raw body", async () => {
    await fileChooser().setInputFiles({
      name: "灯塔图.png",
      mimeType: "image/png",
      buffer: await pictureBytes(page, 64, 48),
    });
    await pane().getByText("64 × 48").waitFor(WAIT);
    await fileChooser().setInputFiles({
      name: "提纲.txt",
      mimeType: "text/plain",
      buffer: Buffer.from("第一幕：雾"),
    });
    await eventually(
      all,
      (items) => items.some((i) => i.kind === "file" && i.body === "提纲.txt"),
      "the picked file is stored",
    );
    await card("提纲.txt").waitFor(WAIT);
    assert.equal((await all()).filter((i) => i.kind === "image").length, 2);
  });

  it("searches", async () => {
    await search("潮水");
    await card(PASTED).waitFor(WAIT);
    await eventually(
      () => cards().getByRole("button").count(),
      (n) => n === 1,
      "only the matching card is shown",
    );
    await search("没有这种字");
    await page.getByText("在「全部」中没有找到符合条件的灵感。").waitFor(WAIT);
    await search("");
    await card(NOTE).waitFor(WAIT);
  });

  it("tags an item and finds it by its tag", async () => {
    await choose(NOTE);
    await pane().getByRole("textbox", { name: "标签" }).fill("#海，夜,, 光");
    await saved();
    assert.deepEqual(
      (await stored(NOTE)).tags.sort(),
      ["光", "夜", "海"].sort(),
    );
    await card(NOTE).filter({ hasText: "#海" }).waitFor(WAIT);
    await search("夜");
    await card(NOTE).waitFor(WAIT);
    await search("");
    await filters().getByRole("button", { name: "#海" }).click();
    assert.match(await page.locator(".insp-range").textContent(), /全部 · #海/);
    await filters().getByRole("button", { name: "#海" }).click();
  });

  it("keeps what was typed when the note changed elsewhere, and saves it once looked at", async () => {
    await choose(NOTE);
    const note = pane().getByRole("textbox", { name: "备注" });
    await note.fill("原来的备注");
    await saved();
    const item = await stored(NOTE);
    assert.equal(item.note, "原来的备注");
    // Typed, and before the pane's save falls due the note is rewritten elsewhere.
    await note.fill("我的备注");
    const entry = {
      body: item.body,
      note: "别处改写的备注",
      bookUid: item.bookUid,
      private: false,
      starred: false,
      tags: item.tags,
    };
    await ok("inspiration_update", {
      id: item.id,
      entry,
      base: { note: item.note, bookUid: item.bookUid },
    });
    await pane().getByText("备注已有改动，请核对后再保存。").waitFor(WAIT);
    await pane().getByText("库里现在的备注：别处改写的备注").waitFor(WAIT);
    assert.equal(await note.inputValue(), "我的备注", "nothing typed is lost");
    assert.equal((await stored(NOTE)).note, "别处改写的备注");
    await pane().getByRole("button", { name: "保存失败，重试" }).click();
    await saved();
    assert.equal((await stored(NOTE)).note, "我的备注");
  });

  it("moves a card into the inbox by dragging it", async () => {
    const before = await stored(PASTED);
    assert.ok(before.bookUid, "pasted text belongs to the open book");
    await card(PASTED).dragTo(
      filters().getByRole("button", { name: /^收件箱/ }),
    );
    await eventually(
      async () => (await stored(PASTED)).bookUid,
      (uid) => uid === null,
      "the card is in the inbox",
    );
  });

  it("trashes, restores and purges", async () => {
    await choose("提纲.txt");
    await pane().getByRole("button", { name: "删除" }).click();
    await toast("已移到回收站").getByRole("button", { name: "撤销" }).click();
    await eventually(
      async () => (await all()).some((i) => i.body === "提纲.txt"),
      Boolean,
      "the delete was undone",
    );
    await choose("提纲.txt");
    await pane().getByRole("button", { name: "删除" }).click();
    await toast("已移到回收站").waitFor(WAIT);
    await filters().getByRole("button", { name: "回收站" }).click();
    await page
      .getByText("回收站保留 30 天。恢复后会回到原来的作品或收件箱。")
      .waitFor(WAIT);
    await choose("提纲.txt");
    assert.equal(
      await pane()
        .getByRole("textbox", { name: "备注" })
        .getAttribute("readonly"),
      "",
    );
    await pane().getByRole("button", { name: "恢复" }).click();
    await toast("已恢复灵感").waitFor(WAIT);
    await page.getByText("回收站是空的。").waitFor(WAIT);

    await filters().getByRole("button", { name: "全部" }).click();
    await choose(PASTED);
    await pane().getByRole("button", { name: "删除" }).click();
    await toast("已移到回收站").waitFor(WAIT);
    await page.getByRole("button", { name: "灵感设置" }).click();
    const settings = page.getByRole("dialog", { name: "灵感设置" });
    await settings
      .getByRole("button", { name: "随手记 的快捷键" })
      .waitFor(WAIT);
    const { low } = await lowContrastText(page, ".insp-settings-dialog");
    assert.deepEqual(low, [], JSON.stringify(low));
    await shoot(page, "inspiration-settings", LOOKS[0]);
    await settings.getByRole("button", { name: "清空回收站" }).click();
    await settings.getByRole("button", { name: "确认永久清空" }).click();
    await toast("已清空灵感回收站").waitFor(WAIT);
    await settings.getByRole("button", { name: "完成" }).click();
    const trashed = await ok("inspiration_list", {
      query: { scope: "trash", text: "", limit: 10 },
    });
    assert.deepEqual(trashed, []);
    assert.equal(await stored(PASTED), undefined);
  });

  it("copies an item's text onto the clipboard", async () => {
    await choose(NOTE);
    await pane().getByRole("button", { name: "复制" }).click();
    await toast("已复制").waitFor(WAIT);
    const response = await fetch(host.origin + "/ipc/test/clipboard", {
      headers: { Authorization: `Bearer ${host.token}`, Connection: "close" },
    });
    assert.equal(response.status, 200);
    const { targets } = await response.json();
    const texts = Object.entries(targets)
      .filter(([name]) => /utf-?8/i.test(name))
      .map(([, data]) => Buffer.from(data, "base64").toString("utf8"));
    assert.ok(texts.length > 0, JSON.stringify(Object.keys(targets)));
    for (const text of texts) assert.equal(text, NOTE);
  });

  it("inserts a note into the chapter and lists its use", async () => {
    await workspace()
      .getByRole("button", { name: "写作", exact: true })
      .click();
    const editor = page.getByRole("textbox", { name: "章节正文" });
    await editor.click();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Home");
    await page
      .getByRole("toolbar", { name: "选中文字" })
      .getByRole("button", { name: "存为灵感" })
      .click();
    await toast("已存为灵感").waitFor(WAIT);
    const filed = await stored("江上起了雾。");
    assert.deepEqual([filed.kind, filed.bookUid !== null], ["text", true]);
    await page.keyboard.press("End");
    await page.getByRole("button", { name: "💡 灵感" }).click();
    const popover = page.getByRole("dialog", { name: "插入灵感" });
    await popover.getByRole("searchbox", { name: "搜索灵感" }).fill("灯塔");
    const row = popover.getByRole("listitem").filter({ hasText: NOTE });
    await row.waitFor(WAIT);
    const { low } = await lowContrastText(page, ".insp-popover");
    assert.deepEqual(low, [], JSON.stringify(low));
    await shoot(page, "inspiration-picker", LOOKS[0]);
    await row.getByRole("button", { name: "插入" }).click();
    await popover.waitFor({ ...WAIT, state: "detached" });
    await eventually(
      async () => (await storedChapter(host, bookPath, chapterId)).content,
      (content) => content === "江上起了雾。" + NOTE,
      "the chapter holds the inserted note",
    );
    await toast("已插入灵感").waitFor(WAIT);
    const use = (await stored(NOTE)).uses[0];
    assert.deepEqual(
      [use.target, use.label],
      ["chapter:" + chapterId, "第一章"],
    );
    await openLibrary();
    await choose(NOTE);
    await card(NOTE).filter({ hasText: "已用" }).waitFor(WAIT);
    await pane().getByRole("button", { name: "第一章", exact: true }).click();
    await editor.waitFor(WAIT);
  });

  it("finds everything again after a restart", async () => {
    await page.close();
    host = await app.restartHost();
    page = await app.openPage({ errors, ready: "书籍工作区" });
    await openLibrary();
    await filters().getByRole("button", { name: "全部" }).click();
    for (const text of [NOTE, "提纲.txt", "江上起了雾。"])
      await card(text).waitFor(WAIT);
    assert.equal(await cards().getByRole("button").count(), 5);
    await choose(NOTE);
    assert.equal(
      await pane().getByRole("textbox", { name: "备注" }).inputValue(),
      "我的备注",
    );
    const tags = (
      await pane().getByRole("textbox", { name: "标签" }).inputValue()
    ).split("，");
    assert.deepEqual(tags.sort(), ["光", "夜", "海"].sort());
  });

  for (const look of LOOKS) {
    it(`reads clearly, ${look.name}`, async () => {
      await useLook(page, look);
      const { low } = await lowContrastText(page, ".insp-page");
      assert.deepEqual(low, [], JSON.stringify(low));
      await shoot(page, "inspiration", look);
    });
  }

  it("stands in place of the welcome page without a book, with a way back", async () => {
    const welcome = await app.openWelcome();
    const shown = welcome.page;
    await shown
      .getByRole("navigation", { name: "砚川导航" })
      .getByRole("button", { name: "灵感库" })
      .click();
    const range = shown.locator(".insp-range");
    await range.waitFor(WAIT);
    assert.equal(await range.textContent(), "搜索范围 收件箱");
    assert.equal(
      await shown.getByRole("button", { name: "本书和收件箱" }).count(),
      0,
    );
    // The inbox is empty while other items exist: the page says so and leads to them.
    await shown.getByText("「收件箱」里还没有灵感。").waitFor(WAIT);
    await shown.getByRole("button", { name: "去全部里看" }).click();
    await shown
      .getByRole("list", { name: "灵感" })
      .getByRole("button", { name: new RegExp(NOTE) })
      .waitFor(WAIT);
    assert.equal(
      await shown.evaluate(() =>
        document.activeElement?.getAttribute("aria-label"),
      ),
      "搜索灵感",
    );
    await shown.getByRole("button", { name: "← 返回" }).click();
    await shown.getByRole("button", { name: /^写小说/ }).waitFor(WAIT);
    assert.deepEqual(welcome.errors, []);
  });

  it("raised no page errors", () => {
    assert.deepEqual(errors, []);
  });
});
