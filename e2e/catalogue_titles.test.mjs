// The write page's catalogue as the back end holds it, title for title, from
// the start and after changes another page makes: titles of every kind of
// character, an empty volume, a chapter whose volume is gone.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, startWithBook, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";

const TITLES = ["第一章", "𠀀😀之夜", "渡口\"夜\\", "é̀ゔ", "a\u2028b", "「风」", "最后"];

describe("the catalogue's titles", { timeout: 180_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const errors = [];

  /** Every volume and chapter title in the order list_volumes holds them. */
  async function stored() {
    const volumes = await invokeOk(host, bookPath, "list_volumes");
    return volumes.flatMap((v) => [v.title, ...v.chapters.map((c) => c.title)]);
  }
  /** The same, as the page shows them. */
  const shown = (p) =>
    p.evaluate(() => [...document.querySelectorAll(".catalogue-volume-title, .catalogue-title")].map((el) => el.textContent));
  const showsStored = async (p) => {
    const want = await stored();
    await p.waitForFunction(
      (w) => JSON.stringify([...document.querySelectorAll(".catalogue-volume-title, .catalogue-title")].map((el) => el.textContent)) === w,
      JSON.stringify(want),
      WAIT,
    ).catch(async () => assert.deepEqual(await shown(p), want));
  };

  before(async () => {
    const volumes = [
      { title: "上卷", chapters: TITLES.slice(0, 4).map((title) => ({ title, content: `${title}。` })) },
      { title: "旧卷", chapters: TITLES.slice(4).map((title) => ({ title, content: "风停了。" })) },
    ];
    ({ app, host, bookPath, page } = await startWithBook({
      book: { file: "字符.dirad", title: "字符", volumes },
      errors,
      // An empty volume comes, and the last volume's row goes: its chapters stay, in "未分卷", still naming it.
      prepare: async ({ host, bookPath }) => {
        await invokeOk(host, bookPath, "create_volume");
        await sql(bookPath, "DELETE FROM volumes WHERE title = '旧卷'");
      },
    }));
    await page.getByRole("complementary", { name: "章节" }).waitFor(WAIT);
  });

  after(() => app?.stop());

  it("shows every title the back end holds, in its order, from the start", async () => {
    const volumes = await invokeOk(host, bookPath, "list_volumes");
    assert.deepEqual(
      volumes.map((v) => v.chapters.length),
      [4, 0, 3],
    );
    assert.equal(volumes[2].id, null);
    assert.ok(volumes[2].chapters.every((c) => c.volumeId !== null));
    assert.deepEqual((await stored()).slice(1, 5), TITLES.slice(0, 4));
    await showsStored(page);
    assert.deepEqual(errors, []);
  });

  it("follows its own rename, and a reorder from elsewhere once it reads the book again", async () => {
    const chapters = (await invokeOk(host, bookPath, "list_volumes")).flatMap((v) => v.chapters);
    const title = (text) => page.getByRole("complementary", { name: "章节" }).getByRole("button", { name: text, exact: true });
    await title(TITLES[2]).focus();
    await page.keyboard.press("F2");
    const field = page.getByRole("textbox", { name: "章节名" });
    await field.fill("𝒜改\"名");
    await field.press("Enter");
    await title("𝒜改\"名").waitFor(WAIT);
    await showsStored(page);
    const first = chapters.filter((c) => c.volumeId === chapters[0].volumeId).map((c) => c.id);
    await invokeOk(host, bookPath, "reorder_chapters", { volumeId: chapters[0].volumeId, orderedIds: first.reverse() });
    await page.reload();
    await page.getByRole("complementary", { name: "章节" }).waitFor(WAIT);
    await showsStored(page);
    assert.equal((await stored())[1], "é̀ゔ");
    assert.deepEqual(errors, []);
  });
});
