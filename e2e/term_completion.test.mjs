// Card names offered while typing in the real editor: an input method's
// chosen character that starts a card name shows the names, the one written
// most so far first; Tab takes it into the text, which is saved; a plain
// Enter still starts a new paragraph.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, startWithBook, storedChapter, waitForStoredChapter, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const TEXT = "林远上了船。林远回头看。";

describe("term completion in the editor", { timeout: 180_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapterId;
  let ime;
  const errors = [];
  const editor = () => page.getByRole("textbox", { name: "章节正文" });
  const list = () => page.getByRole("listbox", { name: "设定词提示" });
  const options = () => list().getByRole("option").allTextContents();
  const stored = (text) =>
    waitForStoredChapter(
      () => storedChapter(host, bookPath, chapterId),
      (c) => c.content === text,
      `saved as ${text}`,
    );

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: { chapters: [{ title: "第一章", content: TEXT }] },
      section: null,
      prepare: async ({ host, bookPath }) => {
        await invokeOk(host, bookPath, "create_entity", {
          kind: "person",
          name: "林中客",
        });
        const { id } = await invokeOk(host, bookPath, "create_entity", {
          kind: "person",
          name: "林远",
        });
        sql(bookPath, "INSERT INTO entity_aliases (entity_id, alias) VALUES (?1, '远哥')", [id]);
      },
    }));
    chapterId = chapters[0].id;
    await eventually(
      () => invokeOk(host, bookPath, "term_completion_index", {}),
      (index) => index.counts[String(chapterId)]?.["林远"] === 2,
      "the chapter's terms are indexed",
    );
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await editor().waitFor(WAIT);
    ime = await inputMethod(page);
  });

  after(() => app?.stop());

  it("offers names after an input method's choice and takes one with Tab", async () => {
    await editor().click();
    await page.keyboard.press("Control+End");
    await ime.compose("l", "li", "lin");
    assert.equal(await list().isVisible(), false, "nothing shows while composing");
    await ime.choose("林");
    await list().waitFor(WAIT);
    assert.deepEqual(await options(), ["林远", "林中客"]);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "term-completion", look);
    }
    await page.keyboard.press("Tab");
    await list().waitFor({ state: "hidden", ...WAIT });
    await stored(TEXT + "林远");
  });

  it("lets a plain Enter start a paragraph and Escape close the list", async () => {
    await ime.choose("林");
    await list().waitFor(WAIT);
    await page.keyboard.press("Escape");
    await list().waitFor({ state: "hidden", ...WAIT });
    await ime.choose("林");
    await list().waitFor(WAIT);
    await page.keyboard.press("Enter");
    await stored(TEXT + "林远林林\n");
    // The arrows pick; Enter then takes the picked name, and an alias shows its card.
    await ime.choose("远");
    await list().waitFor(WAIT);
    assert.equal(await list().getByRole("option").first().textContent(), "远哥林远");
    await ime.choose("林");
    await list().waitFor(WAIT);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await stored(TEXT + "林远林林\n远林中客");
    assert.deepEqual(errors, []);
    await ime.detach();
  });
});
