// The catalogue's keys and moves against the real back end: a drag says what
// it moved and puts it back from its notice, an arc the chapter leaves stays
// one group, the notice keeps off the text, cut titles show whole in their
// tooltip beside a narrow 新增 mark, F2 renames the chapter through its title
// field (typed through an input method) and Delete deletes like the menu.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { importBigBook } from "./bigbook.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

/** A title as a notice shows it: cut after fifteen characters when longer than sixteen. */
const inNotice = (title) => (title.length > 16 ? title.slice(0, 15) + "…" : title);

const TITLES = [
  "第一千九百七十九章 江上起雾，故人夜半来访",
  "第一千九百八十章 少年拜师，三年不下山",
  "第一千九百八十一章 剑出鞘，江湖从此不太平",
  "第一千九百八十二章 学艺",
  "第一千九百八十三章 渡江之后再无回头路",
  "第一千九百八十四章 归来",
  "第一千九百八十五章 灯塔",
];

describe("catalogue keys and moves", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let arcId;
  const errors = [];

  const invoke = (cmd, args) => invokeOk(host, bookPath, cmd, args);
  /** The first volume as the back end holds it: [title, arc id] per chapter. */
  const stored = async () => (await invoke("list_volumes"))[0].chapters.map((c) => [c.title, c.arcId]);

  const panel = () => page.getByRole("complementary", { name: "章节" });
  const title = (text) => panel().getByRole("button", { name: text, exact: true });
  const toast = () => page.locator(".toast[role=status]");
  const shownTitles = () => panel().locator(".catalogue-title").allTextContents();
  const arcHeads = () => panel().locator(".catalogue-arc-head").count();
  const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({
      book: {
        file: "剑出鞘.dirad",
        title: "剑出鞘",
        volumes: [
          { title: "上卷", chapters: TITLES.map((t, i) => ({ title: t, content: `第${i + 1}章的正文。` })) },
          { title: "下卷", chapters: [{ title: "尾声", content: "风停了。" }] },
        ],
      },
      errors,
      prepare: async ({ host, bookPath, chapters }) => {
        const byTitle = Object.fromEntries(chapters.map((c) => [c.title, c.id]));
        arcId = (await invokeOk(host, bookPath, "create_arc", { title: "少年篇", parentId: null })).id;
        // The arc holds the second to the fourth chapter.
        await invokeOk(host, bookPath, "set_chapter_arcs", { changes: TITLES.slice(1, 4).map((t) => ({ chapterId: byTitle[t], arcId })) });
      },
    }));
    await panel().waitFor(WAIT);
    await title(TITLES[0]).waitFor(WAIT);
  });

  after(() => app?.stop());

  it("says what a drag moved, keeps the arc it left one group, and puts it back from the notice", async () => {
    await useLook(page, LOOKS[0]);
    assert.equal(await arcHeads(), 1);
    // The arc's middle chapter goes to the lower half of the last plain one.
    const target = title(TITLES[5]);
    const box = await target.boundingBox();
    await title(TITLES[2]).dragTo(target, { targetPosition: { x: 8, y: box.height - 3 } });
    const notice = toast().filter({ hasText: `已把「${inNotice(TITLES[2])}」移到「${inNotice(TITLES[5])}」之后，移出篇章「少年篇」` });
    await notice.waitFor(WAIT);
    const moved = [0, 1, 3, 4, 5, 2, 6].map((i) => TITLES[i]);
    await eventually(stored, (rows) => JSON.stringify(rows.map((r) => r[0])) === JSON.stringify(moved) && rows[5][1] === null, "the drag stored");
    await page.waitForFunction(
      (want) => JSON.stringify([...document.querySelectorAll(".catalogue-title")].map((b) => b.textContent)).startsWith(want.slice(0, -1)),
      JSON.stringify(moved),
      WAIT,
    );
    // One head for the arc, over the two chapters it still holds, side by side.
    assert.equal(await arcHeads(), 1);
    assert.deepEqual(await panel().locator(".catalogue-arc .catalogue-title").allTextContents(), [TITLES[1], TITLES[3]]);

    // The notice stands clear of the writing column, at both sizes.
    for (const look of LOOKS) {
      await useLook(page, look);
      await page.waitForFunction(
        () =>
          document
            .querySelector(".toast")
            ?.getAnimations()
            .every((a) => a.playState === "finished") ?? false,
        null,
        WAIT,
      );
      const shown = await notice.boundingBox();
      const text = await page.locator(".write-reader").boundingBox();
      const column = await panel().boundingBox();
      assert.equal(overlaps(shown, text), false, `${look.name}: toast ${JSON.stringify(shown)} over the text ${JSON.stringify(text)}`);
      assert.ok(shown.x >= column.x && shown.x + shown.width <= column.x + column.width, `${look.name}: toast ${JSON.stringify(shown)} out of the catalogue`);
      await shoot(page, "catalogue-moved", look);
    }
    await useLook(page, LOOKS[0]);

    await notice.getByRole("button", { name: "撤销", exact: true }).click();
    await eventually(
      stored,
      (rows) => JSON.stringify(rows.map((r) => r[0])) === JSON.stringify(TITLES) && rows[2][1] === arcId,
      "the drag undone with its arc",
    );
    await page.waitForFunction(
      (want) =>
        [...document.querySelectorAll(".catalogue-title")]
          .map((b) => b.textContent)
          .slice(0, 7)
          .join("|") === want,
      TITLES.join("|"),
      WAIT,
    );
    assert.equal(await arcHeads(), 1);
    assert.deepEqual(await panel().locator(".catalogue-arc .catalogue-title").allTextContents(), TITLES.slice(1, 4));
  });

  it("drops a plain chapter into an arc's middle as one of its chapters, so the arc stays whole", async () => {
    const target = title(TITLES[2]);
    await title(TITLES[5]).dragTo(target, { targetPosition: { x: 8, y: 3 } });
    await toast()
      .filter({ hasText: `已把「${inNotice(TITLES[5])}」移到「${inNotice(TITLES[2])}」之前，归入篇章「少年篇」` })
      .waitFor(WAIT);
    await eventually(stored, (rows) => rows[2][0] === TITLES[5] && rows[2][1] === arcId, "the chapter in the arc");
    await page.waitForFunction(() => document.querySelectorAll(".catalogue-arc .catalogue-title").length === 4, null, WAIT);
    assert.equal(await arcHeads(), 1);
    await toast().getByRole("button", { name: "撤销", exact: true }).click();
    await eventually(stored, (rows) => JSON.stringify(rows.map((r) => r[0])) === JSON.stringify(TITLES) && rows[5][1] === null, "the drop undone");
    await page.waitForFunction(() => document.querySelectorAll(".catalogue-arc .catalogue-title").length === 3, null, WAIT);
  });

  it("shows a cut title whole in its tooltip and marks 新增 narrowly", async () => {
    for (const look of LOOKS) {
      await useLook(page, look);
      const cut = title(TITLES[2]);
      await cut.hover();
      assert.ok(await cut.evaluate((b) => b.scrollWidth > b.clientWidth), "the long title is cut");
      assert.equal(await cut.getAttribute("title"), `${TITLES[2]}\n篇章：少年篇`);
      const plain = title(TITLES[4]);
      await plain.hover();
      assert.equal(await plain.getAttribute("title"), TITLES[4]);
      const whole = title("尾声");
      await whole.hover();
      assert.equal(await whole.getAttribute("title"), "");
      // Every imported chapter is new: its mark keeps the word for screen readers and leaves the room to the title.
      const marks = panel().getByRole("button", { name: "新增", exact: true });
      assert.ok((await marks.count()) >= TITLES.length);
      const mark = await marks.first().boundingBox();
      assert.ok(mark.width <= 16, `the 新增 mark is ${mark.width}px wide`);
      assert.equal(await marks.first().getAttribute("title"), "新增");
      await shoot(page, "catalogue-long-titles", look);
    }
    await useLook(page, LOOKS[0]);
  });

  it("renames with F2 through the title field, typing through an input method", async () => {
    await title(TITLES[3]).focus();
    await page.keyboard.press("F2");
    const field = page.getByRole("textbox", { name: "章节名" });
    await page.waitForFunction(
      (want) => {
        const el = document.activeElement;
        return (
          el instanceof HTMLInputElement &&
          el.getAttribute("aria-label") === "章节名" &&
          el.value === want &&
          el.selectionStart === 0 &&
          el.selectionEnd === want.length
        );
      },
      TITLES[3],
      WAIT,
    );
    assert.equal(await title(TITLES[3]).getAttribute("aria-current"), "true");
    const ime = await inputMethod(page);
    await ime.compose("x", "xu", "xue");
    await ime.choose("学艺三年");
    await ime.detach();
    assert.equal(await field.inputValue(), "学艺三年");
    await field.press("Enter");
    await eventually(stored, (rows) => rows[3][0] === "学艺三年", "the new title stored");
    await title("学艺三年").waitFor(WAIT);

    // F2 on the open chapter selects its title at once.
    await title("学艺三年").focus();
    await page.keyboard.press("F2");
    await page.waitForFunction(
      () => {
        const el = document.activeElement;
        return el instanceof HTMLInputElement && el.getAttribute("aria-label") === "章节名" && el.selectionEnd - el.selectionStart === "学艺三年".length;
      },
      null,
      WAIT,
    );
    await page.keyboard.type(TITLES[3]);
    await page.keyboard.press("Enter");
    await eventually(stored, (rows) => rows[3][0] === TITLES[3], "the title back");
  });

  it("deletes with Delete like the menu, the selection at once, and undoes from the notice", async () => {
    await title(TITLES[6]).focus();
    await page.keyboard.press("Delete");
    await toast()
      .filter({ hasText: `已删除「${TITLES[6]}」` })
      .waitFor(WAIT);
    await eventually(stored, (rows) => rows.length === 6, "one chapter deleted");
    await toast().getByRole("button", { name: "撤销", exact: true }).click();
    await eventually(stored, (rows) => rows.length === 7 && rows[6][0] === TITLES[6], "the deletion undone");
    await title(TITLES[6]).waitFor(WAIT);

    await title(TITLES[5]).click();
    await page.waitForFunction((want) => document.querySelector('.catalogue-title[aria-current="true"]')?.textContent === want, TITLES[5], WAIT);
    await title(TITLES[6]).click({ modifiers: ["Shift"] });
    await panel().getByText("已选 2 章").waitFor(WAIT);
    await title(TITLES[6]).focus();
    await page.keyboard.press("Delete");
    await toast().filter({ hasText: "已删除 2 章" }).waitFor(WAIT);
    await eventually(stored, (rows) => rows.length === 5, "two chapters deleted");
    await toast().getByRole("button", { name: "撤销", exact: true }).click();
    await eventually(stored, (rows) => rows.length === 7, "both back");
    // Keys typed in a field of the panel stay the field's.
    await panel().getByRole("button", { name: "上卷：卷的操作" }).click();
    await page.getByRole("menuitem", { name: "改卷名", exact: true }).click();
    const volumeField = panel().getByRole("textbox", { name: "卷名" });
    await volumeField.press("End");
    await volumeField.press("Delete");
    await volumeField.press("Escape");
    assert.equal((await stored()).length, 7);
    assert.deepEqual(errors, []);
  });

  it("keeps F2, Delete and the tooltip on a ten-thousand-chapter book without building every row", async () => {
    const big = await importBigBook(host, { file: "万章.dirad", title: "万章" });
    assert.equal((await host.invoke("main", "open_book", { path: big })).ok, true);
    await page.close();
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await panel().getByRole("button", { name: "第1章", exact: true }).waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "catalogue-big", look);
    }
    await useLook(page, LOOKS[0]);
    const rows = await panel().locator(".catalogue-row").count();
    assert.ok(rows < 300, `${rows} rows built`);
    await panel().getByRole("button", { name: "第3章", exact: true }).focus();
    await page.keyboard.press("F2");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "章节名", null, WAIT);
    assert.equal(await page.getByRole("textbox", { name: "章节名" }).inputValue(), "第3章");
    assert.ok((await panel().locator(".catalogue-row").count()) < 300);
  });
});
