// The fact timeline in the card page against the real host: a card's lanes
// opened in 设定 → 变化, a fact's marker dragged to another chapter, undone
// and redone, a due plan recorded as a fact, all of it still there after the
// host restarts; the card editor's own section shows that card's lanes; and a
// ten-thousand-chapter book opens its changes without freezing the page; a
// change the AI found and the author accepted opens its quote in the text.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, startApp, startWithBook, WAIT } from "./app.mjs";
import { importBigBook, openLoreCard } from "./bigbook.mjs";
import { sql } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = Array.from({ length: 8 }, (_, i) => ({
  title: `第${i + 1}章 渡口${i + 1}`,
  content: i < 6 ? "江上起了雾，船到了渡口。" : "",
}));

/** How long the page takes to run a task posted now: a busy page answers late. */
const pageDelay = (page) =>
  page.evaluate(
    () =>
      new Promise((done) => {
        const t = performance.now();
        setTimeout(() => done(performance.now() - t), 0);
      }),
  );

describe("the fact timeline page", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapters;
  const errors = [];

  const chart = () => page.locator(".fact-page");
  const card = (name) =>
    chart()
      .locator(".fact-card")
      .filter({ has: page.locator(".fact-card-toggle", { hasText: name }) });
  const lane = (key) => chart().locator(`.fact-lane[data-lane="${key}"]`);
  const toast = (text) => page.getByRole("status").filter({ hasText: text });
  const stored = () => sql(bookPath, "SELECT key, value, from_chapter FROM entity_fields WHERE key IN ('境界', '住处') ORDER BY key, id");
  const mood = () => sql(bookPath, "SELECT key, value, from_chapter FROM entity_fields WHERE key = '心境' ORDER BY id");
  const plans = () => sql(bookPath, "SELECT key, value, chapter_id FROM setting_plans ORDER BY id");

  async function openChanges() {
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设定", exact: true }).click();
    await page.locator(".lore-page").waitFor(WAIT);
    await page.locator(".lore-views").getByRole("button", { name: "变化" }).click();
    await chart().waitFor(WAIT);
  }

  /** Drags the marker at chapter `from` of a lane to the centre of chapter `to`'s cell, the whole axis shown; `label` is what follows it. */
  async function drag(key, from, to, label = `移到第 ${to} 章`) {
    const track = lane(key).locator(".fact-track");
    const box = await track.boundingBox();
    const m = await track.locator(`.fact-marker[data-at="${from}"]`).boundingBox();
    const count = Number(await page.getByRole("slider", { name: "章节游标" }).getAttribute("aria-valuemax"));
    const y = m.y + m.height / 2;
    await page.mouse.move(m.x + m.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(m.x + m.width / 2 + 6, y, { steps: 2 });
    await page.mouse.move(box.x + ((to - 0.5) / count) * box.width, y, { steps: 6 });
    await chart().getByRole("status").filter({ hasText: label }).waitFor(WAIT);
    await page.mouse.up();
  }

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: {
        file: "雾港.dirad",
        title: "雾港",
        volumes: [{ title: "上卷", chapters: CHAPTERS }],
      },
      errors,
      prepare: async ({ host: own, bookPath: file, chapters: list }) => {
        // Two arcs of the same title on neighbouring chapters make one band.
        for (const [title, from, to] of [
          ["序章", 0, 2],
          ["序章", 2, 4],
          ["江城篇", 4, 8],
        ]) {
          const arc = await invokeOk(own, file, "create_arc", { title, parentId: null });
          const changes = list.slice(from, to).map((c) => ({ chapterId: c.id, arcId: arc.id }));
          await invokeOk(own, file, "set_chapter_arcs", { changes });
        }
        sql(file, "INSERT INTO entities (type, name) VALUES ('person', '林舟'), ('place', '渡口'), ('person', '沈言'), ('faction', '青云门')");
        // Sixty more factions: the link choice lists only a bounded, searchable part of them.
        sql(file, `INSERT INTO entities (type, name) VALUES ${Array.from({ length: 60 }, (_, i) => `('faction', '外门${i + 1}')`).join(", ")}`);
        const [[lin]] = sql(file, "SELECT id FROM entities WHERE name = '林舟'");
        const [[shen]] = sql(file, "SELECT id FROM entities WHERE name = '沈言'");
        sql(
          file,
          `INSERT INTO entity_links (entity_id, field, target_id, label, sort, from_chapter) VALUES (${lin}, '关系', ${shen}, '旧友', 0, ${list[1].id})`,
        );
        const fact = (key, value, from, sort) => ({
          entityId: lin,
          key,
          value,
          targetId: null,
          fromChapter: from,
          untilChapter: null,
          sort,
          moved: false,
        });
        const plan = {
          id: null,
          entityId: lin,
          key: "住处",
          value: "江城",
          targetId: null,
          action: "set",
          chapterId: list[4].id,
          ordinal: null,
          note: "",
          weaveRef: null,
        };
        return invokeOk(own, file, "facts_edit", {
          draftId: 1,
          patch: {
            facts: [
              { before: null, after: fact("境界", "炼气", null, 0) },
              { before: null, after: fact("境界", "筑基", list[2].id, 1) },
              { before: null, after: fact("住处", "渔村", null, 2) },
            ],
            plans: [{ before: null, after: plan }],
          },
        });
      },
    }));
  });

  after(() => app?.stop());

  it("opens a card's lanes, drags a fact, undoes and redoes it, and records a due plan", async () => {
    const [, , c3, c4, c5] = chapters.map((c) => c.id);
    await openChanges();
    // The card shown in 卡片 opens first.
    const toggle = card("林舟").locator(".fact-card-toggle");
    await lane("境界").waitFor(WAIT);
    assert.equal(await toggle.getAttribute("aria-expanded"), "true");
    await toggle.click();
    await lane("境界").waitFor({ ...WAIT, state: "detached" });
    await toggle.click();
    await lane("境界").waitFor(WAIT);
    assert.equal(await page.getByRole("slider", { name: "章节游标" }).getAttribute("aria-valuetext"), "第 6 章");
    assert.deepEqual(await chart().locator(".fact-arc").allTextContents(), ["序章", "江城篇"]);

    await drag("境界", 3, 4);
    await toast("已移动「筑基」").waitFor(WAIT);
    await eventually(stored, (rows) => rows.some((r) => r[1] === "筑基" && r[2] === c4), "moved to chapter 4");
    await lane("境界").locator('.fact-marker[data-at="4"]').waitFor(WAIT);

    await chart().getByRole("button", { name: "撤销", exact: true }).click();
    await toast("已撤销设定变化").waitFor(WAIT);
    await eventually(stored, (rows) => rows.some((r) => r[1] === "筑基" && r[2] === c3), "back on chapter 3");
    await lane("境界").locator('.fact-marker[data-at="3"]').waitFor(WAIT);

    // The redo key works while no field has the focus.
    await page.locator(".fact-legend").click();
    await page.keyboard.press("Control+Y");
    await toast("已重做设定变化").waitFor(WAIT);
    await eventually(stored, (rows) => rows.some((r) => r[1] === "筑基" && r[2] === c4), "on chapter 4 again");

    // The plan on chapter 5 is due: the author records it as a fact.
    await lane("住处").locator('.fact-marker[data-at="5"]').click();
    const pop = page.getByRole("dialog", { name: "计划 · 住处" });
    await pop.waitFor(WAIT);
    await pop.getByRole("button", { name: "记为事实" }).click();
    await toast("计划已记为事实").waitFor(WAIT);
    await eventually(plans, (rows) => rows.length === 0, "the plan is gone");
    assert.deepEqual(stored(), [
      ["住处", "渔村", null],
      ["住处", "江城", c5],
      ["境界", "炼气", null],
      ["境界", "筑基", c4],
    ]);

    // The side panel tells what holds at the cursor's chapter, once the page has read the cards again after the edits.
    const side = page.getByRole("complementary", { name: "章节快照" });
    await eventually(() => side.textContent(), (text) => /境界筑基/.test(text) && /住处江城/.test(text), "the snapshot at the cursor's chapter");

    // Dragged past the frontier, a fact becomes a plan in one step, and one undo brings the fact back.
    await drag("住处", 5, 7, "改为计划？第 7 章");
    await toast("已改为第 7 章的计划").waitFor(WAIT);
    await eventually(plans, (rows) => rows.length === 1 && rows[0][1] === "江城" && rows[0][2] === chapters[6].id, "a plan on chapter 7");
    assert.equal(stored().filter((r) => r[1] === "江城").length, 0);
    await page.locator(".fact-legend").click();
    await page.keyboard.press("Control+Z");
    await toast("已撤销设定变化").waitFor(WAIT);
    await eventually(plans, (rows) => rows.length === 0, "the plan taken back");
    assert.deepEqual(
      stored().filter((r) => r[1] === "江城"),
      [["住处", "江城", c5]],
    );
    assert.deepEqual(errors, []);
  });

  it("adds a fact through the editor, typed through the input method, changes it, and undoes the change", async () => {
    const c3 = chapters[2].id;
    await card("林舟").getByRole("button", { name: "＋ 资料项" }).click();
    const add = page.getByRole("dialog", { name: "新增资料项" });
    await add.waitFor(WAIT);
    const ime = await inputMethod(page);
    await add.getByLabel("资料项").click();
    await ime.compose("x", "xin");
    await ime.choose("心境");
    await add.getByLabel("变成").click();
    await ime.compose("p", "ping");
    await ime.choose("平静");
    await ime.detach();
    await add.getByLabel("从第几章起").fill("9");
    assert.equal(await add.getByLabel("计划在哪一章").inputValue(), "9");
    await add.getByLabel("计划在哪一章").fill("3");
    await add.getByRole("button", { name: "保存" }).click();
    await toast("已保存第 3 章的变化").waitFor(WAIT);
    await eventually(mood, (rows) => rows.length === 1 && rows[0][1] === "平静" && rows[0][2] === c3, "the new fact on chapter 3");

    await lane("心境").locator('.fact-marker[data-at="3"]').click();
    const pop = page.getByRole("dialog", { name: "林舟 · 心境" });
    await pop.getByRole("button", { name: "编辑", exact: true }).click();
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "fact-editor", look);
    }
    await useLook(page, LOOKS[0]);
    await pop.getByLabel("变成").fill("");
    await pop.getByRole("button", { name: "保存" }).click();
    await pop.getByText("请填写变化后的值").waitFor(WAIT);
    await pop.getByLabel("变成").fill("动摇");
    await pop.getByRole("button", { name: "保存" }).click();
    await toast("已保存第 3 章的变化").waitFor(WAIT);
    await eventually(mood, (rows) => rows.length === 1 && rows[0][1] === "动摇", "changed to 动摇");

    await chart().getByRole("button", { name: "撤销", exact: true }).click();
    await toast("已撤销设定变化").waitFor(WAIT);
    await eventually(mood, (rows) => rows.length === 1 && rows[0][1] === "平静", "back to 平静");
    await chart().getByRole("button", { name: "重做", exact: true }).click();
    await toast("已重做设定变化").waitFor(WAIT);
    await eventually(mood, (rows) => rows.length === 1 && rows[0][1] === "动摇", "动摇 again");
    assert.deepEqual(errors, []);
  });

  it("opens an editor at an empty place of a track and saves a change there", async () => {
    const c5 = chapters[4].id;
    const track = lane("境界").locator(".fact-track");
    const box = await track.boundingBox();
    const count = Number(await page.getByRole("slider", { name: "章节游标" }).getAttribute("aria-valuemax"));
    // Chapter 5 is empty on this track: 筑基 holds there since chapter 4.
    await page.mouse.click(box.x + ((5 - 0.5) / count) * box.width, box.y + 4);
    const pop = page.getByRole("dialog", { name: "林舟 · 境界" });
    await pop.waitFor(WAIT);
    assert.equal(await pop.getByLabel("变成").inputValue(), "筑基");
    assert.equal(await pop.getByLabel("从第几章起").inputValue(), "5");
    await pop.getByLabel("变成").fill("金丹");
    await pop.getByRole("button", { name: "保存" }).click();
    await toast("已保存第 5 章的变化").waitFor(WAIT);
    await eventually(stored, (rows) => rows.some((r) => r[1] === "金丹" && r[2] === c5), "a new fact on chapter 5");
    await chart().getByRole("button", { name: "撤销", exact: true }).click();
    await toast("已撤销设定变化").waitFor(WAIT);
    await eventually(stored, (rows) => !rows.some((r) => r[1] === "金丹"), "taken back");

    // The card's summary track at chapter 5 offers every row of the card to edit there.
    const summary = await card("林舟").locator(".fact-summary").boundingBox();
    await page.mouse.click(summary.x + ((5 - 0.5) / count) * summary.width, summary.y + 3);
    const chooser = page.getByRole("dialog", { name: "林舟 · 第 5 章" });
    const entries = chooser.getByRole("list", { name: "选择要编辑的资料项" });
    await entries.waitFor(WAIT);
    const labels = await entries.getByRole("button").allTextContents();
    for (const label of ["境界", "住处", "角色关系 · 与沈言"]) assert.ok(labels.includes(label), labels.join(","));
    await shoot(page, "fact-chooser", LOOKS[0]);
    await entries.getByRole("button", { name: "住处", exact: true }).click();
    // 住处 changes to 江城 at chapter 5: that fact is what the editor shows.
    await page.getByRole("dialog", { name: "林舟 · 住处" }).getByText("江城").waitFor(WAIT);
    await page.getByRole("dialog", { name: "林舟 · 住处" }).getByRole("button", { name: "关闭编辑" }).click();
    assert.deepEqual(errors, []);
  });

  it("moves the cursor by dragging across a track, without opening an editor", async () => {
    const track = lane("境界").locator(".fact-track");
    const box = await track.boundingBox();
    const cursor = page.getByRole("slider", { name: "章节游标" });
    const count = Number(await cursor.getAttribute("aria-valuemax"));
    const x = (n) => box.x + ((n - 0.5) / count) * box.width;
    await page.mouse.move(x(5), box.y + 4);
    await page.mouse.down();
    await page.mouse.move(x(4), box.y + 4, { steps: 3 });
    await page.mouse.move(x(2), box.y + 4, { steps: 6 });
    await eventually(
      () => cursor.getAttribute("aria-valuetext"),
      (t) => t === "第 2 章",
      "the cursor follows the drag",
    );
    await page.mouse.up();
    // The click that ends the drag is no click on the track: no editor opens at chapter 2.
    await page.waitForTimeout(300);
    assert.equal(await page.getByRole("dialog", { name: "林舟 · 境界" }).count(), 0);
    assert.equal(await cursor.getAttribute("aria-valuetext"), "第 2 章");
    assert.deepEqual(errors, []);
  });

  it("moves the cursor by dragging on a summary track, the arcs band and a relation row, opening nothing", async () => {
    const cursor = page.getByRole("slider", { name: "章节游标" });
    const count = Number(await cursor.getAttribute("aria-valuemax"));
    const rows = [
      ["the summary track", card("林舟").locator(".fact-summary"), "林舟 · 第"],
      ["the arcs band", chart().locator(".fact-arcs .fact-track"), null],
      ["a relation row", lane("与沈言").locator(".fact-track"), "角色关系"],
    ];
    for (const [name, row, dialog] of rows) {
      const box = await row.boundingBox();
      const x = (n) => box.x + ((n - 0.5) / count) * box.width;
      const y = box.y + box.height / 2;
      // From a bar or marker as well as from an empty place: the press starts on chapter 2.
      await page.mouse.move(x(2), y);
      await page.mouse.down();
      await page.mouse.move(x(2) + 2, y);
      // Not yet 4 px: the cursor stays.
      assert.equal(await cursor.getAttribute("aria-valuetext"), "第 2 章", name);
      await page.mouse.move(x(5), y, { steps: 4 });
      await page.mouse.move(x(7), y, { steps: 4 });
      await eventually(
        () => cursor.getAttribute("aria-valuetext"),
        (t) => t === "第 7 章",
        `the cursor follows a drag on ${name}`,
      );
      await page.mouse.up();
      await page.waitForTimeout(200);
      if (dialog) assert.equal(await page.getByRole("dialog").filter({ hasText: dialog }).count(), 0, `${name} opened nothing after the drag`);
      assert.equal(await page.getByRole("dialog").count(), 0, name);
      // Back to chapter 2 with the ruler's keys for the next row.
      await cursor.focus();
      for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowLeft");
      assert.equal(await cursor.getAttribute("aria-valuetext"), "第 2 章");
    }
    // Escape stops the drag where it had brought the cursor; the release after it opens nothing.
    const row = lane("与沈言").locator(".fact-track");
    const box = await row.boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + ((4 - 0.5) / count) * box.width, y);
    await page.mouse.down();
    await page.mouse.move(box.x + ((6 - 0.5) / count) * box.width, y, { steps: 4 });
    await eventually(
      () => cursor.getAttribute("aria-valuetext"),
      (t) => t === "第 6 章",
      "the cursor on chapter 6",
    );
    await page.keyboard.press("Escape");
    await page.mouse.move(box.x + ((8 - 0.5) / count) * box.width, y, { steps: 3 });
    await page.mouse.up();
    await page.waitForTimeout(200);
    assert.equal(await cursor.getAttribute("aria-valuetext"), "第 6 章");
    assert.equal(await page.getByRole("dialog").count(), 0, "the release after Escape is no click");
    // The drag is over: a plain click on the row opens its editor again.
    await page.mouse.click(box.x + ((6 - 0.5) / count) * box.width, y);
    const pop = page.getByRole("dialog", { name: /角色关系/ });
    await pop.waitFor(WAIT);
    await pop.getByRole("button", { name: "关闭编辑" }).click();
    assert.deepEqual(errors, []);
  });

  it("links a new key to a card chosen from a bounded, searchable list", async () => {
    const links = () =>
      sql(bookPath, "SELECT l.field, t.name, l.from_chapter FROM entity_links l JOIN entities t ON t.id = l.target_id WHERE l.field = '势力'");
    await card("林舟").getByRole("button", { name: "＋ 资料项" }).click();
    const add = page.getByRole("dialog", { name: "新增资料项" });
    await add.getByLabel("资料项").fill("势力");
    const select = add.getByRole("combobox", { name: "选择设定" });
    await select.waitFor(WAIT);
    // Sixty-one factions, but only fifty are listed at once; the search finds the rest.
    assert.equal(await select.locator("option").count(), 51);
    await add.getByText("还有 11 个，请输入名称搜索").waitFor(WAIT);
    await add.getByLabel("从第几章起").fill("2");
    await add.getByRole("button", { name: "保存" }).click();
    await add.getByText("请选择关联对象").waitFor(WAIT);
    await add.getByRole("searchbox", { name: "搜索关联对象" }).fill("青云");
    assert.deepEqual(await select.locator("option").allTextContents(), ["选择设定", "青云门"]);
    await select.selectOption({ label: "青云门" });
    await add.getByRole("button", { name: "打开「青云门」的设定卡 ↗" }).waitFor(WAIT);
    await add.getByRole("button", { name: "保存" }).click();
    await toast("已保存第 2 章的变化").waitFor(WAIT);
    await eventually(links, (rows) => rows.length === 1 && rows[0][1] === "青云门" && rows[0][2] === chapters[1].id, "the link on chapter 2");
    assert.deepEqual(errors, []);
  });

  it("edits the relation of a pair, refuses a stale edit keeping what was typed, and undoes", async () => {
    const c2 = chapters[1].id;
    const relation = () => sql(bookPath, "SELECT label, affinity FROM entity_links WHERE field = '关系'");
    const row = lane("与沈言");
    await row.waitFor(WAIT);
    await row.locator('.fact-bar[data-at="2"]').click();
    const pop = page.getByRole("dialog", { name: "角色关系" });
    await pop.waitFor(WAIT);
    assert.equal(await pop.getByLabel("关系", { exact: true }).inputValue(), "旧友");
    const ime = await inputMethod(page);
    await pop.getByLabel("关系", { exact: true }).fill("");
    await pop.getByLabel("关系", { exact: true }).click();
    await ime.compose("j", "jue");
    await ime.choose("决裂");
    await ime.detach();
    await pop.getByLabel("紧张").check();
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "fact-relation-editor", look);
    }
    await useLook(page, LOOKS[0]);
    await pop.getByRole("button", { name: "保存" }).click();
    await toast("已保存关系关键帧").waitFor(WAIT);
    await eventually(relation, (rows) => rows.length === 1 && rows[0][0] === "决裂" && rows[0][1] === "strained", "the link carries the new word");

    // Changed behind the page's back: the open editor's save is refused, its text kept, nothing written.
    await row.locator('.fact-bar[data-at="2"]').click();
    await pop.waitFor(WAIT);
    sql(bookPath, `UPDATE entity_links SET affinity = 'close' WHERE field = '关系' AND from_chapter = ${c2}`);
    await pop.getByLabel("关系", { exact: true }).fill("仇人");
    await pop.getByRole("button", { name: "保存" }).click();
    await pop.getByRole("alert").filter({ hasText: "这段关系已更改，请重新打开后再试" }).waitFor(WAIT);
    assert.equal(await pop.getByLabel("关系", { exact: true }).inputValue(), "仇人");
    assert.deepEqual(relation(), [["决裂", "close"]]);
    await pop.getByRole("button", { name: "关闭编辑" }).click();

    // The refusal read the book again: reopened, the editor edits what is there now.
    await row.locator(".fact-affinity-close").waitFor(WAIT);
    await row.locator('.fact-bar[data-at="2"]').click();
    await pop.waitFor(WAIT);
    await pop.getByLabel("关系", { exact: true }).fill("仇人");
    await pop.getByRole("button", { name: "保存" }).click();
    await toast("已保存关系关键帧").waitFor(WAIT);
    await eventually(relation, (rows) => rows.length === 1 && rows[0][0] === "仇人" && rows[0][1] === "close", "the untouched tone kept");

    await chart().getByRole("button", { name: "撤销", exact: true }).click();
    await toast("已撤销设定变化").waitFor(WAIT);
    await eventually(relation, (rows) => rows.length === 1 && rows[0][0] === "决裂" && rows[0][1] === "close", "the word before back");
    assert.deepEqual(
      errors.filter((e) => !/这段关系已更改/.test(e)),
      [],
    );
  });

  it("looks right light and dark, wide and small", async () => {
    for (const look of LOOKS) {
      await useLook(page, look);
      await lane("境界").waitFor(WAIT);
      await shoot(page, "fact-timeline", look);
    }
    await useLook(page, LOOKS[0]);
  });

  it("still shows it all after the host restarts, and the card's own section shows its lanes", async () => {
    await page.close();
    await app.restartHost();
    host = app.host;
    page = await app.openPage({ errors, ready: "书籍工作区", section: "设定" });
    await page.locator(".lore-page").waitFor(WAIT);
    const views = page.locator(".lore-views");
    if ((await views.getByRole("button", { name: "卡片" }).getAttribute("aria-pressed")) !== "true") await views.getByRole("button", { name: "卡片" }).click();
    await openLoreCard(page, "林舟");
    const section = page.getByRole("region", { name: "随章变化" });
    await section.getByRole("button", { name: "随章变化，查看状态条" }).click();
    await section.locator('.fact-lane[data-lane="境界"] .fact-marker[data-at="4"]').waitFor(WAIT);
    await section.locator('.fact-lane[data-lane="住处"] .fact-marker[data-at="5"]').waitFor(WAIT);
    assert.equal(await section.locator(".fact-card-toggle").count(), 0);
    assert.equal(await section.getByRole("complementary").count(), 0);
    await section.scrollIntoViewIfNeeded();
    await shoot(page, "fact-section", LOOKS[0]);
    await section.getByRole("button", { name: "变化总览 ↗" }).click();
    await page.locator(".fact-page:not(.is-inline)").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});

