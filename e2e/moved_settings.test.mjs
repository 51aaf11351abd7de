// Facts moved by a chapter deletion, in the real page against the real back
// end: the chapter that took them shows a badge, marking a fact as written
// takes the badge away, and undoing the deletion puts the facts back.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startWithBook, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { lowContrastText } from "./contrast.mjs";
import { LOOKS, useLook } from "./looks.mjs";

describe("the badge of chapters holding moved settings", { timeout: 180_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const errors = [];

  const panel = () => page.getByRole("complementary", { name: "章节" });
  const title = (text) => panel().getByRole("button", { name: text, exact: true });
  const row = (text) => panel().locator(".catalogue-row").filter({ has: page.getByRole("button", { name: text, exact: true }) });
  const badge = (text) => row(text).locator(".badge-moved");
  const menuEntry = (name) => page.getByRole("menuitem", { name, exact: true });

  async function chapterId(name) {
    const answer = await host.invoke("main", "list_volumes", { bookPath, activeDraftId: 1 });
    return answer.value.flatMap((v) => v.chapters).find((c) => c.title === name).id;
  }

  before(async () => {
    const volumes = [
      {
        title: "上卷",
        chapters: [
          { title: "第一章", content: "江上起了雾。" },
          { title: "第二章", content: "船到了渡口。" },
          { title: "第三章", content: "风停了。" },
        ],
      },
    ];
    ({ app, host, bookPath, page } = await startWithBook({ book: { file: "雾港.dirad", title: "雾港", volumes }, errors }));
    await panel().waitFor(WAIT);
  });

  after(() => app?.stop());

  it("shows the moved fact on its new chapter until it is marked written, and undo puts it back", async () => {
    const third = await chapterId("第三章");
    const first = await chapterId("第一章");
    sql(bookPath, "INSERT INTO entities (type, name) VALUES ('person', '林舟')");
    const [[field]] = sql(bookPath, "INSERT INTO entity_fields (entity_id, key, value, sort, from_chapter) SELECT id, '身份', '船夫', 0, ? FROM entities WHERE name = '林舟' RETURNING id", [third]);
    assert.equal(await panel().locator(".badge-moved").count(), 0);

    await title("第三章").click({ button: "right" });
    await menuEntry("删除这一章").click();
    const dialog = page.getByRole("dialog", { name: "删除章节会影响这些设定" });
    await dialog.waitFor(WAIT);
    await dialog.getByRole("combobox", { name: "移入章节" }).selectOption(String(first));
    await dialog.getByRole("button", { name: "移动设定项并删除章节" }).click();
    const toast = page.getByRole("status").filter({ hasText: "已删除「第三章」" });
    await toast.waitFor(WAIT);

    // The chapter that took the fact carries the badge; no other does.
    await badge("第一章").waitFor(WAIT);
    assert.equal(await badge("第一章").getAttribute("aria-label"), "移入本章的设定：1 项未写入");
    assert.equal(await panel().locator(".badge-moved").count(), 1);
    // The badge reads in either look, on the row as it stands.
    for (const look of LOOKS.slice(0, 2)) {
      await useLook(page, look);
      const { low, measured } = await lowContrastText(page, ".catalogue-row .badge-moved");
      assert.ok(measured >= 1, `${look.name}: the badge was not measured`);
      assert.deepEqual(low, [], `${look.name}: the badge reads too faintly`);
    }

    await badge("第一章").click();
    const list = page.getByRole("dialog", { name: "移入本章的设定" });
    await list.waitFor(WAIT);
    assert.deepEqual(await list.locator("li span").allTextContents(), ["林舟 · 身份：船夫"]);
    await list.getByRole("button", { name: "林舟 · 身份：船夫：已写入" }).click();
    await badge("第一章").waitFor({ ...WAIT, state: "detached" });
    assert.deepEqual(sql(bookPath, "SELECT from_chapter, moved_unimplemented FROM entity_fields WHERE id = ?", [field]), [[first, 0]]);

    // Undoing the deletion takes the fact back to its own chapter as it was.
    await toast.getByRole("button", { name: "撤销" }).click();
    await title("第三章").waitFor(WAIT);
    assert.deepEqual(sql(bookPath, "SELECT from_chapter, moved_unimplemented FROM entity_fields WHERE id = ?", [field]), [[third, 0]]);
    assert.equal(await panel().locator(".badge-moved").count(), 0);
    assert.deepEqual(errors, []);
  });
});
