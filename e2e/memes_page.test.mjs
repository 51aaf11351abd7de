// The memes page in the real page against the fake meme wiki: the catalogue
// downloaded with its count shown, one sync cancelled and another run, a
// search, an entry whose detail is downloaded once, edited with autosave,
// changed by the wiki and taken back in the wiki's version with undo, hidden
// and unhidden, an entry created and deleted, the book's level set, and the
// last backup restored and undone; then typing through an input method and
// the page's four looks.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { commandOk, eventually, inputMethod, startWithBook, storedChapter, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const COUNT = 300;
const stamp = (i) => new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString().replace(".000Z", "Z");
const pad = (i) => String(i).padStart(3, "0");
const plain = (i) => ({
  slug: `m${pad(i)}`,
  title: `梗${pad(i)}`,
  summary: `第${i}个梗`,
  tags: ["测试"],
  updated_at: stamp(i),
});
const WORKER = {
  slug: "dagongren",
  title: "打工人",
  summary: "上班的人自嘲",
  aliases: ["社畜"],
  tags: ["职场"],
  source_video: {
    bvid: "BV1xx",
    title: "打工人之歌",
    creator_name: "某位作者",
    published_at: "2020-10-01",
  },
  updated_at: stamp(COUNT),
};
const DETAIL = "<p>上班的人自嘲。</p><h2>用法</h2><p>早安，打工人。</p><h2>来源</h2><p>出自短视频评论区。</p>";
const NEWER_DETAIL = "<p>打工的人的自称。</p><h2>用法</h2><p>早安，打工人。</p>";
const ENTRIES = [...Array.from({ length: COUNT - 1 }, (_, i) => plain(i)), WORKER];

