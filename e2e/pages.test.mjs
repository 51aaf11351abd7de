// Every page the window offers shows something to read, a book opens where the
// author writes, and the welcome page lists the books opened meanwhile.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { createBook, createNovel, startApp, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

// A new book's home page: its title, the first unit to write and the way in.
const HOME_LINE = /^砚川 《长河》 (第一章|第 1 章) 第一句 开始写 导入旧稿 收工小结$/;

const activePanel = (page) => page.locator("[role=tabpanel]:not([hidden])");
const editor = (page) => page.getByRole("textbox", { name: "章节正文" });
const railSpace = (page, name) => page.locator(".rail-spaces, .rail-foot").getByRole("button", { name, exact: true });

/**
 * The text of the active panel that can be seen: inside the window, with a
 * size and not hidden or transparent. Empty when the panel shows nothing.
 */
function visibleText(page) {
  return page.evaluate(() => {
    const panel = document.querySelector("[role=tabpanel]:not([hidden])");
    if (!panel) return "";
    const seen = [];
    const walker = document.createTreeWalker(panel, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim()) continue;
      const style = getComputedStyle(node.parentElement);
      if (style.visibility !== "visible" || Number(style.opacity) === 0 || style.color === "rgba(0, 0, 0, 0)") continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const box = range.getBoundingClientRect();
      const inside = box.width > 0 && box.height > 0 && box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth;
      if (inside) seen.push(node.textContent.trim());
    }
    return seen.join(" ");
  });
}

async function showsPage(page, view) {
  await page.locator(`[role=tabpanel]:not([hidden])[data-view="${view}"]`).waitFor(WAIT);
  // Pages fill in after their first read; give them that moment.
  await page.waitForFunction(() => !document.querySelector("[role=tabpanel]:not([hidden]) .tab-wait"), null, WAIT);
}

async function landsOnWriting(page) {
  await showsPage(page, "write");
  await editor(page).waitFor(WAIT);
  assert.equal(await railSpace(page, "写作").getAttribute("aria-current"), "page");
}

