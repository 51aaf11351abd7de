// The home page of an open book in the real page on the real host: its views
// drawn from the book's own chapters and cards, today's writing counted in the
// finishing dialog, and the note for tomorrow kept in the book over a restart.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  createNovel,
  eventually,
  inputMethod,
  invokeOk,
  startApp,
  startWithBook,
  storedChapter,
  WAIT,
} from "./app.mjs";
import { readRows } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = [
  { title: "第一章 雾港", content: "林照在码头等船。\n沈砚没有来。" },
  { title: "第二章 夜雨", content: "雨下了一夜，林照守着灯。" },
  {
    title: "第三章 来信",
    content: "沈砚的信到了。\n林照拆开信，读到最后一句，手停在半空。",
  },
];
const TYPED = "灯灭了。";

describe("the home page", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapters;
  const errors = [];

  const home = () => page.locator("main[aria-label='首页']");
  const rail = (name) =>
    page
      .locator(".rail-spaces, .rail-foot")
      .getByRole("button", { name, exact: true });
  /** Picks the home view on the settings page, as the author does, and goes home. */
  const setView = async (label) => {
    await rail("设置").click();
    await page
      .getByRole("radiogroup", { name: "首页" })
      .getByRole("radio", { name: label })
      .click();
    await page
      .getByRole("radiogroup", { name: "首页" })
      .getByRole("radio", { name: label, checked: true })
      .waitFor(WAIT);
    await rail("首页").click();
  };

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: { file: "雾港.dirad", title: "雾港——上部", chapters: CHAPTERS },
      prepare: async ({ host, bookPath }) => {
        for (const name of ["林照", "沈砚"])
          await invokeOk(host, bookPath, "create_entity", {
            kind: "person",
            name,
          });
      },
      errors,
    }));
    // The author was last at the end of the third chapter.
    await page
      .getByRole("button", { name: "第三章 来信", exact: true })
      .click();
    const editor = page.getByRole("textbox", { name: "章节正文" });
    await editor.getByText("手停在半空").waitFor(WAIT);
    await editor.click();
    await page.keyboard.press("Control+End");
  });

  after(() => app?.stop());

  it("draws the people line chart of the written chapters", async () => {
    await setView("人物线");
    await home().and(page.locator("[data-home-view='cast']")).waitFor(WAIT);
    const chart = home().locator("figure.home-chart");
    assert.deepEqual(
      await chart.locator(".home-chart-name").allTextContents(),
      ["林照", "沈砚"],
    );
    assert.deepEqual(
      await chart.locator(".home-chart-ordinal").allTextContents(),
      ["1", "2", "3"],
    );
    // 林照 is in all three chapters: a line through three points; 沈砚 in the first and the last.
    const lines = await chart
      .locator(".home-chart-person")
      .evaluateAll((rows) =>
        rows.map((r) => [
          r.querySelectorAll("circle").length,
          !!r.querySelector("path"),
        ]),
      );
    assert.deepEqual(lines, [
      [3, true],
      [2, true],
    ]);
    // Both were mentioned last in the current chapter: no "第 n 章提及" on the right.
    assert.equal(
      await chart.locator(".home-chart-ordinal.is-current").textContent(),
      "3",
    );
    assert.equal(await chart.locator(".home-chart-last").count(), 0);
    assert.equal(
      await home().locator(".home-current").textContent(),
      "第 3 章 · 来信林照拆开信，读到最后一句，手停在半空。接着写",
    );
    assert.match(
      await home().locator(".home-book").textContent(),
      /雾港——上部小说 · 3 章 · \d+ 字/,
    );
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "home-cast", look);
    }
  });

  it("pins the chapter's cards on the clue wall and shows the last words", async () => {
    await setView("线索墙");
    await home().and(page.locator("[data-home-view='wall']")).waitFor(WAIT);
    assert.deepEqual(await home().locator(".home-pin").allTextContents(), [
      "沈砚人物",
      "林照人物",
    ]);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "home-wall", look);
    }
    await setView("落笔处");
    await home().and(page.locator("[data-home-view='last']")).waitFor(WAIT);
    assert.equal(
      await home().locator(".home-words-ending").textContent(),
      "半空。",
    );
    const fits = await home()
      .locator(".home-words-ending")
      .evaluate(
        (el) =>
          el.scrollWidth <= el.parentElement.parentElement.clientWidth + 1,
      );
    assert.ok(fits, "the ending fits on one line");
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "home-last", look);
    }
  });

  it("counts today's writing in the finishing dialog and keeps the note over a restart", async () => {
    const last = chapters[2].id;
    await home().getByRole("button", { name: "接着写" }).click();
    const editor = page.getByRole("textbox", { name: "章节正文" });
    await editor.waitFor(WAIT);
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(TYPED);
    await eventually(
      () => storedChapter(host, bookPath, last),
      (c) => c.content.endsWith(TYPED),
      "the typing is saved",
    );

    await page
      .locator(".write-status")
      .getByRole("button", { name: "收工" })
      .click();
    const dialog = page.getByRole("dialog", { name: "收工小结" });
    await dialog.getByText("今天写了").waitFor(WAIT);
    const summary = await invokeOk(host, bookPath, "writing_summary");
    assert.ok(summary.today >= 3, JSON.stringify(summary));
    assert.equal(
      await dialog.locator(".finish-today b").textContent(),
      summary.today.toLocaleString("zh-CN"),
    );
    assert.equal(
      await dialog
        .locator("li[aria-current='date'] .finish-words")
        .textContent(),
      summary.today.toLocaleString("zh-CN"),
    );
    assert.equal(
      await dialog.getByRole("button", { name: "再写一会儿" }).count(),
      1,
    );
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "finish-dialog", look);
    }

    // The note is typed through the input method, with spaces around it that are not kept.
    const note = dialog.getByLabel("给明天留一句话");
    await note.focus();
    await page.keyboard.type("  ");
    const ime = await inputMethod(page);
    await ime.compose("m", "ma", "matou");
    await ime.choose("码头");
    await page.keyboard.type("  ");
    await ime.detach();
    await dialog.getByRole("button", { name: "回首页" }).click();
    await dialog.waitFor({ ...WAIT, state: "detached" });
    await home()
      .locator(".home-note")
      .getByText("码头", { exact: true })
      .waitFor(WAIT);
    assert.deepEqual(
      readRows(bookPath, "SELECT value FROM meta WHERE key='tomorrow_note'"),
      [["码头"]],
    );

    // From the home page's footer: the same day, the stored note, and nothing to go back to.
    await home().getByRole("button", { name: "收工小结" }).click();
    await dialog
      .locator(".finish-today b")
      .getByText(summary.today.toLocaleString("zh-CN"), { exact: true })
      .waitFor(WAIT);
    assert.equal(await note.inputValue(), "码头");
    assert.equal(
      await dialog.getByRole("button", { name: "再写一会儿" }).count(),
      0,
    );
    await page.keyboard.press("Escape");
    await dialog.waitFor({ ...WAIT, state: "detached" });

    await page.close();
    await app.restartHost();
    host = app.host;
    page = await app.openPage({ errors, ready: "书籍工作区" });
    await rail("首页").click();
    await home()
      .locator(".home-note")
      .getByText("码头", { exact: true })
      .waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});

