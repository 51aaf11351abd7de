// Renaming a character through the whole book and moving cards, on the real
// lore page against the real host: the name typed through an input method,
// the places ticked in the preview and replaced with snapshots kept, the
// rename undone from its notice; cards dragged in the hierarchy and onto
// another type and put back with Ctrl+Z; and what was kept still there after
// the host restarts.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, startApp, startWithBook, WAIT } from "./app.mjs";
import { importBigBook, loreRow, openLoreCard, openLorePage } from "./bigbook.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = [
  { title: "雾起", content: "张三走进客栈，要了一壶酒。\n店家认得张三，也认得张三丰。" },
  { title: "渡口", content: "李四在渡口等张三。" },
  { title: "夜雨", content: "雨下了一夜，没有人来。" },
];

/** Replaces the shown card's name through the browser's input method, then leaves the field with Enter. */
async function renameShown(page, name) {
  const field = page.locator(".lore-pane").getByRole("textbox", { name: "名字", exact: true });
  await field.click();
  await field.press("Control+a");
  const ime = await inputMethod(page);
  await ime.compose("m", "ma", "ma t");
  await ime.choose(name);
  await ime.detach();
  assert.equal(await field.inputValue(), name);
  await field.press("Enter");
}

const renamePanel = (page) => page.getByRole("region", { name: "影响预览" });

/** Switches to a look and lets the colours finish their change before a screenshot. */
async function lookAt(page, look) {
  await useLook(page, look);
  await page.waitForTimeout(300);
}