describe("the changes of a ten-thousand-chapter book", { timeout: 300_000 }, () => {
  let app;
  let page;
  const errors = [];

  before(async () => {
    app = await startApp();
    const { host } = app;
    const bookPath = await importBigBook(host, {
      file: "万章.dirad",
      title: "万章",
    });
    const list = (await invokeOk(host, bookPath, "list_volumes")).flatMap((v) => v.chapters);
    sql(bookPath, "INSERT INTO entities (type, name) VALUES ('person', '林舟')");
    const [[lin]] = sql(bookPath, "SELECT id FROM entities WHERE name = '林舟'");
    const facts = [];
    for (let i = 0; i < 200; i++)
      facts.push({
        before: null,
        after: {
          entityId: lin,
          key: "境界",
          value: `第${i}境`,
          targetId: null,
          fromChapter: i === 0 ? null : list[i * 50].id,
          untilChapter: null,
          sort: i,
          moved: false,
        },
      });
    await invokeOk(host, bookPath, "facts_edit", {
      draftId: 1,
      patch: { facts, plans: [] },
    });
    page = await app.openPage({
      errors,
      ready: "书籍工作区",
      section: "设定",
    });
  });

  after(() => app?.stop());

  it("opens the changes and a card's lanes without freezing the page", async () => {
    await page.locator(".lore-page").waitFor(WAIT);
    const started = Date.now();
    await page.locator(".lore-views").getByRole("button", { name: "变化" }).click();
    const toggle = page.locator(".fact-card-toggle", { hasText: "林舟" });
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    await page.locator('.fact-lane[data-lane="境界"]').waitFor(WAIT);
    const took = Date.now() - started;
    // Only what the window shows is drawn: far fewer elements than chapters.
    const drawn = await page.locator(".fact-page *").count();
    assert.ok(drawn < 3000, `drawn ${drawn}`);
    // The page still answers at once.
    const ping = await pageDelay(page);
    assert.ok(ping < 1000, `ping ${ping}`);
    assert.ok(took < 30_000, `opening took ${took} ms`);
    // A wheel turned with Ctrl over the ruler zooms in around the pointer.
    const ruler = await page.getByRole("slider", { name: "章节游标" }).boundingBox();
    await page.mouse.move(ruler.x + ruler.width / 2, ruler.y + ruler.height / 2);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -400);
    await page.keyboard.up("Control");
    const strip = page.getByRole("slider", { name: "全书定位" });
    await strip.waitFor(WAIT);
    const first = Number(await strip.getAttribute("aria-valuenow"));
    assert.ok(first > 1000 && first < 6000, `window starts at ${first}`);
    await shoot(page, "fact-timeline-big", LOOKS[0]);
    // A marker held at the right edge scrolls the window on; Escape ends the drag without moving it.
    const trackBox = await page.locator('.fact-lane[data-lane="境界"] .fact-track').boundingBox();
    const marker = page.locator('.fact-lane[data-lane="境界"] .fact-marker').first();
    const m = await marker.boundingBox();
    await page.mouse.move(m.x + m.width / 2, m.y + m.height / 2);
    await page.mouse.down();
    await page.mouse.move(m.x + m.width / 2 + 8, m.y + m.height / 2, { steps: 2 });
    await page.mouse.move(trackBox.x + trackBox.width - 2, m.y + m.height / 2, { steps: 4 });
    await eventually(
      async () => Number(await strip.getAttribute("aria-valuenow")),
      (now) => now > first + 5,
      "the window scrolled on",
    );
    await page.keyboard.press("Escape");
    await page.mouse.up();
    // The cursor dragged along the card's summary track to its right edge scrolls the window on and follows it.
    const cursor = page.getByRole("slider", { name: "章节游标" });
    const summary = await page.locator(".fact-card", { has: toggle }).locator(".fact-summary").boundingBox();
    const scrolledTo = Number(await strip.getAttribute("aria-valuenow"));
    const sy = summary.y + summary.height / 2;
    await page.mouse.move(summary.x + summary.width / 2, sy);
    await page.mouse.down();
    await page.mouse.move(summary.x + summary.width / 2 + 10, sy, { steps: 2 });
    await page.mouse.move(summary.x + summary.width - 2, sy, { steps: 4 });
    await eventually(
      async () => Number(await strip.getAttribute("aria-valuenow")),
      (now) => now > scrolledTo + 5,
      "the summary drag scrolled the window on",
    );
    await page.mouse.up();
    const last = Number(/第 [0-9]+–([0-9]+) 章/.exec(await page.getByRole("button", { name: /看全书$/ }).textContent())[1]);
    const at = Number(/第 ([0-9]+) 章/.exec(await cursor.getAttribute("aria-valuetext"))[1]);
    assert.ok(at >= last - 2 && at <= last, `the cursor ${at} stays at the right edge ${last}`);
    assert.equal(await page.getByRole("dialog").count(), 0);
    const stillFast = await pageDelay(page);
    assert.ok(stillFast < 1000, `ping ${stillFast}`);
    // A click on an empty place of the track opens its editor at once, with bounded fields and no list of chapters.
    const track = await page.locator('.fact-lane[data-lane="境界"] .fact-track').boundingBox();
    await page.mouse.click(track.x + track.width * 0.37, track.y + 3);
    const pop = page.getByRole("dialog", { name: "林舟 · 境界" });
    await pop.waitFor(WAIT);
    assert.ok((await pop.locator("option").count()) < 60);
    await pop.getByRole("button", { name: "关闭编辑" }).click();
    await page.getByRole("button", { name: "放大" }).click();
    await page.getByRole("button", { name: /看全书$/ }).click();
    await strip.waitFor({ ...WAIT, state: "detached" });
    assert.deepEqual(errors, []);
  });
});

