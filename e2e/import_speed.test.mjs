// Importing a long manuscript keeps the page usable: the file is read and
// split with a progress line the author sees, all 1,050 chapters are found
// and saved, and no main-thread task runs for seconds. The figures against
// their floors are e2e/bench/import.mjs's.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp, WAIT } from "./app.mjs";
import { CHAPTERS, importThroughPage, manuscript, task } from "./bench/import.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

describe("importing a long manuscript", { timeout: 240_000 }, () => {
  let app;
  let host;
  let book;

  before(async () => {
    app = await startApp();
    ({ host } = app);
    book = manuscript();
  });

  after(() => app?.stop());

  it("reads, splits and saves 1,050 chapters without freezing the page", async () => {
    assert.ok(book.buffer.length > 10_000_000, `${book.buffer.length} bytes`);
    const { page, errors, reviewMs, savedMs, longest, progress } = await importThroughPage(app, book);
    const current = await host.invoke("main", "current_book", {});
    assert.equal(current.value.chapterCount, CHAPTERS);
    const report =
      `review after ${reviewMs.toFixed(0)} ms, saved ${savedMs.toFixed(0)} ms after confirming; longest main-thread task ` +
      `${task(longest.review)} up to the review, ${task(longest.save)} after confirming`;
    console.log(report);
    assert.ok(
      progress.some((text) => text.startsWith("正在读取")),
      progress.join(" | "),
    );
    assert.ok(
      progress.some((text) => text.startsWith("正在保存")),
      progress.join(" | "),
    );
    // Seconds: the page froze for 5–8 s when it read and sent the book in one go.
    assert.ok(longest.review < 2_000, report);
    assert.ok(longest.save < 2_000, report);
    assert.deepEqual(errors, []);
    await page.close();
  });

  for (const look of LOOKS) {
    it(`shows the review's note on removed indents in reach (${look.name})`, async () => {
      const { page, errors } = await app.openWelcome();
      await useLook(page, look);
      const chooser = page.waitForEvent("filechooser", WAIT);
      await page.getByRole("button", { name: /^导入旧稿/ }).click();
      const text = "第一章 风起\n\u3000\u3000他走了。\n    她来了。\n第二章 雨落\n\t雨下了一夜。\n";
      await (
        await chooser
      ).setFiles({
        name: "缩进.txt",
        mimeType: "text/plain",
        buffer: Buffer.from(text),
      });
      const note = page.locator(".import-note");
      await note.waitFor(WAIT);
      assert.equal(await note.textContent(), "3 段的段首缩进已去掉，编辑器会自动缩进两格");
      const box = await note.boundingBox();
      assert.ok(box.x >= 0 && box.x + box.width <= look.width && box.y + box.height <= look.height, JSON.stringify(box));
      await page.getByText("他走了。", { exact: true }).waitFor(WAIT);
      await shoot(page, "import-review", look);
      await page.getByRole("button", { name: "取消" }).click();
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
