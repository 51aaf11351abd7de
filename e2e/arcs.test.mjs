// Story arcs on the write page against the real back end: arcs and sub-arcs
// made from the arc picker with names typed through an input method, chapters
// assigned from the chip above the editor and from the catalogue, two arcs
// merged and the merge undone, an arc renamed and recoloured, deleted and
// restored, and all of it still there after the host restarts.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, startApp, startWithBook, timedOnPage, WAIT } from "./app.mjs";
import { importBigBook } from "./bigbook.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = ["雾起", "拜师", "学艺", "下山", "渡江", "归来"];

describe("story arcs on the write page", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let ids;
  const errors = [];

  const invoke = (cmd, args) => invokeOk(host, bookPath, cmd, args);
  /** The arcs as the back end lists them: title → [parent title or null, chapter count, colour]. */
  const arcs = async () => {
    const list = await invoke("list_arcs");
    const byId = new Map(list.map((a) => [a.id, a]));
    return Object.fromEntries(list.map((a) => [a.title, [a.parentId === null ? null : byId.get(a.parentId).title, a.chapters, a.color]]));
  };
  /** Each chapter's arc title, in reading order ("" for none). */
  const assigned = async () => {
    const titles = new Map((await invoke("list_arcs")).map((a) => [a.id, a.title]));
    return (await invoke("list_volumes")).flatMap((v) => v.chapters).map((c) => (c.arcId === null ? "" : titles.get(c.arcId)));
  };

  const panel = () => page.getByRole("complementary", { name: "章节" });
  const chapter = (text) => panel().locator(".catalogue-title", { hasText: new RegExp(`^${text}$`) });
  const head = (text) =>
    panel()
      .locator(".catalogue-arc-title, .catalogue-arc-subtitle", { hasText: new RegExp(`^${text}$`) })
      .first();
  const chip = () => page.locator(".arc-chip button");
  const picker = (name = "选择篇章") => page.getByRole("dialog", { name });
  const toast = () => page.locator(".toast[role=status]");
  const menuEntry = (name) => page.getByRole("menuitem", { name, exact: true });

  async function fromToast(text, action = "撤销") {
    await toast().filter({ hasText: text }).waitFor(WAIT);
    await toast().getByRole("button", { name: action, exact: true }).click();
  }

  /** Types `text` into `field` through the browser's input method, replacing what it holds. */
  async function typeThroughIme(field, text, letters) {
    await field.click();
    await field.press("Control+a");
    const ime = await inputMethod(page);
    await ime.compose(...letters);
    await ime.choose(text);
    await ime.detach();
    assert.equal(await field.inputValue(), text);
  }

  /** Makes an arc from the open picker and puts its chapters in it. */
  async function createFromPicker(dialog, title, letters, place) {
    await typeThroughIme(dialog.getByRole("textbox", { name: "新篇章的名字" }), title, letters);
    await dialog.getByRole("combobox").selectOption({ label: place });
    await dialog.getByRole("button", { name: "新建并设上" }).click();
    await dialog.waitFor({ ...WAIT, state: "detached" });
  }

  async function openChapter(text) {
    await chapter(text).click();
    await page.waitForFunction((want) => document.querySelector('.catalogue-title[aria-current="true"]')?.textContent === want, text, WAIT);
  }

  async function looks(name) {
    for (const look of LOOKS) {
      await useLook(page, look);
      await page.waitForTimeout(300);
      await shoot(page, name, look);
    }
    await useLook(page, LOOKS[0]);
  }

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: { file: "山河.dirad", title: "山河", chapters: CHAPTERS.map((title) => ({ title, content: `${title}。` })) },
      errors,
    }));
    ids = chapters.map((c) => c.id);
    await panel().waitFor(WAIT);
    await page.waitForFunction(() => document.querySelector('.catalogue-title[aria-current="true"]')?.textContent === "雾起", null, WAIT);
  });

  after(() => app?.stop());

  it("makes arcs and sub-arcs from the picker and assigns chapters from the chip and the catalogue", async () => {
    // A top arc for the open chapter, from the chip.
    await chip().filter({ hasText: "＋ 设篇章" }).click();
    await picker().waitFor(WAIT);
    await looks("arc-picker");
    await createFromPicker(picker(), "少年篇", ["s", "sh", "shao nian"], "大篇章");
    await toast().filter({ hasText: "已把 1 章设为「少年篇」" }).waitFor(WAIT);
    await chip().filter({ hasText: "篇章：少年篇" }).waitFor(WAIT);

    // Three chapters chosen in the catalogue go into a new sub-arc.
    await chapter("拜师").click({ modifiers: ["Control"] });
    await chapter("学艺").click({ modifiers: ["Control"] });
    await chapter("学艺").click({ button: "right" });
    await menuEntry("设篇章…").click();
    await picker("给 3 章设篇章").waitFor(WAIT);
    await createFromPicker(picker("给 3 章设篇章"), "入门", ["r", "ru men"], "「少年篇」的分篇");
    await toast().filter({ hasText: "已把 3 章设为「少年篇 · 入门」" }).waitFor(WAIT);
    assert.deepEqual(await assigned(), ["入门", "入门", "入门", "", "", ""]);
    // They stay selected.
    await page.waitForFunction(() => document.querySelectorAll(".catalogue-row.is-selected").length === 3, null, WAIT);

    // Another top arc for 下山, then 渡江 put into it from the list.
    await openChapter("下山");
    await chip().filter({ hasText: "＋ 设篇章" }).click();
    await createFromPicker(picker(), "远行篇", ["y", "yuan xing"], "大篇章");
    await toast().filter({ hasText: "已把 1 章设为「远行篇」" }).waitFor(WAIT);
    await openChapter("渡江");
    await chip().click();
    await picker().getByRole("button", { name: "远行篇" }).click();
    await toast().filter({ hasText: "已把 1 章设为「远行篇」" }).waitFor(WAIT);

    // From 下山 the picker offers the chapter after it in the same arc.
    await openChapter("下山");
    await chip().filter({ hasText: "篇章：远行篇" }).click();
    await picker().getByText("后面连着的 1 章也一起改").waitFor(WAIT);
    await page.keyboard.press("Escape");
    await picker().waitFor({ ...WAIT, state: "detached" });

    assert.deepEqual(await arcs(), { 少年篇: [null, 0, 0], 入门: ["少年篇", 3, 0], 远行篇: [null, 2, 1] });
    assert.deepEqual(await assigned(), ["入门", "入门", "入门", "远行篇", "远行篇", ""]);
    // The catalogue shows the heads: 少年篇 with its sub-arc, then 远行篇.
    await head("入门").waitFor(WAIT);
    assert.deepEqual(await panel().locator(".catalogue-arc-head .catalogue-arc-title").allTextContents(), ["少年篇", "远行篇"]);
    assert.equal(await chapter("拜师").getAttribute("title"), "篇章：少年篇 · 入门");
    await looks("arc-catalogue");
  });

  it("merges two arcs chosen in the catalogue and undoes the merge from its notice", async () => {
    await head("少年篇").click();
    await head("远行篇").click({ modifiers: ["Control"] });
    await panel().getByText("已选 2 个篇章 · 右键编辑").waitFor(WAIT);
    await head("远行篇").click({ button: "right" });
    await menuEntry("合并篇章…").click();
    const dialog = page.getByRole("dialog", { name: "合并篇章" });
    await dialog.getByText("其余所选篇章的章节和分篇将移入这里。正文和章节顺序会保留。").waitFor(WAIT);
    await looks("arc-merge");
    await dialog.getByRole("button", { name: "合并", exact: true }).click();
    await toast().filter({ hasText: "已将 2 个篇章合并为「少年篇」" }).waitFor(WAIT);
    await eventually(arcs, (a) => !("远行篇" in a), "远行篇 folded into 少年篇");
    assert.deepEqual(await assigned(), ["入门", "入门", "入门", "少年篇", "少年篇", ""]);
    await panel()
      .locator(".catalogue-arc-head .catalogue-arc-title", { hasText: /^远行篇$/ })
      .waitFor({ ...WAIT, state: "detached" });

    await fromToast("已将 2 个篇章合并为「少年篇」");
    await eventually(arcs, (a) => "远行篇" in a, "远行篇 back");
    assert.deepEqual(await assigned(), ["入门", "入门", "入门", "远行篇", "远行篇", ""]);
    await head("远行篇").waitFor(WAIT);
  });

  it("renames and recolours an arc, deletes it and restores it from the notice", async () => {
    await head("远行篇").click({ button: "right" });
    await menuEntry("编辑篇章").click();
    const dialog = page.getByRole("dialog", { name: "编辑大篇章" });
    await dialog.waitFor(WAIT);
    await typeThroughIme(dialog.getByRole("textbox"), "远方篇", ["y", "yuan fang"]);
    await dialog.getByRole("radio", { name: "琥珀" }).click();
    await looks("arc-edit");
    await dialog.getByRole("button", { name: "保存" }).click();
    await toast().filter({ hasText: "已保存「远方篇」" }).waitFor(WAIT);
    assert.deepEqual((await arcs())["远方篇"], [null, 2, 3]);
    await head("远方篇").waitFor(WAIT);

    await head("远方篇").click({ button: "right" });
    await menuEntry("删除篇章").click();
    await toast().filter({ hasText: "已删除篇章「远方篇」，正文已保留" }).waitFor(WAIT);
    await eventually(arcs, (a) => !("远方篇" in a), "远方篇 deleted");
    await panel()
      .locator(".catalogue-arc-title", { hasText: /^远方篇$/ })
      .waitFor({ ...WAIT, state: "detached" });
    await fromToast("已删除篇章「远方篇」");
    await eventually(arcs, (a) => "远方篇" in a, "远方篇 restored");
    await head("远方篇").waitFor(WAIT);
    assert.deepEqual(await assigned(), ["入门", "入门", "入门", "远方篇", "远方篇", ""]);
    assert.deepEqual(errors, []);
  });

  it("keeps the arcs and the assignments after the host restarts", async () => {
    await page.close();
    await app.restartHost();
    host = app.host;
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await panel().waitFor(WAIT);
    assert.deepEqual(await arcs(), { 少年篇: [null, 0, 0], 入门: ["少年篇", 3, 0], 远方篇: [null, 2, 3] });
    assert.deepEqual(await assigned(), ["入门", "入门", "入门", "远方篇", "远方篇", ""]);
    await head("入门").waitFor(WAIT);
    assert.deepEqual(await panel().locator(".catalogue-arc-head .catalogue-arc-title").allTextContents(), ["少年篇", "远方篇"]);
    assert.equal(await chapter("渡江").getAttribute("title"), "篇章：远方篇");
    assert.equal(ids.length, CHAPTERS.length);
    assert.deepEqual(errors, []);
  });
});

