// The catalogue of the write page against the real back end: volumes and
// chapters, drag reordering, moves between volumes, deletion with undo and
// the word total.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startWithBook, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";

// Cards have no commands yet, so the test dates a card field with SQL of its own on the book file.

describe("the catalogue of the write page", { timeout: 180_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const errors = [];

  /** The catalogue as the back end holds it: [volume title, chapter titles]. */
  async function catalogue() {
    const answer = await host.invoke("main", "list_volumes", { bookPath, activeDraftId: 1 });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value.map((v) => [v.title, v.chapters.map((c) => c.title)]);
  }

  async function chapterId(name) {
    const answer = await host.invoke("main", "list_volumes", { bookPath, activeDraftId: 1 });
    return answer.value.flatMap((v) => v.chapters).find((c) => c.title === name).id;
  }

  const panel = () => page.getByRole("complementary", { name: "章节" });
  const title = (text) => panel().getByRole("button", { name: text, exact: true });
  const volume = (text) => panel().getByRole("region", { name: text, exact: true });
  const shownTitles = () => panel().locator(".catalogue-title").allTextContents();
  const waitForTitles = (titles) =>
    page.waitForFunction(
      (want) => JSON.stringify([...document.querySelectorAll(".catalogue-title")].map((b) => b.textContent)) === want,
      JSON.stringify(titles),
      WAIT,
    );
  const menuEntry = (name) => page.getByRole("menuitem", { name, exact: true });

  before(async () => {
    const volumes = [
      {
        title: "上卷",
        chapters: [
          { title: "第一章", content: "江上起了雾。" },
          { title: "第二章", content: "船到了渡口，天色已晚。" },
          { title: "第三章", content: "风停了" },
        ],
      },
      { title: "下卷", chapters: [{ title: "第四章", content: "归 来" }] },
    ];
    ({ app, host, bookPath, page } = await startWithBook({ book: { file: "潮声.dirad", title: "潮声", volumes }, errors }));
    await panel().waitFor(WAIT);
  });

  after(() => app?.stop());

  it("lists the chapters in book order with the word total and opens them", async () => {
    await waitForTitles(["第一章", "第二章", "第三章", "第四章"]);
    await panel().getByText("全书 22 字").waitFor(WAIT);
    const text = page.getByRole("textbox", { name: "章节正文" });
    await page.waitForFunction(() => [...(document.querySelector('[aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n") === "江上起了雾。", null, WAIT);
    assert.equal(await title("第一章").getAttribute("aria-current"), "true");
    await title("第二章").click();
    await page.waitForFunction(() => [...(document.querySelector('[aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n") === "船到了渡口，天色已晚。", null, WAIT);
    assert.equal(await text.getAttribute("contenteditable"), "true");
  });

  it("creates a volume, names it and adds a chapter to it", async () => {
    await panel().getByRole("button", { name: "下卷：卷的操作" }).click();
    await menuEntry("新建一卷").click();
    const field = panel().getByRole("textbox", { name: "卷名" });
    await field.waitFor(WAIT);
    assert.equal(await field.inputValue(), "第三卷");
    await field.fill(" 尾声 ");
    await field.press("Enter");
    await volume("尾声").waitFor(WAIT);
    await panel().getByRole("button", { name: "尾声：卷的操作" }).click();
    await menuEntry("在这一卷新建一章").click();
    await volume("尾声").getByRole("button", { name: "第五章", exact: true }).waitFor(WAIT);
    assert.deepEqual(await catalogue(), [
      ["上卷", ["第一章", "第二章", "第三章"]],
      ["下卷", ["第四章"]],
      ["尾声", ["第五章"]],
    ]);
    // The new chapter is open and empty; the total is unchanged.
    assert.equal(await title("第五章").getAttribute("aria-current"), "true");
    await panel().getByText("全书 22 字").waitFor(WAIT);
  });

  it("reorders by drag and drop and moves chapters to the next volume", async () => {
    await title("第三章").dragTo(title("第一章"), { targetPosition: { x: 8, y: 2 } });
    await waitForTitles(["第三章", "第一章", "第二章", "第四章", "第五章"]);
    assert.deepEqual((await catalogue())[0], ["上卷", ["第三章", "第一章", "第二章"]]);

    await title("第二章").click({ button: "right" });
    await page.getByRole("menu", { name: "第二章：更多操作" }).waitFor(WAIT);
    await menuEntry("移到「下卷」开头").click();
    await waitForTitles(["第三章", "第一章", "第二章", "第四章", "第五章"]);
    await volume("下卷").getByRole("button", { name: "第二章", exact: true }).waitFor(WAIT);

    // Two chapters at once keep their order at the start of the next volume.
    await title("第三章").click();
    await title("第一章").click({ modifiers: ["Shift"] });
    await panel().getByText("已选 2 章").waitFor(WAIT);
    await panel().getByRole("button", { name: "批量操作" }).click();
    await menuEntry("移到「下卷」开头").click();
    await volume("下卷").getByRole("button", { name: "第一章", exact: true }).waitFor(WAIT);
    assert.deepEqual(await catalogue(), [
      ["上卷", []],
      ["下卷", ["第三章", "第一章", "第二章", "第四章"]],
      ["尾声", ["第五章"]],
    ]);
    // The emptied volume can go now.
    await panel().getByRole("button", { name: "上卷：卷的操作" }).click();
    await menuEntry("删除这一卷").click();
    await volume("上卷").waitFor({ state: "detached", ...WAIT });
    assert.deepEqual((await catalogue()).map((v) => v[0]), ["下卷", "尾声"]);
  });

  it("deletes the open chapter, opens its neighbour and undoes the deletion", async () => {
    await title("第二章").click();
    await page.waitForFunction(() => [...(document.querySelector('[aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n") === "船到了渡口，天色已晚。", null, WAIT);
    await title("第二章").click({ button: "right" });
    await menuEntry("删除这一章").click();
    const toast = page.getByRole("status").filter({ hasText: "已删除「第二章」" });
    await toast.waitFor(WAIT);
    await waitForTitles(["第三章", "第一章", "第四章", "第五章"]);
    await panel().getByText("全书 11 字").waitFor(WAIT);
    assert.equal(await title("第四章").getAttribute("aria-current"), "true");
    assert.deepEqual((await catalogue())[0], ["下卷", ["第三章", "第一章", "第四章"]]);

    await toast.getByRole("button", { name: "撤销" }).click();
    await waitForTitles(["第三章", "第一章", "第二章", "第四章", "第五章"]);
    await panel().getByText("全书 22 字").waitFor(WAIT);
    await page.waitForFunction(() => [...(document.querySelector('[aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n") === "船到了渡口，天色已晚。", null, WAIT);
    assert.deepEqual((await catalogue())[0], ["下卷", ["第三章", "第一章", "第二章", "第四章"]]);
    assert.deepEqual(errors, []);
  });

  it("asks before deleting a chapter a card field starts at, moves the field and undoes it", async () => {
    const third = await chapterId("第三章");
    const first = await chapterId("第一章");
    sql(bookPath, "INSERT INTO entities (type, name) VALUES ('person', '林舟')");
    const [[field]] = sql(bookPath, "INSERT INTO entity_fields (entity_id, key, value, sort, from_chapter) SELECT id, '身份', '船夫', 0, ? FROM entities WHERE name = '林舟' RETURNING id", [third]);

    await title("第三章").click({ button: "right" });
    await menuEntry("删除这一章").click();
    const dialog = page.getByRole("dialog", { name: "删除章节会影响这些设定" });
    await dialog.waitFor(WAIT);
    assert.deepEqual(await dialog.getByRole("listitem").allTextContents(), ["林舟 · 身份：船夫 · 开始章"]);
    await dialog.getByRole("button", { name: "确认删除，并删除这些设定项" }).waitFor(WAIT);
    const move = dialog.getByRole("button", { name: "移动设定项并删除章节" });
    assert.equal(await move.isDisabled(), true);
    await dialog.getByRole("combobox", { name: "移入章节" }).selectOption(String(first));
    await move.click();
    const toast = page.getByRole("status").filter({ hasText: "已删除「第三章」" });
    await toast.waitFor(WAIT);
    assert.deepEqual(sql(bookPath, "SELECT from_chapter, moved_unimplemented FROM entity_fields WHERE id = ?", [field]), [[first, 1]]);
    assert.deepEqual((await catalogue())[0], ["下卷", ["第一章", "第二章", "第四章"]]);

    await toast.getByRole("button", { name: "撤销" }).click();
    await waitForTitles(["第三章", "第一章", "第二章", "第四章", "第五章"]);
    assert.deepEqual(sql(bookPath, "SELECT from_chapter, moved_unimplemented FROM entity_fields WHERE id = ?", [field]), [[third, 0]]);
    assert.deepEqual(errors, []);
  });
});
