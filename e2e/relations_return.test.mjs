// A return to the relations page in the real page against the host: the map
// comes back without the network read again when nothing changed, and is
// read again after chapter text was typed and saved on the write page, or
// changed by a command elsewhere.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, startWithBook, storedChapter, WAIT } from "./app.mjs";

describe("a return to the relations page", { timeout: 120_000 }, () => {
  let app;
  let page;
  let bookPath;
  let chapters;
  const errors = [];
  const reads = [];
  const nav = () => page.getByRole("navigation", { name: "书籍工作区" });
  const show = async (section) => {
    await nav().getByRole("button", { name: section, exact: true }).click();
    if (section === "角色关系") await page.locator(".relmap-card").first().waitFor(WAIT);
    else await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
    // Long enough for a read the page sent to be seen.
    await page.waitForTimeout(500);
  };

  before(async () => {
    ({ app, bookPath, chapters, page } = await startWithBook({
      errors,
      book: { chapters: [{ title: "第一章", content: "林远初到青云门。" }, { title: "第二章", content: "苏晚下山。" }] },
      section: null,
      prepare: async ({ host, bookPath }) => {
        const person = async (name) => ({ name, entityId: (await invokeOk(host, bookPath, "create_entity", { kind: "person", name })).id });
        await invokeOk(host, bookPath, "relations_edit_save", { actors: [await person("林远"), await person("苏晚")], chapterId: null, label: "师徒" });
      },
    }));
    // The read goes as a blob, so it is told by its answer: the network's chapters and pairs (packed or not) and planned pairs.
    const isRead = async (response) => {
      if (!response.url().endsWith("/ipc/invoke")) return false;
      const value = JSON.parse((await response.body().catch(() => Buffer.from("{}"))).toString("utf8"))?.value;
      return !!value && (Array.isArray(value.chapters) || !!value.chapterColumns) && (Array.isArray(value.pairs) || !!value.pairColumns) && Array.isArray(value.plannedPairs);
    };
    page = await app.openPage({ errors, ready: "书籍工作区", beforeLoad: (p) => p.on("response", async (r) => (await isRead(r)) && reads.push(r)) });
    await show("角色关系");
  });

  after(() => app?.stop());

  it("shows the map again without reading it when nothing changed", async () => {
    assert.equal(reads.length, 1);
    await show("写作");
    await show("角色关系");
    assert.equal(reads.length, 1);
    assert.equal(await page.locator(".relmap-card").count(), 2);
  });

  it("reads again after chapter text was typed and saved", async () => {
    await show("写作");
    const editor = page.getByRole("textbox", { name: "章节正文" });
    await editor.click();
    await page.keyboard.press("End");
    await page.keyboard.type("风起。");
    await page.getByText("已保存", { exact: true }).waitFor(WAIT);
    await show("角色关系");
    assert.equal(reads.length, 2);
  });

  it("reads again after a command elsewhere changed a chapter's text", async () => {
    await show("写作");
    const { contentHash } = await storedChapter(app.host, bookPath, chapters[1].id);
    await invokeOk(app.host, bookPath, "save_chapter", { chapterId: chapters[1].id, content: "苏晚下山，遇见林远。", expectedHash: contentHash });
    await show("角色关系");
    assert.equal(reads.length, 3);
    await show("写作");
    await show("角色关系");
    assert.equal(reads.length, 3);
    assert.deepEqual(errors, []);
  });
});
