// What the welcome page waits for: its own module and styles only. The book's
// pages and the editor fonts come after its first frame, and then work as
// before (a book opens, the faces apply).
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { createNovel, importSmallBook, startApp, WAIT } from "./app.mjs";

describe("the start of the main window", { timeout: 120_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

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
    const requested = [];
    let drawnAt = null;
    const page = await app.openPage({
      beforeLoad: async (page) => {
        page.on("request", (request) => requested.push(new URL(request.url()).pathname));
        page.on("console", (message) => {
          if (message.text() === "chapter drawn") drawnAt ??= requested.length;
        });
        await page.addInitScript(() => {
          const seen = new MutationObserver(() => {
            if (!document.querySelector(".catalogue-title") || !document.querySelector('[aria-label="章节正文"]')?.textContent?.includes("渡口起了雾")) return;
            seen.disconnect();
            console.log("chapter drawn");
          });
          seen.observe(document, { childList: true, subtree: true, characterData: true });
        });
      },
    });
    const rest = /^\/assets\/restPages-[\w-]+\.js$/;
    await page.waitForFunction(() => performance.getEntriesByType("resource").some((r) => /\/assets\/restPages-/.test(r.name)), null, WAIT);
    assert.notEqual(drawnAt, null, "the chapter was never drawn");
    assert.deepEqual(requested.slice(0, drawnAt).filter((p) => rest.test(p)), [], `fetched before the chapter was drawn: ${requested.slice(0, drawnAt).join(" ")}`);
    // The other pages open from the chunk fetched afterwards.
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "人物出场", exact: true }).click();
    await page.locator(".overview-page").waitFor(WAIT);
    await page.close();
  });
});