describe("renames and moves through the lore page", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapterIds;
  const errors = [];

  const invoke = (cmd, args) => invokeOk(host, bookPath, cmd, args);
  const texts = async () => Promise.all(chapterIds.map(async (chapterId) => (await invoke("get_chapter", { chapterId })).content));
  const cardsByName = async () => new Map((await invoke("list_entities")).map((c) => [c.name, c]));
  const pane = () => page.locator(".lore-pane");
  const panel = () => renamePanel(page);
  const toast = () => page.locator(".toast[role=status]");
  const row = (name) => loreRow(page, name);

  const renameTo = (name) => renameShown(page, name);

  async function fromToast(text, action) {
    await toast().filter({ hasText: text }).waitFor(WAIT);
    await toast().getByRole("button", { name: action, exact: true }).click();
  }

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters } = await startWithBook({ book: { file: "江湖.dirad", title: "江湖", chapters: CHAPTERS }, section: null }));
    chapterIds = chapters.map((c) => c.id);
    for (const [kind, name] of [
      ["person", "张三"],
      ["person", "张三丰"],
      ["person", "李四"],
      ["person", "王五"],
      ["place", "客栈"],
    ])
      await invoke("create_entity", { kind, name });
    const cards = await cardsByName();
    // 王五 stands under 李四 from the start, so a drag of 李四 has a subordinate to take along or leave.
    await invoke("set_entity_parent", { entityId: cards.get("王五").id, parentId: cards.get("李四").id });
    page = await openLorePage(app, errors);
  });

  after(() => app?.stop());

  it("renames a character through the book from the card's name, and undoes it from the notice", async () => {
    await openLoreCard(page, "张三");
    await renameTo("张老三");
    await panel().waitFor(WAIT);
    assert.equal(await panel().locator("h3").textContent(), "「张三」改成了「张老三」");
    // 「张三丰」 is another card's name: its 张三 is not offered.
    await panel().getByText("正文里还有 3 处「张三」，在 2 章里。勾选要一起改的位置。").waitFor(WAIT);
    const boxes = panel().getByRole("checkbox");
    assert.equal(await boxes.count(), 3);
    for (const look of LOOKS) {
      await lookAt(page, look);
      await shoot(page, "rename-preview", look);
    }
    await useLook(page, LOOKS[0]);
    await panel().getByRole("button", { name: "改这 3 处" }).click();
    await toast().filter({ hasText: "已把 2 章里的 3 处「张三」改成「张老三」" }).waitFor(WAIT);
    await panel().waitFor({ ...WAIT, state: "detached" });
    assert.deepEqual(await texts(), ["张老三走进客栈，要了一壶酒。\n店家认得张老三，也认得张三丰。", "李四在渡口等张老三。", CHAPTERS[2].content]);
    const reasons = async (i) => (await invoke("list_chapter_snapshots", { chapterId: chapterIds[i] })).map((s) => s.reason);
    assert.ok((await reasons(0)).includes("rename"), "the text before the rename is kept");
    assert.ok((await reasons(1)).includes("rename"));
    assert.ok(!(await reasons(2)).includes("rename"), "an untouched chapter gets no snapshot");
    assert.equal((await cardsByName()).has("张老三"), true);

    await fromToast("已把 2 章里的 3 处", "撤销");
    await toast().filter({ hasText: "已撤销：「张老三」改回了「张三」，正文恢复原样" }).waitFor(WAIT);
    assert.deepEqual(
      await texts(),
      CHAPTERS.map((c) => c.content),
    );
    await row("张三").waitFor(WAIT);
    await pane()
      .locator(".lore-card-name", { hasText: /^张三$/ })
      .waitFor(WAIT);
  });

  it("renames only the ticked places, and lists where the card is named", async () => {
    await openLoreCard(page, "张三");
    await renameTo("张小三");
    await panel().waitFor(WAIT);
    // Untick the place in the second chapter; the two in the first go.
    await panel().getByRole("checkbox").nth(2).uncheck();
    await panel().getByRole("button", { name: "改这 2 处" }).click();
    await toast().filter({ hasText: "已把 1 章里的 2 处「张三」改成「张小三」" }).waitFor(WAIT);
    assert.deepEqual(await texts(), ["张小三走进客栈，要了一壶酒。\n店家认得张小三，也认得张三丰。", CHAPTERS[1].content, CHAPTERS[2].content]);

    // The mention list follows the new text: the first chapter, twice.
    const mentions = pane().getByRole("button", { name: "全书提到 2 次" });
    await mentions.waitFor(WAIT);
    await mentions.click();
    const dialog = page.getByRole("dialog", { name: "「张小三」的全书提及" });
    await dialog.waitFor(WAIT);
    const entries = dialog.locator(".lore-appearance");
    // The dialog opens before its list is read.
    await entries.first().waitFor(WAIT);
    assert.equal(await entries.count(), 1);
    assert.match(await entries.first().textContent(), /^雾起第 1 章2 次张小三走进客栈/);
    for (const look of LOOKS) {
      await lookAt(page, look);
      await shoot(page, "appearances", look);
    }
    await useLook(page, LOOKS[0]);
    await dialog.getByRole("button", { name: "关闭" }).click();
  });

  it("drags a card under another, alone with Ctrl, and onto another type, and puts each back with Ctrl+Z", async () => {
    await useLook(page, LOOKS[0]);
    const before = await cardsByName();
    const id = (name) => before.get(name).id;
    // 李四 (with 王五 under it) dropped on the lower part of 张三丰's row: both go, 王五 stays under 李四.
    // Dragged by hand, so the drop mark can be looked at before the drop.
    await row("李四").hover();
    await page.mouse.down();
    const box = await row("张三丰").boundingBox();
    await page.mouse.move(box.x + 40, box.y + 24, { steps: 8 });
    await row("张三丰").and(page.locator(".is-drop-below")).waitFor(WAIT);
    await page.locator(".lore-drop-top").waitFor(WAIT);
    await shoot(page, "move-dragging", LOOKS[0]);
    await page.mouse.up();
    await toast().filter({ hasText: "已把「李四」连同下级移为「张三丰」的下级" }).waitFor(WAIT);
    let cards = await eventually(cardsByName, (c) => c.get("李四").parentId === id("张三丰"), "李四 under 张三丰");
    assert.equal(cards.get("王五").parentId, id("李四"));
    for (const look of LOOKS) {
      await lookAt(page, look);
      await shoot(page, "move-notice", look);
    }
    await useLook(page, LOOKS[0]);
    // The notice offers the other mode: 李四 alone, 王五 back where 李四 stood.
    await fromToast("已把「李四」连同下级", "改为只移这一个");
    cards = await eventually(cardsByName, (c) => c.get("王五").parentId === null, "王五 left at the top");
    assert.equal(cards.get("李四").parentId, id("张三丰"));

    await page.locator(".lore-title").click();
    await page.keyboard.press("Control+z");
    await toast()
      .filter({ hasText: /^已撤销 \d+ 个设定的调整/ })
      .waitFor(WAIT);
    cards = await eventually(cardsByName, (c) => c.get("李四").parentId === null, "李四 back at the top");
    assert.equal(cards.get("王五").parentId, id("李四"));

    // Ctrl held at the drop moves 李四 alone above 张小三: 王五 takes 李四's place at the top.
    await page.keyboard.down("Control");
    await row("李四").dragTo(row("张小三"), { targetPosition: { x: 40, y: 3 } });
    await page.keyboard.up("Control");
    await toast().filter({ hasText: "已把「李四」移为「张小三」的上级" }).waitFor(WAIT);
    cards = await eventually(cardsByName, (c) => c.get("张小三").parentId === id("李四"), "张小三 under 李四");
    assert.equal(cards.get("王五").parentId, null);
    const depth = (name) => row(name).evaluate((el) => parseFloat(el.style.paddingLeft));
    assert.ok((await depth("张小三")) > (await depth("李四")), "the page shows 张小三 under 李四");

    // 客栈, a place, dropped on the faction type becomes a faction after the question.
    await row("客栈").dragTo(page.locator(".lore-filter", { hasText: /^势力/ }));
    const question = page.getByRole("dialog", { name: "改设定类型" });
    await question.waitFor(WAIT);
    await question.getByRole("button", { name: "确认改类型" }).click();
    await toast().filter({ hasText: "已把「客栈」改成势力" }).waitFor(WAIT);
    assert.equal((await eventually(cardsByName, (c) => c.get("客栈").type === "faction", "客栈 a faction")).get("客栈").type, "faction");

    await page.locator(".lore-title").click();
    await page.keyboard.press("Control+z");
    await eventually(cardsByName, (c) => c.get("客栈").type === "place", "客栈 a place again");
    await page.keyboard.press("Control+z");
    cards = await eventually(cardsByName, (c) => c.get("张小三").parentId === null, "张小三 back at the top");
    assert.equal(cards.get("王五").parentId, id("李四"));
    // Redo does the type change again, from the record the undo kept.
    await page.keyboard.press("Control+y");
    await eventually(cardsByName, (c) => c.get("张小三").parentId === id("李四"), "the hierarchy move done again");
    await page.keyboard.press("Control+y");
    await eventually(cardsByName, (c) => c.get("客栈").type === "faction", "the type change done again");
    assert.deepEqual(errors, []);
  });

  it("keeps the renamed text, the name and the moves after the host restarts", async () => {
    await page.close();
    await app.restartHost();
    host = app.host;
    page = await openLorePage(app, errors);
    assert.deepEqual(await texts(), ["张小三走进客栈，要了一壶酒。\n店家认得张小三，也认得张三丰。", CHAPTERS[1].content, CHAPTERS[2].content]);
    const cards = await cardsByName();
    assert.equal(cards.get("张小三").parentId, cards.get("李四").id);
    assert.equal(cards.get("王五").parentId, null);
    assert.equal(cards.get("客栈").type, "faction");
    await row("张小三").waitFor(WAIT);
    await page.locator(".lore-filter", { hasText: /^势力 1$/ }).waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});

