// The writer's place in the open chapter stays where it was when something
// else changes: the companion renames another chapter and that step is
// undone, or the write tab is shown again after another tab. The editor is
// not mounted anew, and typing after focusing it goes on at the caret.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { bookChapters, eventually, startWithBook, storedChapter, WAIT } from "./app.mjs";
import { callOf, chat, companionSteps } from "./companion_steps.mjs";

const KEY = "sk-e2e-writer-place-7d2e";
const FIRST = "江上起了雾。\n船家说，雾散之前不开船。\n林照坐在岸边等。";

describe("the writer's place in the open chapter", { timeout: 240_000 }, () => {
  let app, host, bookPath, page, chapters;
  const errors = [];

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: {
        file: "雾渡.dirad",
        title: "雾渡",
        chapters: [
          { title: "第一章", content: FIRST },
          { title: "第二章", content: "天亮了。" },
        ],
      },
      server: { model: true },
      key: KEY,
      errors,
    }));
  });

  after(() => app?.stop());

  const { panel, box, approval, agree, send } = companionSteps(() => page);
  const editor = () => page.locator(".tab-panel:not([hidden])").getByRole("textbox", { name: "章节正文" });
  const stored = async () => (await storedChapter(host, bookPath, chapters[0].id)).content;
  const waitForStored = (want, what) =>
    eventually(
      stored,
      (content) => content === want,
      what,
    );
  /** Marks the editor element, so a new one mounted in its place shows. */
  const markEditor = () => editor().evaluate((el) => (el.dataset.placeMark = "kept"));
  const sameEditor = async () => (await editor().getAttribute("data-place-mark")) === "kept";
  /** Focuses the editor without placing the caret, types `text` and waits until the book holds `want`. */
  const typeAtCaret = async (text, want, what) => {
    await editor().focus();
    await page.waitForFunction(() => {
      const editorBox = document.querySelector('.tab-panel:not([hidden]) [aria-label="章节正文"]');
      return editorBox?.contains(document.getSelection()?.anchorNode ?? null);
    }, null, WAIT);
    // The editor puts its own selection back a moment after it takes the focus.
    await page.waitForTimeout(100);
    await page.keyboard.type(text);
    await waitForStored(want, what);
  };

  it("keeps the caret while the companion renames another chapter and the rename is undone", async () => {
    await editor().waitFor(WAIT);
    await editor().click();
    await page.keyboard.press("Control+End");
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowLeft");
    await page.keyboard.type("甲");
    const typed = FIRST.slice(0, -3) + "甲" + FIRST.slice(-3);
    await waitForStored(typed, "the first letter is not saved");
    await markEditor();

    await page.getByRole("button", { name: "打开 AI vu" }).click();
    await box().waitFor(WAIT);
    await app.server.script([
      chat("", [callOf("l1", "chapter_list", {})]),
      chat("", [callOf("r1", "chapter_rename", { chapterId: chapters[1].id, title: "渡江" })]),
      chat("改好了。"),
    ]);
    await send("把第二章改名为渡江");
    await approval().getByText(/会发给 DeepSeek/).waitFor(WAIT);
    await agree();
    await panel().getByText("改好了。").waitFor(WAIT);
    await eventually(
      () => bookChapters(host, bookPath),
      (list) => list.some((c) => c.title === "渡江"),
      "the rename did not land",
    );
    await page.locator(".tab-panel:not([hidden])").getByRole("complementary", { name: "章节" }).getByRole("button", { name: "渡江", exact: true }).waitFor(WAIT);
    await panel().getByRole("button", { name: "撤销这步" }).last().click();
    await page.locator(".tab-panel:not([hidden])").getByRole("complementary", { name: "章节" }).getByRole("button", { name: "第二章", exact: true }).waitFor(WAIT);

    assert.equal(await sameEditor(), true, "the editor was mounted anew");
    await typeAtCaret("乙", FIRST.slice(0, -3) + "甲乙" + FIRST.slice(-3), "the second letter did not go in at the caret");
    await page.getByRole("button", { name: "收起vu" }).click();
    assert.deepEqual(errors, []);
  });

  it("keeps the caret when the write tab is shown again after another", async () => {
    const rail = page.getByRole("navigation", { name: "书籍工作区" });
    await editor().locator("p").first().click();
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.type("丙");
    const typed = await eventually(
      stored,
      (content) => content.includes("丙"),
      "the third letter is not saved",
    );
    await markEditor();
    await rail.getByRole("button", { name: "设定", exact: true }).click({ modifiers: ["Control"] });
    await page.locator('[role=tabpanel]:not([hidden])[data-view="lore"]').waitFor(WAIT);
    await page.getByRole("tab").first().click();
    await editor().waitFor(WAIT);
    assert.equal(await sameEditor(), true, "the editor was mounted anew");
    await typeAtCaret("丁", typed.replace("丙", "丙丁"), "the letter after the tab came back did not go in at the caret");
    assert.deepEqual(errors, []);
  });
});
