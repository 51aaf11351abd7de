// The appearance page on the real host: the heat map of who is mentioned in
// which chapter, the drawer that lists a person's chapters and opens the text
// at the mention, and hiding a person, which the book file keeps.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { readRows } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = [
  { title: "第一章 渡口", content: "林远到了渡口。苏晚在船上。林远没有说话。" },
  { title: "第二章 夜雨", content: "夜里下起了雨。" },
  { title: "第三章 归舟", content: "雨停了，船回到岸边。林远在岸上等她。" },
];

describe("the appearance page", { timeout: 180_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapters;
  const ids = {};
  const errors = [];
  const grid = () => page.locator(".appearance-grid");
  const drawer = () => page.locator("aside.appearance-drawer");
  const toast = () => page.locator(".toast[role=status]");

  before(async () => {
    ({ app, host, bookPath, chapters } = await startWithBook({
      book: { chapters: CHAPTERS },
      section: null,
      prepare: async ({ host, bookPath }) => {
        for (const name of ["林远", "苏晚", "老周"])
          ids[name] = (
            await invokeOk(host, bookPath, "create_entity", {
              kind: "person",
              name,
            })
          ).id;
        await invokeOk(host, bookPath, "save_entity", {
          entityId: ids["林远"],
          draftId: 1,
          expectedFields: [],
          entity: {
            name: "林远",
            aliases: ["远哥"],
            excludes: [],
            notes: "渡口的船夫，话少。",
            fields: [
              {
                key: "角色定位",
                value: "主角",
                fromChapter: null,
                untilChapter: null,
              },
            ],
            links: [
              {
                field: "关系",
                targetId: ids["苏晚"],
                label: "故人",
                fromChapter: null,
                untilChapter: null,
              },
            ],
          },
        });
        const arc = await invokeOk(host, bookPath, "create_arc", {
          title: "渡江",
          parentId: null,
        });
        const chapterIds = (
          await invokeOk(host, bookPath, "overview", { detailed: true })
        ).columns.flatMap((c) => c.chapterIds);
        await invokeOk(host, bookPath, "set_chapter_arcs", {
          changes: chapterIds
            .slice(0, 2)
            .map((chapterId) => ({ chapterId, arcId: arc.id })),
        });
      },
    }));
    // The cards are found in the text once the mention index has caught up.
    await eventually(
      () => invokeOk(host, bookPath, "overview", { detailed: true }),
      (table) => table.rows.find((r) => r.name === "林远")?.total === 3,
      "mentions of 林远 indexed",
    );
    page = await app.openPage({
      errors,
      ready: "书籍工作区",
      section: "人物出场",
    });
    await grid().waitFor(WAIT);
  });

  after(() => app?.stop());

  it("shows each person's mentions per chapter and the summary line", async () => {
    await page.getByText("共 3 章 · 2 位出场中 · 1 位未出现").waitFor(WAIT);
    const cell = (name, n, title, text) =>
      page.getByRole("button", {
        name: `${name} · 第 ${n} 章（${title}），${text}`,
        exact: true,
      });
    for (const [name, n, text] of [
      ["林远", 1, "提及 2 次"],
      ["林远", 2, "没有出场"],
      ["林远", 3, "提及 1 次"],
      ["苏晚", 1, "提及 1 次"],
      ["苏晚", 3, "没有出场"],
    ])
      assert.equal(
        await cell(name, n, CHAPTERS[n - 1].title, text).count(),
        1,
        `${name} ${n}`,
      );
    // Most chapters first; the unseen person is not a row of the map.
    assert.deepEqual(
      await grid().locator(".appearance-person").allTextContents(),
      ["林远", "苏晚"],
    );
    assert.match(
      await cell("林远", 1, CHAPTERS[0].title, "提及 2 次").getAttribute(
        "class",
      ),
      /heat-2/,
    );
    await cell("林远", 3, CHAPTERS[2].title, "提及 1 次").hover();
    const tip = page.getByRole("tooltip");
    await tip.waitFor(WAIT);
    assert.equal(await tip.textContent(), "林远 · 第 3 章提及 1 次");
    await shoot(page, "appearance-hover", LOOKS[0]);
    await page.mouse.move(5, 5);
    await tip.waitFor({ state: "hidden", ...WAIT });
  });

  it("previews a person's card beside the name on hover and focus; Escape puts it away", async () => {
    const name = grid().getByRole("button", { name: "林远", exact: true });
    const peek = page.locator(".card-peek");
    for (const look of LOOKS) {
      await useLook(page, look);
      await name.hover();
      await peek.getByText("故人：苏晚").waitFor(WAIT);
      assert.equal(
        await peek.textContent(),
        "林远人物别名：远哥角色定位主角故人：苏晚渡口的船夫，话少。",
      );
      const [box, beside] = [
        await peek.boundingBox(),
        await name.boundingBox(),
      ];
      assert.ok(
        box.x >= beside.x + beside.width &&
          box.x + box.width <= look.width &&
          box.y + box.height <= look.height,
        JSON.stringify({ box, beside }),
      );
      await shoot(page, "appearance-peek", look);
      await page.keyboard.press("Escape");
      await peek.waitFor({ state: "detached", ...WAIT });
      await page.mouse.move(5, 5);
    }
    await grid().getByRole("button", { name: "苏晚", exact: true }).focus();
    await peek.getByText("苏晚", { exact: true }).waitFor(WAIT);
    await page.keyboard.press("Escape");
    await peek.waitFor({ state: "detached", ...WAIT });
    assert.equal(await drawer().count(), 0);
  });

  it("walks the page's tour from its help button", async () => {
    await useLook(page, LOOKS[2]);
    await page.getByRole("button", { name: "这一页怎么用" }).click();
    const bubble = page.locator(".tour-bubble");
    await bubble.waitFor(WAIT);
    const titles = [];
    for (;;) {
      const title = await bubble.locator(".tour-head strong").textContent();
      titles.push(title);
      const next = bubble.getByRole("button", { name: "下一步" });
      if ((await next.count()) === 0) break;
      await next.click();
      await page.waitForFunction(
        (before) =>
          document.querySelector(".tour-bubble strong")?.textContent !== before,
        title,
      );
    }
    // No hundred bar in three chapters; the arc band and the first row's name are there.
    assert.deepEqual(titles, ["看分章出场和群像", "按篇章看", "隐藏次要人物"]);
    await shoot(page, "appearance-tour", LOOKS[2]);
    await page.keyboard.press("Escape");
    await bubble.waitFor({ state: "detached", ...WAIT });
  });

  it("edits an arc from its band and deletes it with 撤销", async () => {
    const band = page.getByRole("button", {
      name: "渡江：第 1–2 章",
      exact: true,
    });
    const dialog = page.getByRole("dialog");
    for (const look of LOOKS) {
      await useLook(page, look);
      await band.click();
      await dialog.waitFor(WAIT);
      await shoot(page, "appearance-arc", look);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached", ...WAIT });
    }
    await band.click();
    await dialog.getByRole("button", { name: "删除这个篇章" }).click();
    await toast()
      .filter({ hasText: "已删除篇章「渡江」，正文已保留" })
      .waitFor(WAIT);
    await band.waitFor({ state: "detached", ...WAIT });
    await toast().getByRole("button", { name: "撤销" }).click();
    await band.waitFor(WAIT);
    assert.equal(chapters.length, 3);
  });

  it("lists a person's chapters in the drawer and opens the text at the mention", async () => {
    await grid().getByRole("button", { name: "林远", exact: true }).click();
    const aside = page.getByRole("complementary", { name: "人物出场详情" });
    await aside
      .getByText("正文里还没有出现。")
      .or(aside.locator(".appearance-entry").first())
      .waitFor(WAIT);
    assert.equal(await aside.locator("dd").first().textContent(), "第 1 章");
    assert.equal(await aside.locator("dd").nth(1).textContent(), "第 3 章");
    const entries = aside.locator(".appearance-entry");
    assert.equal(await entries.count(), 2);
    assert.match(await entries.nth(1).textContent(), /第 3 章归舟1 次 ↗/);
    // Off the names: a resize moves them under a resting pointer, which would bring up the card.
    await page.mouse.move(5, 5);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "appearance-drawer", look);
    }
    await entries.nth(1).click();
    const editor = page.getByRole("textbox", { name: "章节正文" });
    await editor.waitFor(WAIT);
    await page.waitForFunction(
      () => window.getSelection()?.toString() === "林远",
      null,
      WAIT,
    );
    assert.match(await editor.textContent(), /林远在岸上等她/);
  });

  it("jumps from a double-clicked cell to the first mention in that chapter", async () => {
    await page
      .getByRole("navigation", { name: "书籍工作区" })
      .getByRole("button", { name: "人物出场", exact: true })
      .click();
    await grid().waitFor(WAIT);
    // The drawer left open before closes on Escape.
    await drawer().waitFor(WAIT);
    await page.keyboard.press("Escape");
    await drawer().waitFor({ state: "detached", ...WAIT });
    await page
      .getByRole("button", {
        name: `苏晚 · 第 1 章（${CHAPTERS[0].title}），提及 1 次`,
        exact: true,
      })
      .dblclick();
    await page.waitForFunction(
      () => window.getSelection()?.toString() === "苏晚",
      null,
      WAIT,
    );
    assert.match(
      await page.getByRole("textbox", { name: "章节正文" }).textContent(),
      /苏晚在船上/,
    );
    // Past the wait of a single click, the double click still opened no drawer.
    await page.waitForTimeout(400);
    assert.equal(await drawer().count(), 0);
  });

  it("hides a person in the book file and takes it back with 撤销", async () => {
    await page
      .getByRole("navigation", { name: "书籍工作区" })
      .getByRole("button", { name: "人物出场", exact: true })
      .click();
    await grid().waitFor(WAIT);
    const flag = () =>
      readRows(
        bookPath,
        `SELECT overview_hidden FROM entities WHERE id = ${ids["苏晚"]}`,
      )[0][0];
    await page.getByRole("button", { name: "隐藏苏晚", exact: true }).click();
    await toast().filter({ hasText: "已隐藏「苏晚」" }).waitFor(WAIT);
    assert.equal(flag(), 1);
    await page
      .getByRole("group", { name: "人物显示范围" })
      .getByRole("button", { name: "已隐藏 1" })
      .waitFor(WAIT);
    assert.deepEqual(
      await grid().locator(".appearance-person").allTextContents(),
      ["林远"],
    );
    await toast().getByRole("button", { name: "撤销" }).click();
    await page
      .getByRole("button", { name: "隐藏苏晚", exact: true })
      .waitFor(WAIT);
    assert.equal(flag(), 0);
    assert.equal(chapters.length, 3);
    assert.deepEqual(errors, []);
  });
});