describe("the home page of a book not yet begun", { timeout: 180_000 }, () => {
  let app;
  let page;
  let errors;

  before(async () => {
    app = await startApp();
    ({ page, errors } = await app.openWelcome());
    await createNovel(page, app.host, "空山", "空山.dirad");
  });

  after(() => app?.stop());

  it("imports an old manuscript from the blank view, and a file it cannot read is a toast", async () => {
    const home = page.locator("main[aria-label='首页']");
    await page.locator(".rail-spaces").getByRole("button", { name: "首页", exact: true }).click();
    await home.and(page.locator("[data-home-view='blank']")).waitFor(WAIT);
    assert.match(await home.textContent(), /《空山》/);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "home-blank", look);
    }

    let chooser = page.waitForEvent("filechooser", WAIT);
    await home.getByRole("button", { name: "导入旧稿", exact: true }).click();
    await (
      await chooser
    ).setFiles({
      name: "旧稿.doc",
      mimeType: "application/msword",
      buffer: Buffer.from("x"),
    });
    await page
      .locator(".toast[role=status]")
      .getByText(
        "旧版 Word（.doc）暂时读不了，请在 Word 里“另存为” .docx 再导入",
      )
      .waitFor(WAIT);
    assert.equal(
      await home.and(page.locator("[data-home-view='blank']")).count(),
      1,
    );

    chooser = page.waitForEvent("filechooser", WAIT);
    await home.getByRole("button", { name: "导入旧稿", exact: true }).click();
    const text = "第一章 山门\n他上了山。\n第二章 雪夜\n雪下了一夜。\n";
    await (
      await chooser
    ).setFiles({
      name: "空山旧稿.txt",
      mimeType: "text/plain",
      buffer: Buffer.from(text),
    });
    await page.getByText("分好的章节").waitFor(WAIT);
    assert.deepEqual(
      await page.locator(".import-piece-title").allTextContents(),
      ["第一章 山门", "第二章 雪夜"],
    );
    await page.getByRole("button", { name: "取消" }).click();
    await home.and(page.locator("[data-home-view='blank']")).waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});
