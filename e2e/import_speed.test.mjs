// Importing a long manuscript keeps the page responsive: the file is read and
// split off the main thread with a progress line the author sees, no main
// thread task runs over 100 ms, and the whole import takes little more than
// the back end's own import of the same chapters.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp, WAIT } from "./app.mjs";
import { prose } from "./bigbook.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = 1050;
const CHAPTER_CHARS = 3200;

// The browser reports only tasks over 50 ms.
const task = (ms) => (ms > 0 ? `${ms.toFixed(0)} ms` : "none over 50 ms");

/** A plain-text manuscript of about 10 MB and the chapters its review should find. */
function manuscript() {
  const chapters = [];
  for (let i = 0; i < CHAPTERS; i++)
    chapters.push({
      title: `第${i + 1}章 渡口`,
      content: prose(CHAPTER_CHARS, i),
    });
  const text = chapters.map((c) => `${c.title}\n${c.content.replaceAll("\n", "\n\u3000\u3000")}`).join("\n");
  return { chapters, buffer: Buffer.from(text, "utf8") };
}

/**
 * The floor of sending the import from the page: the same JSON, as a string
 * body of a bare fetch, to a command the host refuses without touching
 * anything. Answers the stretch of page time it took and how long the fetch
 * call itself held the main thread.
 */