describe("arcs in a ten-thousand-chapter book", { timeout: 300_000 }, () => {
  const CHAPTERS = 10_000;
  const PER_ARC = 500;
  let app;
  let page;
  let bookPath;
  const errors = [];

  const invoke = (cmd, args) => invokeOk(app.host, bookPath, cmd, args);
  const panel = () => page.getByRole("complementary", { name: "章节" });
  const head = (text) =>
    panel()
      .locator(".catalogue-arc-title", { hasText: new RegExp(`^${text}$`) })
      .first();
  const toast = () => page.locator(".toast[role=status]");

  /** The longest main-thread task while `step` runs, in milliseconds. */
  const longestTaskOf = async (step) => (await timedOnPage(page, step)).longest;

  before(async () => {
    app = await startApp();
    bookPath = await importBigBook(app.host, { chapters: CHAPTERS, perVolume: PER_ARC });
    const chapterIds = (await invoke("list_volumes")).flatMap((v) => v.chapters).map((c) => c.id);
    // Twenty arcs of five hundred chapters each, one per volume.
    for (let i = 0; i < CHAPTERS / PER_ARC; i++) {
      const arc = await invoke("create_arc", { title: `第${i + 1}篇`, parentId: null });
      const changes = chapterIds.slice(i * PER_ARC, (i + 1) * PER_ARC).map((chapterId) => ({ chapterId, arcId: arc.id }));
      await invoke("set_chapter_arcs", { changes });
    }
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await head("第1篇").waitFor(WAIT);
  });

  after(() => app?.stop());

  it("assigns a run of chapters, merges two arcs and undoes it without holding the page up", async (t) => {
    const assignLongest = await longestTaskOf(async () => {
      await page.locator(".arc-chip button").click();
      const picker = page.getByRole("dialog", { name: "选择篇章" });
      await picker.getByText(`后面连着的 ${PER_ARC - 1} 章也一起改`).click();
      await picker.getByRole("button", { name: "第2篇" }).click();
      await toast()
        .filter({ hasText: `已把 ${PER_ARC} 章设为「第2篇」` })
        .waitFor(WAIT);
      await page.waitForFunction(() => document.querySelector(".arc-chip")?.textContent === "篇章：第2篇", null, WAIT);
    });
    // 第1篇 lost its chapters and is listed under 未使用的篇章; 第2篇, now of a thousand chapters, folds into it.
    const mergeLongest = await longestTaskOf(async () => {
      await head("第2篇").click();
      await head("第1篇").click({ modifiers: ["Control"] });
      await head("第1篇").click({ button: "right" });
      await page.getByRole("menuitem", { name: "合并篇章…", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "合并篇章" });
      await dialog.getByRole("radio", { name: "第1篇" }).check();
      await dialog.getByRole("button", { name: "合并", exact: true }).click();
      await toast().filter({ hasText: "已将 2 个篇章合并为「第1篇」" }).getByRole("button", { name: "撤销" }).click();
      await eventually(
        () => invoke("list_arcs"),
        (list) => list.some((a) => a.title === "第2篇" && a.chapters === 2 * PER_ARC),
        "第2篇 back with its chapters",
      );
    });
    t.diagnostic(
      `longest task: ${assignLongest.toFixed(0)} ms assigning ${PER_ARC} chapters, ${mergeLongest.toFixed(0)} ms merging ${2 * PER_ARC} and undoing`,
    );
    const rows = await page.locator(".catalogue-row").count();
    assert.ok(rows < 150, `${rows} rows built`);
    assert.ok(assignLongest < 300, `a task of ${assignLongest} ms while assigning`);
    assert.ok(mergeLongest < 300, `a task of ${mergeLongest} ms while merging`);
    assert.deepEqual(errors, []);
  });
});
