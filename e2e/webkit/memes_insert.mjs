// "插入正文" of the memes page in the desktop program itself (GTK and
// WebKitGTK) under WebKitWebDriver: the caret placed in the second chapter
// after the first had one, the title inserted there from the memes page, and
// the book file holding it there and nowhere else; with the write tab closed,
// no caret is left to insert at.
// Run by scripts/desktop-webdriver, under Xvfb, with a home of its own.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { bookChapters, importSmallBook, startApp } from "../app.mjs";
import { readRows } from "../bookfile.mjs";
import { repoRoot } from "../host.mjs";
import { Key, settle, startProgram } from "./webdriver.mjs";

const program = path.resolve(repoRoot, process.env.QUILLSTEAD_BIN || "build/quillstead");
const HOME = "\uE011";
const RIGHT = "\uE014";



describe("inserting a meme in the desktop program", { timeout: 90_000 }, () => {
  const FIRST = "林照推开门。";
  const SECOND = "“你来晚了。”他说。";
  let app;
  let driver;
  let session;
  let bookPath;
  let ids;

  const stored = (id) => readRows(bookPath, `SELECT content FROM chapters WHERE id = ${id}`)[0][0];
  const editorText = () =>
    session.run(() =>
      [...(document.querySelector('.tab-panel:not([hidden]) [aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n"),
    );
  const byText = (selector, text) =>
    session.run((selector, text) => [...document.querySelectorAll(selector)].find((e) => e.textContent.trim().startsWith(text)) ?? null, selector, text);
  const press = async (selector, text) => {
    const found = await settle(() => byText(selector, text), Boolean, 10_000);
    assert.ok(found, `no ${selector} "${text}"`);
    await session.click(found);
  };
  const head = () => session.run(() => document.querySelector('.tab-panel:not([hidden]) [aria-label="章节正文"]')?.editor?.state.selection.head);
  // Keys pressed at once after the click can land before the editor takes the click's selection in: moved again until it has them.
  const caretAt = async (n) => {
    await session.click(await session.find('.tab-panel:not([hidden]) [aria-label="章节正文"]'));
    for (let tries = 0; tries < 5; tries++) {
      await session.keys([{ down: [Key.Control], key: HOME }, ...Array.from({ length: n }, () => RIGHT)]);
      if ((await settle(head, (h) => h === n + 1, 1000)) === n + 1) return;
    }
    assert.fail(`the caret did not reach ${n}: ${await head()}`);
  };

  before(async () => {
    app = await startApp({ browser: false });
    const { host } = app;
    try {
      bookPath = await importSmallBook(host, {
        file: "梗.dirad",
        title: "梗",
        chapters: [
          { title: "第一章", content: FIRST },
          { title: "第二章", content: SECOND },
        ],
      });
      const opened = await host.invoke("main", "open_book", { path: bookPath });
      assert.equal(opened.ok, true, JSON.stringify(opened));
      ids = (await bookChapters(host, bookPath)).map((c) => c.id);
      const made = await host.invoke("main", "meme_create", { fields: { title: "内卷" }, note: "" });
      assert.equal(made.ok, true, JSON.stringify(made));
    } finally {
      await host.stop();
    }
    ({ driver, session } = await startProgram(host.dirs, program));
  });

  after(
    async () => {
      await session?.close().catch(() => undefined);
      await driver?.stop();
      await app?.stop();
    },
    { timeout: 30_000 },
  );

  it("puts the title at the caret of the chapter shown, and only there", async () => {
    await session.waitFor("the book's workspace", () => document.querySelector('nav[aria-label="书籍工作区"]') !== null);
    const later = await settle(() => byText('[role="dialog"][aria-label="配置 AI 服务"] button', "稍后再说"), Boolean, 10_000);
    if (later) await session.click(later);
    await press('nav[aria-label="书籍工作区"] button', "写作");
    await press('.tab-panel:not([hidden]) [aria-label="章节"] button', "第一章");
    assert.equal(await settle(editorText, (t) => t === FIRST, 15_000), FIRST);
    await caretAt(3);
    await press('.tab-panel:not([hidden]) [aria-label="章节"] button', "第二章");
    assert.equal(await settle(editorText, (t) => t === SECOND, 15_000), SECOND);
    await caretAt(1);

    await press('nav[aria-label="书籍工作区"] button', "梗词库");
    await press('[aria-label="词条列表"] button', "内卷");
    await session.waitFor("the entry's detail", () => document.querySelector('[aria-label="词条详情"] h3')?.textContent === "内卷");
    await press('[aria-label="词条详情"] button', "插入正文");

    const want = "“内卷你来晚了。”他说。";
    assert.equal(await settle(editorText, (t) => t === want, 10_000), want, "the editor shows the title at the caret");
    assert.equal(await settle(() => stored(ids[1]), (t) => t === want, 10_000), want, "the book file holds it there");
    assert.equal(stored(ids[0]), FIRST, "the first chapter is untouched");
  });

  it("has no caret to insert at once the write tab is closed", async () => {
    const close = await settle(() => session.find('button.tab-close[aria-label^="关闭 第 2 章"]'), Boolean, 10_000);
    assert.ok(close, "the write tab has no close button");
    await session.click(close);
    await settle(() => session.find('.tab-panel:not([hidden]) [aria-label="章节正文"]'), (e) => !e, 10_000);
    await press('nav[aria-label="书籍工作区"] button', "梗词库");
    const disabled = () =>
      session.run(() => [...document.querySelectorAll('[aria-label="词条详情"] button')].find((b) => b.textContent.trim() === "插入正文")?.disabled ?? null);
    assert.equal(await settle(disabled, (d) => d === true, 10_000), true, "no chapter is shown, so there is no caret");
  });
});
