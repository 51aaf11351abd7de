// Coming back to an imported book in the real page on the real host: chapter
// tabs name their chapter once, the card changes count the chapters the book
// still has, the home page quotes the last words after a restart, and the
// rail holds one way home and one way out to the welcome page.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, startWithBook, storedChapter, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = [
  { title: "第1章 叶知秋在雾港", content: "叶知秋站在码头上。\n雾很大，她看不见船。" },
  { title: "第2章 夜雨", content: "雨下了一夜。\n灯一直亮着。" },
  { title: "第3章 来信", content: "信到了。" },
];

describe("coming back to an imported book", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapters;
  const errors = [];

  const rail = () => page.getByRole("navigation", { name: "书籍工作区" });
  const space = (name) => page.locator(".rail-spaces").getByRole("button", { name, exact: true });
  const catalogueTitle = (name) => page.getByRole("complementary", { name: "章节" }).getByRole("button", { name, exact: true });

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: { file: "雾港.dirad", title: "雾港", chapters: CHAPTERS },
      prepare: async ({ host, bookPath }) => {
        const answer = await host.invoke("main", "create_entity", { bookPath, activeDraftId: 1, kind: "person", name: "叶知秋" });
        assert.equal(answer.ok, true, JSON.stringify(answer));
      },
      errors,
    }));
    await page.getByRole("textbox", { name: "章节正文" }).getByText("她看不见船").waitFor(WAIT);
  });

  after(() => app?.stop());

  it("names a chapter whose title carries its own number once in its tab", async () => {
    const tab = page.getByRole("tab", { selected: true });
    await tab.getByText("叶知秋在雾港").waitFor(WAIT);
    assert.equal((await tab.textContent()).replace(/^✎/, ""), "第 1 章 · 叶知秋在雾港");
    await catalogueTitle("第2章 夜雨").click();
    await page.getByRole("textbox", { name: "章节正文" }).getByText("灯一直亮着").waitFor(WAIT);
    await tab.getByText("夜雨").waitFor(WAIT);
    assert.equal((await tab.textContent()).replace(/^✎/, ""), "第 2 章 · 夜雨");
  });

  it("counts only the chapters left in the card changes once one is deleted", async () => {
    const writeTab = page.getByRole("tab", { name: /第 \d 章/ });
    await space("设定").click({ modifiers: ["Control"] });
    await page.getByRole("group", { name: "视图" }).getByRole("button", { name: "变化" }).click();
    const whole = page.locator(".fact-head .fact-zoom");
    await whole.getByRole("button", { name: "全书 3 章" }).waitFor(WAIT);
    const loreTab = page.getByRole("tab", { name: /设定/ });

    await writeTab.click();
    await catalogueTitle("第3章 来信").click({ button: "right" });
    await page.getByRole("menuitem", { name: "删除这一章" }).click();
    await page.getByRole("status").filter({ hasText: "已删除「第3章 来信」" }).waitFor(WAIT);

    await loreTab.click();
    await whole.getByRole("button", { name: "全书 2 章" }).waitFor(WAIT);
  });

  it("quotes the last words written on the home page after a restart", async () => {
    await page.getByRole("tab", { name: /第 \d 章/ }).click();
    await catalogueTitle("第2章 夜雨").click();
    const editor = page.getByRole("textbox", { name: "章节正文" });
    await editor.getByText("灯一直亮着").waitFor(WAIT);
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("灯灭了。");
    await eventually(
      () => storedChapter(host, bookPath, chapters[1].id),
      (c) => c.content.endsWith("灯灭了。"),
      "the typing is saved",
    );

    await page.close();
    host = await app.restartHost();
    page = await app.openPage({ errors, ready: "书籍工作区" });
    // The write page comes back with an editor open at a chapter's start, which is not where the author stopped.
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
    await space("首页").click();
    const home = page.locator("main[aria-label='首页'][data-home-view='last']");
    await home.waitFor(WAIT);
    assert.equal(await home.locator(".home-words.is-bare").count(), 0);
    assert.equal(await home.locator(".home-words .home-sr").textContent(), "灯一直亮着。灯灭了。");
    assert.equal(await home.locator(".home-words-ending").textContent(), "灭了。");
    assert.equal(await home.locator(".home-actions .home-label").textContent(), "第 2 章 · 夜雨");

    // Going on from there puts the caret after the last words, not at the chapter's start.
    await home.getByRole("button", { name: "接着写" }).click();
    // The author types once the caret shows after the last words, as a person would.
    await page.waitForFunction(
      () => {
        const at = document.getSelection();
        const node = at?.focusNode;
        return (
          document.activeElement?.closest("[aria-label='章节正文']") &&
          node?.textContent?.endsWith("灯灭了。") &&
          at.focusOffset === (node.nodeType === Node.TEXT_NODE ? node.textContent.length : node.childNodes.length)
        );
      },
      null,
      WAIT,
    );
    await page.keyboard.type("夜深了。");
    await eventually(
      () => storedChapter(host, bookPath, chapters[1].id),
      (c) => c.content.endsWith("灯灭了。夜深了。"),
      "the typing goes on at the end",
    );
  });

  it("has one home entry in the rail and leads out to the welcome page from the mark", async () => {
    await space("首页").click();
    await page.locator("main[aria-label='首页'][data-home-view]").waitFor(WAIT);
    assert.equal(await rail().getByRole("button", { name: "首页", exact: true }).count(), 1);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "home-rail", look);
    }
    await rail().getByRole("button", { name: "回到欢迎页" }).click();
    await page.getByRole("navigation", { name: "砚川导航" }).waitFor(WAIT);
    await page.getByRole("region", { name: "最近作品" }).getByRole("button", { name: /雾港/ }).first().waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});