describe("pages, where a book opens, and the recent list", { timeout: 240_000 }, () => {
  let app;
  let host;

  before(async () => {
    app = await startApp();
    ({ host } = app);
  });

  after(() => app?.stop());

  const menu = async (page, entry) => {
    await page.locator(".rail-menu-button").click();
    await page.getByRole("menuitem", { name: entry }).click();
  };

  it("opens a new novel on its write page, and every rail page shows a line to read, in each look", async () => {
    const { page, errors } = await app.openWelcome();
    await createNovel(page, host, "长河", "长河.dirad");
    await landsOnWriting(page);
    for (const look of LOOKS) {
      await useLook(page, look);
      for (const [name, view, line] of [
        ["首页", "home", HOME_LINE],
        ["设定", "lore", null],
        ["设置", "settings", null],
        ["写作", "write", null],
      ]) {
        await railSpace(page, name).click();
        await showsPage(page, view);
        const text = await visibleText(page);
        assert.ok(text.length > 0, `${name} shows nothing at ${look.name}`);
        if (line) assert.match(text, line, look.name);
        if (line) await shoot(page, `pages-${view}`, look);
      }
      await editor(page).waitFor(WAIT);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("opens a screenplay draft on its screenplay page and goes back to the novel draft", async () => {
    const errors = [];
    const page = await app.openPage({ errors, ready: "书籍工作区" });
    await menu(page, "新建剧本稿…");
    const dialog = page.getByRole("dialog", { name: "新建剧本稿" });
    await dialog.getByLabel("稿名").fill("第一季");
    await dialog.getByRole("button", { name: "开始写" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    const back = activePanel(page).getByRole("button", { name: "回到小说稿" });
    for (const look of LOOKS) {
      await useLook(page, look);
      await showsPage(page, "write");
      // Its catalogue with the open episode's scene and the conversion entry, the open episode with its tools.
      assert.match(
        await visibleText(page),
        /^第一季 短剧 智能排列集数 ▾ 第1集 ⋯ 1-1 日\/内 \+ 新的一集 从小说转换… 导出整稿… 回到小说稿 整稿 0 字 第1集 /,
        look.name,
      );
      await shoot(page, "pages-screenplay", look);
    }
    await back.click();
    await landsOnWriting(page);
    assert.equal(await page.getByRole("combobox", { name: "切换稿件" }).inputValue(), "1");
    assert.equal((await host.invoke("main", "current_book", {})).value.draftId, 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("lands on the write page with its editor when the book is opened again, whatever page was left", async () => {
    const errors = [];
    const page = await app.openPage({ errors, ready: "书籍工作区" });
    await landsOnWriting(page);
    await railSpace(page, "首页").click();
    await showsPage(page, "home");

    // Start-up with the book still open in the back end, its stored tabs on the home page.
    await page.reload();
    await landsOnWriting(page);
    assert.equal(await page.getByRole("tab").count(), 2, "the home tab is kept beside the write tab");

    // Closed and opened again from the recent list.
    await railSpace(page, "设定").click();
    await showsPage(page, "lore");
    await menu(page, "关闭这本书");
    await page.getByRole("button", { name: "《长河》" }).click();
    await landsOnWriting(page);

    // A fresh start of the program reopens the newest recent book on the
    // screenplay draft it was left on, with no tabs stored for the page's new address.
    const listing = await host.invoke("main", "drafts_list", { bookPath: path.join(host.dirs.HOME, "长河.dirad"), activeDraftId: 1 });
    const script = listing.value.drafts.find((d) => d.kind === "script");
    await page.getByRole("combobox", { name: "切换稿件" }).selectOption(String(script.id));
    await page.waitForFunction((id) => document.querySelector(".rail-drafts")?.value === String(id), script.id, WAIT);
    assert.equal((await host.invoke("main", "current_book", {})).value.draftId, script.id);
    await page.close();
    host = await app.restartHost();
    const again = await app.openPage({ errors, ready: "书籍工作区" });
    await showsPage(again, "write");
    await again.locator(".script-page .script-line input").first().waitFor(WAIT);
    assert.equal(await again.getByRole("combobox", { name: "切换稿件" }).inputValue(), String(script.id));
    assert.equal((await host.invoke("main", "current_book", {})).value.draftId, script.id);
    assert.deepEqual(errors, []);
    await again.close();
  });

  it("makes a book with 写剧本 that opens on its screenplay page and offers a novel draft to write in", async () => {
    const { page, errors } = await app.openWelcome();
    await page.getByRole("button", { name: /^写剧本/ }).click();
    await page.getByPlaceholder("剧名").fill("夜行");
    await host.queueDialogs([path.join(host.dirs.HOME, "夜行.dirad")]);
    await page.getByRole("button", { name: "开始写" }).click();
    await page.getByRole("navigation", { name: "书籍工作区" }).waitFor(WAIT);
    await showsPage(page, "write");
    for (const look of LOOKS) {
      await useLook(page, look);
      // Without a novel draft there is nothing to convert from.
      assert.match(await visibleText(page), /^剧本 短剧 智能排列集数 第1集 ⋯ \+ 新的一集 导出整稿… 新建小说稿 整稿 0 字 第1集 /, look.name);
      await shoot(page, "pages-screenplay-book", look);
    }
    await activePanel(page).getByRole("button", { name: "新建小说稿" }).click();
    const back = activePanel(page).getByRole("button", { name: "回到小说稿" });
    await Promise.race([editor(page).waitFor(WAIT), back.waitFor(WAIT)]);
    if (await back.isVisible()) await back.click();
    await landsOnWriting(page);
    const drafts = await host.invoke("main", "drafts_list", { bookPath: path.join(host.dirs.HOME, "夜行.dirad"), activeDraftId: 1 });
    assert.deepEqual(drafts.value.drafts.map((d) => d.kind).sort(), ["dirad", "script"]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("lists all three books on the welcome page after closing the last one opened", async () => {
    // Two books on disk that the recent list does not know yet.
    for (const [file, title] of [
      ["乙.dirad", "乙"],
      ["丙.dirad", "丙"],
    ]) {
      await createBook(host, path.join(host.dirs.HOME, file), title);
    }
    const { page, errors } = await app.openWelcome();
    assert.equal(await page.locator(".welcome-recent li").count(), 0);
    await createNovel(page, host, "甲", "甲.dirad");
    for (const file of ["乙.dirad", "丙.dirad"]) {
      await host.queueDialogs([path.join(host.dirs.HOME, file)]);
      await menu(page, "打开其他书…");
      await page.locator(".rail-book-title", { hasText: file.slice(0, 1) }).waitFor(WAIT);
    }
    await menu(page, "关闭这本书");
    await page.getByRole("navigation", { name: "砚川导航" }).waitFor(WAIT);
    const recent = page.locator(".welcome-recent li button");
    await page.waitForFunction(() => document.querySelectorAll(".welcome-recent li").length === 3, null, WAIT);
    assert.deepEqual(await recent.allTextContents(), ["《丙》", "《乙》", "《甲》"]);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "pages-welcome-recent", look);
      // The page's column stands in the middle of the space beside the rail.
      const centres = await page.evaluate(() => {
        const main = document.querySelector(".welcome").getBoundingClientRect();
        const rail = document.querySelector(".welcome").previousElementSibling.getBoundingClientRect();
        const head = document.querySelector(".welcome-head").getBoundingClientRect();
        return { space: (rail.right + window.innerWidth) / 2, main: main.right, head: head.left + head.width / 2 };
      });
      assert.equal(Math.round(centres.main), look.width, `${look.name}: ${JSON.stringify(centres)}`);
      assert.ok(Math.abs(centres.head - centres.space) < 24, `${look.name}: ${JSON.stringify(centres)}`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
});