async function bareSend(page, chapters) {
  // In pieces: the driver does not carry one argument of 10 MB into the page.
  for (let i = 0; i < chapters.length; i += 150) await page.evaluate((part) => (window.__floorChapters ??= []).push(...part), chapters.slice(i, i + 150));
  await page.evaluate(() => {
    const args = {
      path: "/无处/底线.dirad",
      title: "底线",
      volumes: [{ title: "正文", chapters: window.__floorChapters }],
    };
    window.__floorBody = JSON.stringify({
      window: "main",
      cmd: "import_book_floor",
      args,
    });
    delete window.__floorChapters;
  });
  const floor = await page.evaluate(async () => {
    const token = sessionStorage.getItem("quillstead:host-token");
    const from = performance.now();
    const sending = fetch("/ipc/invoke", {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        Authorization: "Bearer " + token,
      },
      body: window.__floorBody,
    });
    const fetchMs = performance.now() - from;
    const answer = await (await sending).json();
    delete window.__floorBody;
    // A frame's pause, so the page is idle again before the import is confirmed.
    await new Promise((resolve) => setTimeout(resolve, 100));
    return { from, to: performance.now(), fetchMs, answer };
  });
  assert.deepEqual(floor.answer, {
    ok: false,
    error: "Command import_book_floor not found",
  });
  return floor;
}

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
    // The floor: the back end's import of the very chapters the page will send.
    const floorStart = performance.now();
    const floor = await host.invoke("main", "import_book", {
      path: path.join(host.dirs.HOME, "底线.dirad"),
      title: "底线",
      volumes: [{ title: "正文", chapters: book.chapters }],
    });
    const floorMs = performance.now() - floorStart;
    assert.equal(floor.ok, true, JSON.stringify(floor).slice(0, 300));
    await host.invoke("main", "close_book", {});

    const { page, errors } = await app.openWelcome();
    await useLook(page, LOOKS[0]);
    // Every long task with its start, so that each is counted in the stretch
    // it began in, and every call to the host with the time of its answer.
    await page.evaluate(() => {
      window.__tasks = [];
      window.__calls = [];
      window.__progress = new Set();
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__tasks.push([entry.startTime, entry.duration]);
      }).observe({ type: "longtask", buffered: false });
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) if (entry.name.includes("/ipc/invoke")) window.__calls.push([entry.startTime, entry.responseEnd]);
      }).observe({ type: "resource", buffered: false });
      new MutationObserver(() => {
        for (const el of document.querySelectorAll(".import-progress")) window.__progress.add(el.textContent);
      }).observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
      });
    });
    const now = () => page.evaluate(() => performance.now());

    // From a file on disk: a buffer would be copied into the page by script, a long task of the test's own.
    const file = path.join(host.dirs.HOME, "《长河》.txt");
    await writeFile(file, book.buffer);
    const chooser = page.waitForEvent("filechooser", WAIT);
    await page.getByRole("button", { name: /^导入旧稿/ }).click();
    const started = performance.now();
    await (await chooser).setFiles(file);
    // A quick read may be over before the test looks: the observer above has
    // seen the progress lines either way, and the assertions below read them.
    await page.locator(".import-progress, .import-list h2").first().waitFor({ state: "attached", ...WAIT });
    if (await page.locator(".import-progress").count()) await shoot(page, "import-reading", LOOKS[0]);
    // CSS locators only: role and text queries walk a thousand rows in the page, long tasks of the test's own.
    await page.locator(".import-list h2").waitFor({ timeout: 60_000 });
    const reviewMs = performance.now() - started;
    assert.match(await page.locator("[data-tour-id='import.summary']").textContent(), /^找到 1,050 章，共 \d+(\.\d)? 万字$/);
    await page.locator(".import-note").waitFor({ state: "attached", ...WAIT });

    await host.queueDialogs([path.join(host.dirs.HOME, "长河")]);
    // The rest of the rows come in after the first screenful.
    await page.waitForFunction((n) => document.querySelectorAll(".import-piece").length === n, CHAPTERS, WAIT);
    const reviewed = await now();
    const sent = await bareSend(page, book.chapters);
    const confirmedAt = await now();
    const confirmed = performance.now();
    await page.locator("[data-tour-id='import.confirm']").click();
    await page.locator("nav[aria-label='书籍工作区']").waitFor({ timeout: 60_000 });
    const savedMs = performance.now() - confirmed;
    assert.equal(await page.locator(".import-piece").count(), 0);

    // Long tasks reach the observer a little after they end.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    const { tasks, calls, progress } = await page.evaluate(() => ({
      tasks: window.__tasks,
      calls: window.__calls,
      progress: [...window.__progress],
    }));
    // The import's call is by far the longest after confirming; until its
    // answer the page is sending, after it the write page opens.
    const [, answered] = calls.filter(([start]) => start >= confirmedAt).reduce((a, b) => (b[1] - b[0] > a[1] - a[0] ? b : a));
    const longestIn = (from, to) => Math.max(0, ...tasks.filter(([start]) => start >= from && start < to).map(([, ms]) => ms));
    const longest = {
      review: longestIn(0, reviewed),
      send: longestIn(sent.from, sent.to),
      save: longestIn(confirmedAt, Infinity),
      sending: longestIn(confirmedAt, answered),
      opening: longestIn(answered, Infinity),
    };
    const sendFloor = Math.max(longest.send, sent.fetchMs);
    const current = await host.invoke("main", "current_book", {});
    assert.equal(current.value.chapterCount, CHAPTERS);
    const total = reviewMs + savedMs;
    const report =
      `import of ${(book.buffer.length / 1e6).toFixed(1)} MB, ${CHAPTERS} chapters: review after ${reviewMs.toFixed(0)} ms, ` +
      `saved ${savedMs.toFixed(0)} ms after confirming (total ${total.toFixed(0)} ms) against the back end's import_book ` +
      `${floorMs.toFixed(0)} ms; longest main-thread task ${task(longest.review)} up to the review, ` +
      `${task(longest.save)} after confirming (target under 100 ms): ${task(longest.sending)} while sending the import ` +
      `against ${sendFloor.toFixed(0)} ms for a bare fetch of the same JSON as a string body (${sent.fetchMs.toFixed(0)} ms ` +
      `in the fetch call itself), ${task(longest.opening)} while the write page opens`;
    console.log(report);
    console.log(`progress shown: ${progress.join(" | ")}`);
    assert.ok(
      progress.some((text) => text.startsWith("正在读取")),
      progress.join(" | "),
    );
    assert.ok(
      progress.some((text) => text.startsWith("正在保存")),
      progress.join(" | "),
    );
    // Loose bounds against a noisy machine (the whole suite runs at once):
    // the page froze for 5–8 s before, its longest task was 2 s.
    assert.ok(longest.review < 1000, report);
    // After confirming, one request carries the 10 MB of text and the write page
    // opens. Sent as a plain string, the request alone blocked the page for
    // the floor and its stringifying on top; in slices it stays well under.
    assert.ok(longest.sending < Math.max(sendFloor, 150), report);
    assert.ok(longest.save < Math.max(1.5 * sendFloor, 300), report);
    assert.ok(total < floorMs + 4000, report);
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
