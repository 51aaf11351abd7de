// Menus and dialogs of the write page in the real page, in every look: menus
// stay inside the window (the last catalogue row, a list at the right edge),
// dialogs take the focus, keep Tab inside, close on Escape (not while an input
// method composes) and give the focus back.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { inputMethod, startWithBook, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = 60;

describe("menus and dialogs of the write page", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const errors = [];

  const panel = () => page.getByRole("complementary", { name: "章节" });
  const menuEntry = (name) => page.getByRole("menuitem", { name, exact: true });
  const viewport = () => page.viewportSize();

  async function chapterTitles() {
    const answer = await host.invoke("main", "list_volumes", { bookPath, activeDraftId: 1 });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value.flatMap((v) => v.chapters.map((c) => c.title));
  }

  /** Asserts that `box` lies wholly inside the window. */
  function assertInside(box, what) {
    const { width, height } = viewport();
    assert.ok(box, `${what} is not shown`);
    const edges = { left: box.x, top: box.y, right: box.x + box.width, bottom: box.y + box.height };
    assert.ok(edges.left >= 0 && edges.top >= 0 && edges.right <= width && edges.bottom <= height, `${what} at ${JSON.stringify(edges)} leaves the ${width}×${height} window`);
  }

  /** What has the focus, as a short description, and whether it is inside the open dialog. */
  const focusState = () =>
    page.evaluate(() => {
      const el = document.activeElement;
      const dialog = document.querySelector("[role='dialog']");
      return {
        inside: !!dialog && !!el && dialog !== el && dialog.contains(el),
        what: el ? `${el.tagName} ${el.getAttribute("aria-label") ?? el.textContent?.trim().slice(0, 20)}` : "nothing",
      };
    });

  /** Marks the element the focus should come back to. */
  const markFocus = (locator) => locator.evaluate((el) => el.setAttribute("data-test-focus", ""));
  const focusIsMarked = () => page.evaluate(() => document.activeElement?.hasAttribute("data-test-focus") === true);
  const clearMark = () => page.evaluate(() => document.querySelectorAll("[data-test-focus]").forEach((el) => el.removeAttribute("data-test-focus")));

  before(async () => {
    const chapters = Array.from({ length: CHAPTERS }, (_, i) => ({ title: `第${i + 1}章`, content: `第${i + 1}章的正文。` }));
    const volumes = [
      { title: "上卷", chapters: chapters.slice(0, 30) },
      { title: "下卷", chapters: chapters.slice(30) },
    ];
    ({ app, host, bookPath, page } = await startWithBook({
      book: { volumes },
      errors,
      prepare: async ({ host, bookPath, chapters }) => {
        // A screenplay draft, so that the book menu offers 写作统计.
        const draft = await host.invoke("main", "draft_create", { bookPath, activeDraftId: 1, title: "剧本", fidelity: "balanced", blank: true, copyDirad: false });
        assert.equal(draft.ok, true, JSON.stringify(draft));
        // A card field that starts at 第2章, so that deleting it asks first (cards have no commands yet).
        const second = chapters.find((c) => c.title === "第2章").id;
        sql(bookPath, "INSERT INTO entities (type, name) VALUES ('person', '林舟')");
        sql(bookPath, "INSERT INTO entity_fields (entity_id, key, value, sort, from_chapter) SELECT id, '身份', '船夫', 0, ? FROM entities WHERE name = '林舟'", [second]);
      },
    }));
    await panel().getByRole("button", { name: "第1章", exact: true }).waitFor(WAIT);
  });

  after(() => app?.stop());

  for (const look of LOOKS) {
    it(`${look.name}: the last catalogue row's menu opens inside the window and deletes the chapter`, async () => {
      await useLook(page, look);
      const titles = await chapterTitles();
      const last = titles.at(-1);
      // Down to the end of the catalogue, however it scrolls.
      await panel().hover();
      await page.mouse.wheel(0, 100_000);
      const row = panel().getByRole("button", { name: last, exact: true });
      await row.waitFor(WAIT);
      await row.scrollIntoViewIfNeeded();
      const rowBox = await row.boundingBox();
      assertInside(rowBox, "the last row");
      const at = { x: rowBox.x + 20, y: rowBox.y + rowBox.height / 2 };
      await page.mouse.click(at.x, at.y, { button: "right" });
      const menu = page.getByRole("menu", { name: `${last}：更多操作` });
      await menu.waitFor(WAIT);
      const menuBox = await menu.boundingBox();
      // Opened below the click, it would have left the window.
      assert.ok(at.y + menuBox.height > viewport().height, `the row at ${at.y} leaves room for the ${menuBox.height} px menu below it`);
      assertInside(menuBox, "the chapter menu");
      assert.ok(menuBox.y + menuBox.height <= at.y + 1, "the menu flips above the click");
      const remove = menuEntry("删除这一章");
      assertInside(await remove.boundingBox(), "删除这一章");
      await shoot(page, "catalogue-last-row-menu", look);
      await remove.click();
      await page.waitForFunction((t) => ![...document.querySelectorAll(".catalogue-title")].some((b) => b.textContent === t), last, WAIT);
      assert.equal((await chapterTitles()).includes(last), false);
      assert.equal((await chapterTitles()).length, titles.length - 1);
    });

    it(`${look.name}: the selection's menu opens above its button at the catalogue's foot, not over it`, async () => {
      await useLook(page, look);
      await panel().hover();
      await page.mouse.wheel(0, -100_000);
      await panel().getByRole("button", { name: "第1章", exact: true }).click();
      await panel().getByRole("button", { name: "第3章", exact: true }).click({ modifiers: ["Shift"] });
      const button = panel().getByRole("button", { name: "批量操作" });
      await button.click();
      const menu = page.getByRole("menu", { name: "已选 3 章：批量操作" });
      await menu.waitFor(WAIT);
      const [buttonBox, menuBox] = [await button.boundingBox(), await menu.boundingBox()];
      assert.ok(buttonBox.y + buttonBox.height + menuBox.height > viewport().height, "the button leaves room for the menu below it");
      assertInside(menuBox, "the selection's menu");
      assert.ok(menuBox.y + menuBox.height <= buttonBox.y + 1, "the menu ends above its button");
      await shoot(page, "catalogue-selection-menu", look);
      await page.keyboard.press("Escape");
      await menu.waitFor({ state: "detached", ...WAIT });
      assert.equal(await button.evaluate((b) => b === document.activeElement), true, "the focus is back on 批量操作");
      await panel().getByRole("status").getByRole("button", { name: "取消" }).click();
      await button.waitFor({ state: "detached", ...WAIT });
    });

    it(`${look.name}: the tab lists at the right edge flip to end at their button and close on Escape`, async () => {
      await useLook(page, look);
      for (const name of ["全部标签", "打开新标签"]) {
        const button = page.getByRole("button", { name: new RegExp(`^${name}`) });
        await button.click();
        const menu = page.getByRole("menu", { name, exact: true });
        await menu.waitFor(WAIT);
        const [buttonBox, menuBox] = [await button.boundingBox(), await menu.boundingBox()];
        assertInside(menuBox, `${name} list`);
        const ends = { menu: menuBox.x + menuBox.width, button: buttonBox.x + buttonBox.width };
        if (buttonBox.x + menuBox.width <= viewport().width - 4) {
          assert.ok(Math.abs(menuBox.x - buttonBox.x) <= 1, `${name} list starts at its button, which leaves it room`);
        } else {
          // Flipped, it ends where its button does, short of the window's edge by the gap every popup keeps.
          const want = Math.min(ends.button, viewport().width - 4);
          assert.ok(Math.abs(ends.menu - want) <= 1, `${name} list ends at ${ends.menu}, its button at ${ends.button}`);
        }
        if (name === "打开新标签") {
          // The last button has no room for the list to its right.
          assert.ok(buttonBox.x + menuBox.width > viewport().width - 4, "打开新标签 leaves room for its list");
          await shoot(page, "tab-list-right-edge", look);
        }
        assert.equal((await focusState()).what.startsWith("BUTTON"), true);
        await page.keyboard.press("Escape");
        await menu.waitFor({ state: "detached", ...WAIT });
        assert.equal(await button.evaluate((b) => b === document.activeElement), true, `focus is back on ${name}`);
      }
    });
  }

  /**
   * The dialogs, each with how to open it and where the focus should come back
   * to: the book menu's button, or the catalogue row or button the menu came from.
   */
  const DIALOGS = [
    { name: "新建剧本稿", open: () => bookMenu("新建剧本稿…") },
    { name: "管理稿件", open: () => bookMenu("管理稿…") },
    { name: "写作统计", open: () => bookMenu("写作统计…") },
    { name: "历史版本 · 第1章", open: () => catalogueMenu(catalogueRow("第1章"), "历史版本", "right") },
    { name: "智能排列章节", open: () => catalogueMenu(panel().getByRole("button", { name: "上卷：卷的操作" }), "智能排列章节") },
    {
      name: "删除章节会影响这些设定",
      open: () => catalogueMenu(catalogueRow("第2章"), "删除这一章", "right"),
      // Escape cancels: the chapter stays.
      after: async () => assert.equal((await chapterTitles()).includes("第2章"), true),
    },
  ];

  const catalogueRow = (name) => panel().getByRole("button", { name, exact: true });

  /** Chooses `entry` from the menu that `trigger`, at the top of the catalogue, opens with `button`. */
  async function catalogueMenu(trigger, entry, button = "left") {
    await panel().hover();
    await page.mouse.wheel(0, -100_000);
    await trigger.click({ button });
    await markFocus(trigger);
    await menuEntry(entry).click();
  }

  async function bookMenu(entry) {
    await page.locator(".rail-menu-button").click();
    await markFocus(page.locator(".rail-menu-button"));
    await menuEntry(entry).click();
  }

  for (const look of LOOKS) {
    it(`${look.name}: every dialog takes the focus, keeps Tab inside, closes on Escape and gives the focus back`, async () => {
      await useLook(page, look);
      for (const { name, open, after: check } of DIALOGS) {
        await clearMark();
        await open();
        const dialog = page.getByRole("dialog", { name });
        await dialog.waitFor(WAIT);
        assertInside(await dialog.boundingBox(), name);
        assert.equal((await focusState()).inside, true, `${name} takes the focus`);
        // Round the dialog's controls both ways, and never out of it.
        const seen = new Set();
        for (const shiftKey of [false, true]) {
          for (let i = 0; i < 8; i++) {
            await page.keyboard.press(shiftKey ? "Shift+Tab" : "Tab");
            const state = await focusState();
            assert.equal(state.inside, true, `${name}: Tab left the dialog for ${state.what}`);
            seen.add(state.what);
          }
        }
        const controls = await dialog.locator("button:enabled, input:enabled, select:enabled").count();
        assert.ok(seen.size >= Math.min(2, controls), `${name}: Tab went round ${[...seen].join(", ")}`);
        if (name === "新建剧本稿") await shoot(page, "dialog-new-screenplay", look);
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached", ...WAIT });
        assert.equal(await focusIsMarked(), true, `${name}: the focus went back to ${(await focusState()).what}`);
        await check?.();
      }
    });
  }

  it("keeps a dialog open on Escape while an input method composes, and closes it after", async () => {
    await useLook(page, LOOKS[0]);
    await clearMark();
    await bookMenu("新建剧本稿…");
    const dialog = page.getByRole("dialog", { name: "新建剧本稿" });
    const field = dialog.getByLabel("稿名");
    await field.click();
    const ime = await inputMethod(page);
    await ime.compose("ju");
    assert.equal(await field.inputValue(), "ju");
    await page.keyboard.press("Escape");
    assert.equal(await dialog.isVisible(), true, "Escape during a composition closed the dialog");
    await ime.choose("剧");
    assert.equal(await field.inputValue(), "剧");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", ...WAIT });
    assert.equal(await focusIsMarked(), true);
    await ime.detach();
    assert.deepEqual(errors, []);
  });
  it("the list of all tabs scrolls inside the window when it is taller than the window", async () => {
    await useLook(page, LOOKS[0]);
    await panel().hover();
    await page.mouse.wheel(0, -100_000);
    // A middle click opens a chapter in a tab of its own.
    for (let i = 1; i <= 34; i++) await panel().getByRole("button", { name: `第${i}章`, exact: true }).click({ button: "middle" });
    const button = page.getByRole("button", { name: /^全部标签/ });
    await page.waitForFunction(() => /（3[5-9]）/.test([...document.querySelectorAll("button")].find((b) => b.textContent.startsWith("全部标签"))?.textContent ?? ""), null, WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await button.click();
      const menu = page.getByRole("menu", { name: "全部标签", exact: true });
      await menu.waitFor(WAIT);
      const [buttonBox, menuBox] = [await button.boundingBox(), await menu.boundingBox()];
      assertInside(menuBox, `全部标签 at ${look.name}`);
      assert.ok(menuBox.y >= buttonBox.y + buttonBox.height - 1, "the list scrolls under its button instead of covering it");
      const scroll = await menu.evaluate((m) => ({ inner: m.scrollHeight, shown: m.clientHeight }));
      assert.ok(scroll.inner > scroll.shown, `the list scrolls (${scroll.inner} px in ${scroll.shown} px)`);
      // The last entry can be reached and then lies inside the list.
      const entries = menu.getByRole("menuitem");
      await page.keyboard.press("End");
      const last = entries.last();
      assert.equal(await last.evaluate((b) => b === document.activeElement), true);
      assertInside(await last.boundingBox(), "the last tab's entry");
      await shoot(page, "tab-list-scrolls", look);
      await page.keyboard.press("Escape");
      await menu.waitFor({ state: "detached", ...WAIT });
    }
  });
});
