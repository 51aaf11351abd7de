// A first foreshadow in the real page on the real host, as a new author meets
// it: the empty library says how to register one, its tour stands beside what
// it describes, a clue is planned a reveal from its margin note (the dialog
// outlasting a window that sets the notes aside), and marking the reveal's
// passage later starts on that planned reveal.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { WAIT } from "./app.mjs";
import { foreshadowPage, startForeshadowBook } from "./foreshadow_page.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const FIRST = "她又看见那只铜铃挂在门上。";
const SECOND = "原来铜铃是母亲留下的。";

/** How far apart two boxes stand: 0 when they touch or overlap, else the widest gap on either axis. */
const apart = (a, b) => Math.max(0, b.x - (a.x + a.width), a.x - (b.x + b.width), b.y - (a.y + a.height), a.y - (b.y + b.height));

describe("a first foreshadow", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const errors = [];
  const fp = foreshadowPage({ page: () => page, host: () => host, bookPath: () => bookPath });
  const { library, bubble, toast, waitForRegistry, selectWithMouse } = fp;
  const clueNote = () => fp.note("那只铜铃");

  before(async () => {
    ({ app, host, bookPath, page } = await startForeshadowBook({
      file: "铜铃初见.dirad",
      chapters: [
        { title: "第一章", content: FIRST },
        { title: "第二章 来历", content: SECOND },
      ],
      errors,
    }));
  });

  after(() => app?.stop());

  it("says in an empty library that nothing is registered and how to register a clue", async () => {
    await fp.openLibrary();
    const empty = library().locator(".fl-list");
    await empty.getByText("还没有登记伏笔。").waitFor(WAIT);
    assert.match(await empty.textContent(), /选中一段.*“登记伏笔”/);
    assert.match(await empty.textContent(), /“记为揭示”/);
    // No scope line claims revealed clues that do not exist.
    assert.equal(await library().getByText("伏笔已经在正文里揭开").count(), 0);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-empty", look);
    }
  });

  for (const [width, height] of [
    [1400, 900],
    [960, 640],
  ]) {
    it(`stands each tour bubble beside what it describes at ${width}×${height}`, async () => {
      const look = { theme: "light", width, height };
      await useLook(page, look);
      const targets = {
        章节表: library().locator("aside.fl-table"),
        已揭示与未揭示: library().getByRole("tablist", { name: "伏笔列表" }),
        查看伏笔与揭示: library().locator(".fl-list"),
        "AI 扫描": library().getByRole("button", { name: "AI 扫描" }),
      };
      await library().getByRole("button", { name: "伏笔页说明" }).click();
      const bubble = page.locator(".tour-bubble");
      await bubble.waitFor(WAIT);
      const seen = [];
      for (;;) {
        const title = await bubble.locator(".tour-head strong").textContent();
        seen.push(title);
        const target = await targets[title].boundingBox();
        const box = await bubble.boundingBox();
        assert.ok(apart(box, target) <= 112, `${title}: bubble ${JSON.stringify(box)}, target ${JSON.stringify(target)}`);
        await shoot(page, `foreshadow-tour-${seen.length}`, look);
        const next = bubble.getByRole("button", { name: "下一步" });
        if ((await next.count()) === 0) break;
        await next.click();
        await page.waitForFunction((before) => document.querySelector(".tour-bubble strong")?.textContent !== before, title);
      }
      assert.deepEqual(seen.slice(0, 3), ["章节表", "已揭示与未揭示", "查看伏笔与揭示"]);
      await bubble.getByRole("button", { name: "知道了" }).click();
      await bubble.waitFor({ ...WAIT, state: "detached" });
    });
  }

  it("plans a reveal for a clue, then marks its passage starting on that planned reveal", async () => {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "写作", exact: true }).click();
    await fp.openChapter("第一章", "铜铃挂在门上");
    await selectWithMouse("那只铜铃");
    await bubble().getByRole("button", { name: "登记伏笔" }).click();
    await toast().getByText("已登记伏笔").waitFor(WAIT);
    await clueNote().getByText("待安排").waitFor(WAIT);

    // Too narrow for both margins, the structure margin is picked and the notes are set aside.
    const picker = page.getByRole("group", { name: "边栏" });
    await page.setViewportSize({ width: 960, height: 640 });
    await picker.getByRole("button", { name: "结构与心理" }).click();
    await clueNote().waitFor({ state: "hidden", ...WAIT });
    await page.setViewportSize({ width: 1400, height: 900 });
    await clueNote().getByRole("button", { name: "暂无对应揭示" }).click();
    const plan = page.getByRole("dialog", { name: "安排揭示" });
    const title = plan.getByRole("textbox", { name: "新揭示的标题" });
    await title.fill("铜铃的来历");
    // The dialog and its typed title outlast the window crossing the width where the notes give way.
    for (const look of LOOKS) {
      await useLook(page, look);
      await picker.waitFor({ state: look.width < 1200 ? "visible" : "detached", ...WAIT });
      if (look.width < 1200) assert.equal(await clueNote().isVisible(), false, `the note is set aside in ${look.name}`);
      assert.equal(await plan.isVisible(), true, `the dialog is open in ${look.name}`);
      assert.equal(await title.inputValue(), "铜铃的来历");
      await shoot(page, "foreshadow-plan-dialog", look);
    }
    await page.setViewportSize({ width: 1400, height: 900 });
    await plan.getByRole("button", { name: "添加揭示" }).click();
    await plan.waitFor({ state: "detached", ...WAIT });
    const planned = await waitForRegistry((r) => r.reveals.length === 1 && r.links.length === 1, "the planned reveal never reached the book");

    await fp.openChapter("第二章 来历", "母亲留下的");
    await selectWithMouse("铜铃是母亲留下的");
    await bubble().getByRole("button", { name: "记为揭示" }).click();
    const dialog = page.getByRole("dialog", { name: "记为揭示" });
    const waiting = dialog.getByRole("radio", { name: /铜铃的来历/ });
    await waiting.waitFor(WAIT);
    assert.equal(await waiting.isChecked(), true);
    assert.equal(await dialog.getByRole("radio", { name: "新的揭示" }).isChecked(), false);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-mark-waiting", look);
    }
    await dialog.getByRole("button", { name: "记为揭示" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    const bound = await waitForRegistry((r) => r.reveals.length === 1 && r.reveals[0].anchorId !== null, "the planned reveal never got its passage");
    assert.equal(bound.reveals[0].id, planned.reveals[0].id);
    assert.deepEqual(errors, []);
  });
});
