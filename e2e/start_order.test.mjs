// What the welcome page waits for: its own module and styles only. The book's
// pages and the editor fonts come after its first frame, and then work as
// before (a book opens, the faces apply).
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { bookChapters, createNovel, importSmallBook, invokeOk, startApp, WAIT } from "./app.mjs";

describe("the start of the main window", { timeout: 120_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  /** A page of the open book, noting each request and how many came before the catalogue and the chapter holding `text` were drawn. */
  async function openNotingDrawn(text) {
    const seen = { requested: [], drawnAt: null };
    const page = await app.openPage({
      beforeLoad: async (page) => {
        page.on("request", (request) => seen.requested.push(new URL(request.url()).pathname));
        page.on("console", (message) => {
          if (message.text() === "chapter drawn") seen.drawnAt ??= seen.requested.length;
        });
        await page.addInitScript((text) => {
          const watch = new MutationObserver(() => {
            if (!document.querySelector(".catalogue-title") || !document.querySelector('[aria-label="章节正文"]')?.textContent?.includes(text)) return;
            watch.disconnect();
            console.log("chapter drawn");
          });
          watch.observe(document, { childList: true, subtree: true, characterData: true });
        }, text);
      },
    });
    return { page, seen };
  }

  it("draws the welcome page before it fetches the book's pages and the font slices, then both arrive", async () => {
    const requested = [];
    let drawnAt = null;
    const page = await app.openPage({
      beforeLoad: async (page) => {
        page.on("request", (request) => {
          const path = new URL(request.url()).pathname;
          requested.push({ path, afterDrawing: drawnAt !== null });
        });
        page.on("console", (message) => {
          if (message.text() === "welcome drawn") drawnAt ??= requested.length;
        });
        await page.addInitScript(() => {
          const seen = new MutationObserver(() => {
            if (!document.querySelector(".welcome-door")) return;
            seen.disconnect();
            requestAnimationFrame(() => console.log("welcome drawn"));
          });
          seen.observe(document, { childList: true, subtree: true });
        });
      },
    });
    await page.getByRole("button", { name: /^写小说/ }).waitFor(WAIT);
    // The faces the welcome page's text needs load once the rules apply.
    await page.waitForFunction(() => [...document.fonts].some((f) => f.family.replaceAll('"', "") === "Quillstead Sans" && f.status === "loaded"), null, WAIT);
    assert.notEqual(drawnAt, null, "the welcome page was never drawn");

    const before = requested.slice(0, drawnAt).map((r) => r.path);
    const later = requested.slice(drawnAt).map((r) => r.path);
    const bookChunk = /^\/assets\/bookPages-[\w-]+\.js$/;
    assert.ok(
      later.some((p) => bookChunk.test(p)),
      `the book's pages were not fetched after the drawing: ${later.join(" ")}`,
    );
    assert.deepEqual(
      before.filter((p) => bookChunk.test(p) || p.endsWith(".woff2")),
      [],
      `fetched before the welcome page was drawn: ${before.join(" ")}`,
    );
    assert.ok(later.some((p) => p.endsWith(".woff2")));

    // The book's pages work from the chunk fetched afterwards.
    await createNovel(page, app.host, "序", "序.dirad");
    await page.getByRole("complementary", { name: "章节" }).waitFor(WAIT);
    await page.close();
  });

  it("with a book open, draws the catalogue and the chapter before it fetches the other pages, which then open", async () => {
    const bookPath = await importSmallBook(app.host, { file: "渡口.dirad", title: "渡口", content: "渡口起了雾。" });
    assert.equal((await app.host.invoke("main", "open_book", { path: bookPath })).ok, true);
    const { page, seen } = await openNotingDrawn("渡口起了雾");
    const { requested } = seen;
    const rest = /^\/assets\/restPages-[\w-]+\.js$/;
    await page.waitForFunction(() => performance.getEntriesByType("resource").some((r) => /\/assets\/restPages-/.test(r.name)), null, WAIT);
    assert.notEqual(seen.drawnAt, null, "the chapter was never drawn");
    assert.deepEqual(requested.slice(0, seen.drawnAt).filter((p) => rest.test(p)), [], `fetched before the chapter was drawn: ${requested.slice(0, seen.drawnAt).join(" ")}`);
    // The other pages open from the chunk fetched afterwards.
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "人物出场", exact: true }).click();
    await page.locator(".overview-page").waitFor(WAIT);
    await page.close();
  });

  it("with a book open, fetches the direction bar and the inspiration button after the chapter is drawn, and both then work", async () => {
    const bookPath = await importSmallBook(app.host, { file: "灯塔.dirad", title: "灯塔", content: "灯塔的光扫过海面。" });
    assert.equal((await app.host.invoke("main", "open_book", { path: bookPath })).ok, true);
    const { page, seen } = await openNotingDrawn("灯塔的光");
    const { requested } = seen;
    // Both are on by default: the chip names the chapter's plan, the button opens the notes to insert.
    const chip = page.locator(".direction-chip");
    await chip.waitFor(WAIT);
    const button = page.getByRole("button", { name: "💡 灵感" });
    await button.waitFor(WAIT);
    assert.notEqual(seen.drawnAt, null, "the chapter was never drawn");
    const parts = /^\/assets\/(DirectionBar|InspirationButton)-[\w-]+\.js$/;
    assert.deepEqual(requested.slice(0, seen.drawnAt).filter((p) => parts.test(p)), [], `fetched before the chapter was drawn: ${requested.slice(0, seen.drawnAt).join(" ")}`);
    const later = requested.slice(seen.drawnAt).filter((p) => parts.test(p));
    assert.deepEqual(later.map((p) => parts.exec(p)[1]).sort(), ["DirectionBar", "InspirationButton"], `fetched after the chapter was drawn: ${later.join(" ")}`);
    await chip.click();
    await page.getByRole("dialog", { name: "本章计划" }).waitFor(WAIT);
    await page.getByRole("button", { name: "关闭本章计划" }).click();
    await button.click();
    await page.getByRole("dialog", { name: "插入灵感" }).waitFor(WAIT);
    await page.close();
  });

  it("with a book open, draws the catalogue's and the chapter's counts without making a locale number format first", async () => {
    const text = "潮声".repeat(6000);
    const bookPath = await importSmallBook(app.host, { file: "潮声.dirad", title: "潮声", content: text });
    assert.equal((await app.host.invoke("main", "open_book", { path: bookPath })).ok, true);
    const made = [];
    const page = await app.openPage({
      beforeLoad: async (page) => {
        page.on("console", (message) => {
          if (message.text().startsWith("number format ")) made.push(message.text());
        });
        // Until the chapter's first frame, each locale number format made, however made, is told.
        await page.addInitScript(() => {
          let drawn = false;
          const tell = (how) => drawn || console.log(`number format ${how}`);
          const Made = Intl.NumberFormat;
          Intl.NumberFormat = new Proxy(Made, {
            construct: (target, args) => (tell("constructed"), new target(...args)),
            apply: (target, self, args) => (tell("called"), target(...args)),
          });
          const own = Number.prototype.toLocaleString;
          Number.prototype.toLocaleString = function (...args) {
            tell("from a number");
            return own.apply(this, args);
          };
          const seen = new MutationObserver(() => {
            if (!document.querySelector(".catalogue-words") || !document.querySelector('[aria-label="章节正文"]')?.textContent) return;
            seen.disconnect();
            requestAnimationFrame(() => setTimeout(() => (drawn = true), 0));
          });
          seen.observe(document, { childList: true, subtree: true, characterData: true });
        });
      },
    });
    await page.getByRole("textbox", { name: "章节正文" }).filter({ hasText: "潮声潮声" }).waitFor(WAIT);
    // The counts read as the locale writes them.
    await page.locator(".catalogue-words").filter({ hasText: "全书 12,000 字" }).waitFor(WAIT);
    await page.getByText("本章 12,000 字").waitFor(WAIT);
    assert.deepEqual(made, []);
    await page.close();
  });

  it("compiles the scripts a book's start runs while they stream in, and no others", async () => {
    const bookPath = await importSmallBook(app.host, { file: "雾港.dirad", title: "雾港", content: "雾港的钟响了。" });
    assert.equal((await app.host.invoke("main", "open_book", { path: bookPath })).ok, true);
    const scripts = [];
    const page = await app.openPage({
      beforeLoad: (page) =>
        page.on("response", (response) => {
          const path = new URL(response.url()).pathname;
          if (/^\/assets\/.+\.js$/.test(path)) scripts.push({ path, text: response.text() });
        }),
    });
    await page.getByRole("textbox", { name: "章节正文" }).filter({ hasText: "雾港的钟响了。" }).waitFor(WAIT);
    await page.waitForFunction(() => performance.getEntriesByType("resource").some((r) => /\/assets\/restPages-/.test(r.name)), null, WAIT);
    const hinted = [];
    const plain = [];
    for (const { path, text } of scripts) ((await text).startsWith("//# allFunctionsCalledOnLoad\n") ? hinted : plain).push(path.replace(/-[\w-]{8}\.js$/, ""));
    // Chromium reads the hint only before any code: the entry, the main module, the book shell's chunk and the editor's open with it.
    for (const start of ["/assets/index", "/assets/main", "/assets/bookPages", "/assets/editor-model", "/assets/editor-view", "/assets/editor"]) assert.ok(hinted.includes(start), `${start} is not hinted: ${hinted.join(" ")}`);
    // The pages after the first frame compile as they are called.
    assert.ok(plain.includes("/assets/restPages"), `restPages is hinted: ${plain.join(" ")}`);
    await page.close();
  });

  it("with a book open and no remembered place, reads the catalogue's first chapter beside the catalogue and opens it", async () => {
    const bookPath = await importSmallBook(app.host, {
      file: "潮汐.dirad",
      title: "潮汐",
      chapters: [
        { title: "第一章", content: "潮水退了。" },
        { title: "第二章", content: "灯塔还亮着。" },
      ],
    });
    // The catalogue's first chapter is not the oldest one.
    const [older, newer] = await bookChapters(app.host, bookPath);
    await invokeOk(app.host, bookPath, "reorder_chapters", { volumeId: newer.volumeId, orderedIds: [newer.id, older.id] });
    assert.equal((await app.host.invoke("main", "open_book", { path: bookPath })).ok, true);
    const sent = [];
    const page = await app.openPage({
      beforeLoad: (page) =>
        page.on("request", (request) => {
          if (!request.url().endsWith("/ipc/invoke")) return;
          const { cmd, args } = JSON.parse(request.postData() ?? "{}");
          if (["list_catalogue_columns", "list_volumes", "get_chapter"].includes(cmd)) sent.push({ cmd, first: args?.first ?? null, chapterId: args?.chapterId ?? null });
        }),
    });
    await page.getByRole("textbox", { name: "章节正文" }).filter({ hasText: "灯塔还亮着。" }).waitFor(WAIT);
    // The start's reads: the chapter's sent with the catalogue's, naming no chapter; the page opened it as read.
    assert.deepEqual(sent.slice(0, 2), [
      { cmd: "list_catalogue_columns", first: null, chapterId: null },
      { cmd: "get_chapter", first: true, chapterId: null },
    ]);
    // The catalogue came in columns: the whole read of list_volumes is never sent.
    assert.deepEqual(
      sent.filter((s) => s.cmd === "list_volumes"),
      [],
    );
    await page.close();
  });
});