describe("the appearance page of a long book", { timeout: 180_000 }, () => {
  let app;
  let page;
  const errors = [];
  // 130 chapters: 林远 in every tenth, 苏晚 only in chapter 125.
  const chapters = Array.from({ length: 130 }, (_, i) => ({
    title: `第${i + 1}章`,
    content:
      (i % 10 === 0 ? "林远看着江面。" : "江上起了雾。") +
      (i === 124 ? "苏晚来了。" : ""),
  }));

  before(async () => {
    let host;
    let bookPath;
    ({ app, host, bookPath } = await startWithBook({
      book: { chapters },
      section: null,
      prepare: async ({ host, bookPath }) => {
        for (const name of ["林远", "苏晚"])
          await invokeOk(host, bookPath, "create_entity", {
            kind: "person",
            name,
          });
      },
    }));
    await eventually(
      () => invokeOk(host, bookPath, "overview", { detailed: true }),
      (table) => table.rows.find((r) => r.name === "苏晚")?.total === 1,
      "mentions indexed",
    );
    page = await app.openPage({
      errors,
      ready: "书籍工作区",
      section: "人物出场",
    });
    await page.locator(".appearance-grid").waitFor(WAIT);
  });

  after(() => app?.stop());

  it("pages through blocks of a hundred chapters and jumps to one", async () => {
    await page.getByText("第 1–100 章", { exact: true }).waitFor(WAIT);
    assert.equal(await page.locator(".appearance-col").count(), 100);
    await page.getByRole("button", { name: "苏晚", exact: true }).click();
    const blocks = page.getByRole("group", { name: "每 100 章一段" });
    await blocks
      .getByRole("button", { name: "第 101–130 章，所选人物有出场" })
      .waitFor(WAIT);
    assert.equal(
      await blocks
        .getByRole("button", { name: "第 1–100 章", exact: true })
        .count(),
      1,
    );
    await page.getByRole("textbox", { name: "跳到第几章" }).fill("131");
    await page.getByRole("button", { name: "前往" }).click();
    await page.getByText("输入 1–130 之间的章号").waitFor(WAIT);
    await page.getByRole("textbox", { name: "跳到第几章" }).fill("125");
    await page.getByRole("button", { name: "前往" }).click();
    await page.getByText("第 101–130 章", { exact: true }).waitFor(WAIT);
    // The chapter's header has the focus, and the drawer shows 苏晚 in that chapter.
    assert.equal(
      await page.evaluate(() =>
        document.activeElement?.getAttribute("aria-label"),
      ),
      "第 125 章在场人物",
    );
    const aside = page.getByRole("complementary", { name: "人物出场详情" });
    await aside.getByRole("heading", { name: "第 125 章" }).waitFor(WAIT);
    await aside
      .locator(".appearance-list .appearance-entry")
      .first()
      .waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "appearance-long", look);
    }
    await page.getByRole("button", { name: "全书概览" }).click();
    await page.getByText("全稿概览", { exact: true }).waitFor(WAIT);
    assert.ok((await page.locator(".appearance-col").count()) <= 40);
    assert.deepEqual(errors, []);
  });
});