describe("the memes page", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let server;
  let bookPath;
  let chapters;
  const errors = [];

  const ok = (cmd, args) => commandOk(host, cmd, args);
  const workerId = async () => (await ok("meme_search", { filters: { query: "打工人" } })).items.find((i) => i.title === "打工人").id;
  const detailRequests = async () => (await server.requests()).filter((r) => r.target === "/api/v1/public/memes/dagongren").length;
  const notice = () => page.locator(".meme-sync-notice");
  const detail = () => page.getByRole("region", { name: "词条详情" });
  const list = () => page.getByRole("region", { name: "词条列表" });
  const toast = (text) => page.getByText(text, { exact: true });
  const undoToast = async (text) => {
    await toast(text).waitFor(WAIT);
    await page.getByRole("button", { name: "撤销" }).click();
  };
  const search = (text) => page.getByRole("searchbox", { name: "搜索词库" }).fill(text);
  const openWorker = async () => {
    await search("打工人");
    await list()
      .getByRole("button", { name: /打工人/ })
      .click();
    await detail().getByRole("heading", { name: "打工人" }).waitFor(WAIT);
  };

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      errors,
      section: "梗词库",
      server: { wiki: { entries: ENTRIES, details: { dagongren: DETAIL } } },
    }));
    ({ server } = app);
  });

  after(() => app?.stop());

  it("cancels a first download and then downloads the catalogue, counting", async () => {
    await page.getByRole("heading", { name: "先下载目录，或建一个词条" }).waitFor(WAIT);
    // The first page answers slowly, so the cancel lands while the run waits for it.
    const first = {
      schema_version: 1,
      items: [...ENTRIES].reverse().slice(0, 30),
      offset: 0,
      has_more: true,
    };
    await server.script({ route: "wikiList", delayMs: 3000, json: first });
    await page.getByRole("button", { name: "下载目录" }).click();
    await page.getByRole("progressbar", { name: "目录下载进度" }).waitFor(WAIT);
    await notice().getByRole("button", { name: "取消" }).click();
    await notice().getByText("正在取消下载…").waitFor(WAIT);
    await notice().getByText("目录更新已取消").waitFor(WAIT);
    assert.equal((await ok("meme_stats", { bookPath, activeDraftId: 1 })).total, 0, "a cancelled sync writes nothing");
    assert.equal(await notice().getByRole("button", { name: "重试" }).count(), 0, "a cancel is no failure");

    await page.getByRole("button", { name: "下载目录" }).click();
    const counts = new Set();
    await eventually(
      async () => {
        const text = (await notice().textContent()) ?? "";
        const seen = /已读 ([\d,]+) 条/.exec(text);
        if (seen) counts.add(seen[1]);
        return text;
      },
      (text) => text.includes(`目录已更新 · 新增 ${COUNT} 条，改动 0 条，下架 0 条`),
      "the sync ends with its counts",
    );
    assert.ok(counts.size >= 1, `the notice counted the entries read: ${[...counts]}`);
    await list().getByText(`${COUNT} 个词条`).waitFor(WAIT);
    await page.getByRole("button", { name: "更新目录" }).waitFor(WAIT);
  });

  it("searches, and downloads an entry's detail once", async () => {
    await search("梗017");
    await list().getByRole("button", { name: /梗017/ }).first().waitFor(WAIT);
    assert.notEqual(await list().locator(".memes-results-head").textContent(), `${COUNT} 个词条`);
    assert.equal(await detailRequests(), 0);
    await openWorker();
    await detail().getByText("早安，打工人。").waitFor(WAIT);
    await detail().getByText("出自短视频评论区。").waitFor(WAIT);
    await detail().getByText("出处 打工人之歌 · 某位作者").waitFor(WAIT);
    assert.equal(await detailRequests(), 1);

    await search("梗001");
    await list().getByRole("button", { name: /梗001/ }).click();
    await detail().getByRole("heading", { name: "梗001" }).waitFor(WAIT);
    await openWorker();
    await detail().getByText("早安，打工人。").waitFor(WAIT);
    assert.equal(await detailRequests(), 1, "a ready detail is not downloaded again");
  });

  it("saves an edit by itself, shows the wiki's newer version and takes it with an undo", async () => {
    const id = await workerId();
    await detail().getByRole("button", { name: "编辑" }).click();
    await page.getByLabel("释义").fill("我自己的释义");
    await page.locator(".meme-form-status").getByText("已保存").waitFor(WAIT);
    assert.equal((await ok("meme_get", { id })).entry.author.edits.summary, "我自己的释义");
    await page.getByRole("button", { name: "完成" }).click();
    await detail().getByText("查看梗维基的版本").waitFor(WAIT);

    await server.changeWiki({
      entries: [{ ...WORKER, summary: "打工的人的自称", updated_at: stamp(COUNT + 10) }],
      details: { dagongren: NEWER_DETAIL },
    });
    await page.getByRole("button", { name: "更新目录" }).click();
    await notice().getByText("目录已更新 · 新增 0 条，改动 1 条，下架 0 条").waitFor(WAIT);
    await detail().getByText("梗维基有新版本 · 看看差别").click();
    await detail().locator(".meme-compare dd").getByText("打工的人的自称。").waitFor(WAIT);
    await detail().getByRole("button", { name: "用梗维基的版本" }).click();
    await detail().locator(".meme-summary").getByText("打工的人的自称。").waitFor(WAIT);
    assert.deepEqual((await ok("meme_get", { id })).entry.author.edits, {});
    await undoToast("已采用梗维基的版本");
    await detail().locator(".meme-summary").getByText("我自己的释义").waitFor(WAIT);
    assert.equal((await ok("meme_get", { id })).entry.author.edits.summary, "我自己的释义");
  });

  it("hides and unhides an entry, and creates and deletes one", async () => {
    const id = await workerId();
    await detail().getByRole("button", { name: "隐藏" }).click();
    await detail().getByText("选择词条查看释义").waitFor(WAIT);
    assert.equal((await ok("meme_get", { id })).entry.author.hidden, true);
    await undoToast("已隐藏词条");
    await eventually(
      async () => (await ok("meme_get", { id })).entry.author.hidden,
      (hidden) => hidden === false,
      "the undo unhides it",
    );

    await page.getByRole("button", { name: "⋯" }).click();
    await page.getByRole("menuitem", { name: "新建词条" }).click();
    await page.getByLabel("标题").fill("  自建梗 ");
    await page.getByLabel("别名").fill("甲，乙、丙");
    await page.getByRole("button", { name: "保存词条" }).click();
    await detail().getByRole("heading", { name: "自建梗" }).waitFor(WAIT);
    await detail().getByText("自建词条", { exact: true }).waitFor(WAIT);
    await detail().getByText("别名 甲、乙、丙").waitFor(WAIT);
    await detail().getByRole("button", { name: "删除" }).click();
    await toast("已删除自建词条").waitFor(WAIT);
    await detail().getByText("选择词条查看释义").waitFor(WAIT);
    assert.deepEqual((await ok("meme_search", { filters: { query: "自建梗" } })).items, []);
  });

  it("sets the book's level", async () => {
    await page.getByRole("combobox", { name: "本书玩梗档位" }).selectOption({ label: "放开" });
    await eventually(
      async () => (await ok("meme_stats", { bookPath, activeDraftId: 1 })).level,
      (level) => level === "open",
      "the level is stored",
    );
  });

  it("restores the last backup after asking once, and undoes it", async () => {
    const id = await workerId();
    const summary = async () => (await ok("meme_get", { id })).entry.summary;
    assert.equal(await summary(), "我自己的释义");
    await page.getByRole("button", { name: "⋯" }).click();
    await page.getByRole("menuitem", { name: "关于词库" }).click();
    const about = page.getByRole("dialog", { name: "关于梗词库" });
    await about.getByRole("button", { name: "回到上次更新前" }).click();
    await about.getByText("还原后，备份之后新增和编辑的词条会回到备份时的状态。可以撤销。").waitFor(WAIT);
    await about.getByRole("button", { name: "确认还原" }).click();
    await toast("词库已还原").waitFor(WAIT);
    // The backup was taken before the wiki's change landed: the wiki's old summary under the author's edit.
    const restored = await ok("meme_get", { id });
    assert.equal(restored.original?.summary, "上班的人自嘲。");
    await page.getByRole("button", { name: "撤销" }).click();
    await eventually(
      async () => (await ok("meme_get", { id })).original?.summary,
      (s) => s === "打工的人的自称。",
      "the undo brings the newer catalogue back",
    );
    await about.getByRole("button", { name: "关闭" }).click();
  });

  it("saves what an input method chose, not the letters it was composing", async () => {
    const id = await workerId();
    await openWorker();
    await detail().getByRole("button", { name: "编辑" }).click();
    const note = page.getByLabel("我的笔记");
    await note.click();
    const ime = await inputMethod(page);
    await ime.compose("x", "xi", "xie");
    await page.waitForTimeout(1200);
    assert.equal((await ok("meme_get", { id })).entry.author.note, "", "composing letters are not saved");
    await ime.choose("写");
    await page.locator(".meme-form-status").getByText("已保存").waitFor(WAIT);
    await eventually(
      async () => (await ok("meme_get", { id })).entry.author.note,
      (n) => n === "写",
      "the chosen text is saved",
    );
    await ime.detach();
    await page.getByRole("button", { name: "完成" }).click();
  });

  it("inserts a title where the author last wrote, as one undo step", async () => {
    const rail = page.getByRole("navigation", { name: "书籍工作区" });
    const editor = page.getByRole("textbox", { name: "章节正文" });
    const chapterId = chapters[0].id;
    const before = (await storedChapter(host, bookPath, chapterId)).content;
    const shown = () => editor.evaluate((e) => [...e.querySelectorAll("p")].map((p) => p.textContent).join("\n"));
    const stored = async () => (await storedChapter(host, bookPath, chapterId)).content;
    const want = [...before].slice(0, 2).join("") + "打工人" + [...before].slice(2).join("");

    await rail.getByRole("button", { name: "写作", exact: true }).click();
    // Before the first character of the first paragraph, then two to the right.
    await editor
      .locator("p")
      .first()
      .click({ position: { x: 1, y: 5 } });
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await rail.getByRole("button", { name: "梗词库", exact: true }).click();
    await openWorker();
    await detail().getByRole("button", { name: "插入正文" }).click();

    await editor.waitFor(WAIT);
    await eventually(shown, (text) => text === want, "the title is in at the caret");
    await eventually(stored, (text) => text === want, "the insertion is saved");
    await page.keyboard.press("Control+z");
    await eventually(shown, (text) => text === before, "one undo takes the title out");
    await eventually(stored, (text) => text === before, "the undo is saved");
    await rail.getByRole("button", { name: "梗词库", exact: true }).click();
  });

  for (const look of LOOKS) {
    it(`shows the page with an entry open, ${look.name}`, async () => {
      await useLook(page, look);
      await openWorker();
      await detail().getByText("早安，打工人。").waitFor(WAIT);
      const box = await detail().boundingBox();
      assert.ok(box && box.width >= 200 && box.x + box.width <= look.width + 1, `the detail fits: ${JSON.stringify(box)}`);
      await shoot(page, "memes-page", look);
    });
  }

  it("met no page errors", () => assert.deepEqual(errors, []));
});
