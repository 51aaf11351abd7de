// What the welcome page waits for: its own module and styles only. The book's
// pages and the editor fonts come after its first frame, and then work as
// before (a book opens, the faces apply).
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { createNovel, startApp, WAIT } from "./app.mjs";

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
});