describe("the rename preview of a ten-thousand-chapter book", { timeout: 240_000 }, () => {
  let app;
  let page;
  const errors = [];

  before(async () => {
    app = await startApp();
    const bookPath = await importBigBook(app.host);
    await invokeOk(app.host, bookPath, "create_entity", { kind: "place", name: "渡口" });
    page = await openLorePage(app, errors);
  });

  after(() => app?.stop());

  it("shows the first 200 places without holding the page up, and more on asking", async () => {
    await openLoreCard(page, "渡口");
    await page.evaluate(() => {
      window.longestTask = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
      }).observe({ type: "longtask" });
    });
    const started = Date.now();
    await renameShown(page, "码头");
    const panel = renamePanel(page);
    await panel.getByRole("checkbox").nth(199).waitFor(WAIT);
    const took = Date.now() - started;
    assert.equal(await panel.getByRole("checkbox").count(), 200);
    const summary = await panel.locator(".lore-rename-summary").textContent();
    const [, count, chapters] = summary.match(/^正文里还有 (\d+) 处「渡口」，在 (\d+) 章里。/).map(Number);
    assert.ok(count > 2_000 && chapters > 2_000, summary);
    const more = panel.getByRole("button", { name: `还有 ${count - 200} 处，再显示一些` });
    await more.click();
    await panel.getByRole("checkbox").nth(399).waitFor(WAIT);
    assert.equal(await panel.getByRole("checkbox").count(), 400);
    const longest = await page.evaluate(() => window.longestTask);
    console.log(`preview of ${count} places in ${chapters} chapters shown in ${took} ms; longest task ${Math.round(longest)} ms`);
    assert.ok(took < 5_000, `the first places took ${took} ms`);
    assert.ok(longest < 1_000, `the page stood still for ${longest} ms`);
    assert.deepEqual(errors, []);
  });
});