describe("a change the AI found, accepted and opened in the text", { timeout: 240_000 }, () => {
  let server;
  let app;
  let host;
  let page;
  let bookPath;
  let chapters;
  const errors = [];
  const USAGE = { hit: 0, miss: 300, output: 80 };
  const chat = (value) => ({ route: "chat", chat: { content: JSON.stringify(value), usage: USAGE } });

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: {
        chapters: [
          { title: "第一章 下山", content: "苏白下山那天，雪落了一夜。" },
          { title: "第二章 渡口", content: "过了一年，苏白十八岁了。\r\n他又回到渡口。" },
        ],
      },
      errors,
      server: { model: true },
      key: "sk-e2e-facts-7a2e",
      prepare: async ({ host: own, bookPath: file }) => {
        const card = await invokeOk(own, file, "create_entity", { kind: "person", name: "苏白" });
        const fact = { entityId: card.id, key: "年龄", value: "十七岁", targetId: null, fromChapter: null, untilChapter: null, sort: 0, moved: false };
        await invokeOk(own, file, "facts_edit", { draftId: 1, patch: { facts: [{ before: null, after: fact }], plans: [] } });
      },
    }));
    ({ server } = app);
  });

  after(() => app?.stop());

  it("accepts the detected change and opens its quote selected in the write page", async () => {
    // The model reads the card's age anew in chapter 2; the host finds the line that says it.
    await server.script([
      chat({ items: [{ name: "苏白", type: "person", brief: "下山的弟子", fields: { 年龄: "十八岁" } }] }),
      chat({ items: [{ id: 1, verdict: "changed", reason: "过了一年" }] }),
    ]);
    const { permit } = await invokeOk(host, bookPath, "ai_check_key", { issuePermit: true });
    await invokeOk(host, bookPath, "ai_start", { mode: "new", permit, modules: ["settings"] });
    await eventually(
      () => invokeOk(host, bookPath, "ai_status"),
      (st) => st.running === null && st.last !== null,
      "the run did not end",
    );
    const [[quote, chapterId]] = sql(bookPath, "SELECT new_quote, chapter_id FROM ai_changes WHERE field = '年龄' AND status = 'pending'");
    assert.equal(chapterId, chapters[1].id);
    assert.ok(quote.includes("十八岁"), quote);

    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设定", exact: true }).click();
    await page.locator(".lore-page").waitFor(WAIT);
    await page.locator(".lore-views").getByRole("button", { name: "变化" }).click();
    const toggle = page.locator(".fact-card-toggle", { hasText: "苏白" });
    await toggle.waitFor(WAIT);
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    const lane = page.locator('.fact-page .fact-lane[data-lane="年龄"]');
    await lane.locator('.fact-marker-ask[data-at="2"]').click();
    const ask = page.getByRole("dialog", { name: "第 2 章要你定" });
    await ask.getByRole("button", { name: "是，记为变化" }).click();
    await page.getByRole("status").filter({ hasText: "已采纳这次变化" }).waitFor(WAIT);

    // Accepted, the fact rests on the quote: its marker says so and its popover shows it.
    const marker = lane.locator('.fact-marker[data-at="2"]');
    await eventually(
      () => marker.textContent(),
      (t) => t === "❞",
      "the marker of a verified fact",
    );
    assert.equal(await marker.getAttribute("title"), quote);
    await marker.click();
    const pop = page.getByRole("dialog", { name: "苏白 · 年龄" });
    const block = pop.locator(".fact-pop-quote");
    await block.getByText("第二章 渡口 · AI 核实").waitFor(WAIT);
    assert.ok((await block.textContent()).includes(quote));
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "fact-quote", look);
    }
    await useLook(page, LOOKS[0]);
    await block.getByRole("button", { name: "看原文 →" }).click();
    // The stored text has CR LF; the selection is the quote in the text the editor shows.
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
    await page.waitForFunction((q) => window.getSelection()?.toString() === q, quote, WAIT);
    assert.deepEqual(errors, []);
  });
});
