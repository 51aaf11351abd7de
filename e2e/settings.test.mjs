// The settings page against the real back end: appearance applied and
// remembered, modules switched off, shortcut conflicts, the no-book screen.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { createNovel, startApp, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

// The page shows a choice before its save is answered, so a check of what
// was stored waits (bounded) until `until` holds; the caller then asserts.
async function prefs(host, until = () => true) {
  const deadline = Date.now() + WAIT.timeout;
  for (;;) {
    const answer = await host.invoke("main", "get_prefs", {});
    assert.equal(answer.ok, true, JSON.stringify(answer));
    if (until(answer.value) || Date.now() > deadline) return answer.value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function openSettings(page) {
  await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设置" }).click();
  await page.getByRole("heading", { name: "设置", level: 1 }).waitFor(WAIT);
}

const rootData = (page) => page.evaluate(() => ({ ...document.documentElement.dataset }));

describe("the settings page", { timeout: 180_000 }, () => {
  let app;
  let host;

  before(async () => {
    app = await startApp();
    ({ host } = app);
  });

  after(() => app?.stop());

  // Set on the first load only: a reload keeps the tour record the page stored.
  const openWelcome = () => app.openWelcome({ tours: "off-at-first" });

  it("applies theme, look and prose size at once and keeps them over a reload", async () => {
    const { page, errors } = await openWelcome();
    await createNovel(page, host, "样子", "样子.dirad");
    await openSettings(page);

    await page.getByRole("radiogroup", { name: "深浅" }).getByRole("radio", { name: "深色" }).click();
    await page.getByRole("radio", { name: /毛玻璃分层/ }).click();
    await page.getByRole("radiogroup", { name: "正文字号" }).getByRole("radio", { name: "大" }).click();
    await page.waitForFunction(() => document.documentElement.dataset.look === "glass", null, WAIT);
    assert.deepEqual(
      { ...(await rootData(page)), themeChoice: undefined },
      { theme: "dark", look: "glass", proseSize: "large", proseFont: "serif", themeChoice: undefined },
    );
    // The arrow keys move between the look cards, wrapping around.
    await page.getByRole("radio", { name: /毛玻璃分层/ }).press("ArrowRight");
    await page.waitForFunction(() => document.documentElement.dataset.look === "cards", null, WAIT);
    await page.getByRole("radio", { name: /大圆角卡片/ }).press("ArrowRight");
    await page.waitForFunction(() => document.documentElement.dataset.look === "pure", null, WAIT);
    await page.getByRole("radio", { name: /纯白极简/ }).press("ArrowLeft");
    await page.waitForFunction(() => document.documentElement.dataset.look === "cards", null, WAIT);

    const saved = await prefs(host, (p) => p.look === "cards");
    assert.equal(saved.theme, "dark");
    assert.equal(saved.look, "cards");
    assert.equal(saved.fontSize, "l");

    await page.reload();
    // The remembered theme is on the root before the preferences answer.
    assert.equal(await page.evaluate(() => localStorage.getItem("quillstead:theme")), "dark");
    await page.getByRole("navigation", { name: "书籍工作区" }).waitFor(WAIT);
    await openSettings(page);
    assert.equal(await page.getByRole("radiogroup", { name: "深浅" }).getByRole("radio", { name: "深色" }).getAttribute("aria-checked"), "true");
    assert.equal((await rootData(page)).theme, "dark");
    assert.equal((await rootData(page)).look, "cards");

    // Back to the system theme for the tests that follow.
    await page.getByRole("radiogroup", { name: "深浅" }).getByRole("radio", { name: "跟随系统" }).click();
    await page.waitForFunction(() => localStorage.getItem("quillstead:theme") === "auto", null, WAIT);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("switching a module off closes its tabs, and undo brings them back", async () => {
    const { page, errors } = await openWelcome();
    const bookPath = await createNovel(page, host, "模块", "模块.dirad");
    // The write page records its open chapter in the stored tabs; let it finish before replacing them.
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
    // A tab of the cast overview, as an earlier session would have left it.
    await page.evaluate((key) => {
      const tabs = [
        { id: "tab-1-1", history: { entries: [{ view: "write", draftScope: 1 }], index: 0 } },
        { id: "tab-1-2", history: { entries: [{ view: "overview", draftScope: 1 }], index: 0 } },
      ];
      localStorage.setItem(key, JSON.stringify({ tabs, activeTabId: "tab-1-1" }));
    }, "quillstead:tabs:" + bookPath);
    await page.reload();
    const overviewTab = page.getByRole("tab", { name: /人物出场/ });
    await overviewTab.waitFor(WAIT);

    await openSettings(page);
    const modules = page.getByRole("region", { name: "功能模块" });
    const toggle = modules.getByRole("switch", { name: "人物出场" });
    assert.equal(await toggle.getAttribute("aria-checked"), "true");
    await toggle.click();
    await page.getByText("已关闭人物出场，相关的 1 个标签已关闭").waitFor(WAIT);
    assert.equal(await overviewTab.count(), 0);
    assert.deepEqual((await prefs(host, (p) => p.modules?.appearance === false)).modules, { appearance: false });

    await page.getByRole("button", { name: "撤销" }).click();
    await overviewTab.waitFor(WAIT);
    assert.equal(await toggle.getAttribute("aria-checked"), "true");
    assert.equal((await prefs(host, (p) => p.modules?.appearance === undefined)).modules?.appearance, undefined);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("refuses a recorded shortcut that another action holds and saves a free one", async () => {
    const { page, errors } = await openWelcome();
    await createNovel(page, host, "键位", "键位.dirad");
    await openSettings(page);
    await page.getByRole("button", { name: "打开", exact: true }).click();
    await page.getByRole("heading", { name: "快捷键" }).waitFor(WAIT);

    const undo = page.getByRole("button", { name: "撤回操作 的快捷键" });
    assert.equal(await undo.textContent(), "Ctrl+Z");
    await undo.click();
    assert.equal(await undo.textContent(), "按下快捷键…");
    await page.keyboard.press("Control+j");
    await page.getByRole("alert").filter({ hasText: "Ctrl+J 已用于“打开或收起 AI vu”，请换一个组合键。" }).waitFor(WAIT);
    await page.keyboard.press("a");
    await page.getByRole("alert").filter({ hasText: "请按功能键，或按住 Ctrl、Alt 或 Meta 再按一个键。" }).waitFor(WAIT);
    assert.equal((await prefs(host)).shortcuts?.undo, undefined);

    await page.keyboard.press("Control+q");
    await page.waitForFunction(() => [...document.querySelectorAll("button")].some((b) => b.textContent === "Ctrl+Q"), null, WAIT);
    assert.equal((await prefs(host, (p) => p.shortcuts?.undo === "Ctrl+Q")).shortcuts?.undo, "Ctrl+Q");

    await page.getByRole("button", { name: "恢复默认" }).click();
    await page.waitForFunction(() => [...document.querySelectorAll("button")].some((b) => b.textContent === "Ctrl+Z"), null, WAIT);
    assert.equal((await prefs(host, (p) => p.shortcuts?.undo === undefined)).shortcuts?.undo, undefined);
    await page.getByRole("button", { name: "返回" }).click();
    await page.getByRole("heading", { name: "设置", level: 1 }).waitFor(WAIT);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("is reachable on the no-book screen and shows the module list", async () => {
    const { page, errors } = await openWelcome();
    const rail = page.getByRole("navigation", { name: "砚川导航" });
    await rail.getByRole("button", { name: "设置" }).click();
    await page.getByRole("heading", { name: "设置", level: 1 }).waitFor(WAIT);
    await page.getByRole("region", { name: "功能模块" }).waitFor(WAIT);
    // Without a book there is nothing to back up now.
    assert.equal(await page.getByRole("button", { name: "现在备份一次" }).count(), 0);

    await page.getByRole("radiogroup", { name: "深浅" }).getByRole("radio", { name: "浅色" }).click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light", null, WAIT);
    assert.equal((await prefs(host, (p) => p.theme === "light")).theme, "light");

    await rail.getByRole("button", { name: "首页" }).click();
    await page.getByRole("button", { name: /^写小说/ }).waitFor(WAIT);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows the modules as switches, and lists the shortcuts", async () => {
    const { page, errors } = await openWelcome();
    await page.getByRole("navigation", { name: "砚川导航" }).getByRole("button", { name: "设置" }).click();
    await page.getByRole("heading", { name: "设置", level: 1 }).waitFor(WAIT);
    const modules = page.getByRole("region", { name: "功能模块" });
    for (const [name, built] of [
      ["故事脉络", true],
      ["剧本改编", true],
      ["分镜", true],
      ["灵感", true],
      ["伏笔", true],
      ["梗词库", true],
    ]) {
      const toggle = modules.getByRole("switch", { name, exact: true });
      assert.equal(await toggle.getAttribute("aria-checked"), built ? "true" : "false", name);
      assert.equal(await toggle.isDisabled(), !built, name);
      const row = modules.locator(".settings-row").filter({ has: page.getByRole("switch", { name, exact: true }) });
      assert.equal((await row.textContent()).includes("此版本还没有这个功能"), !built, name);
    }
    // Nothing stored changed: the modules still count as on in the settings record.
    assert.equal((await prefs(host)).modules?.storyWeave, undefined);
    // The desktop catcher's own section shows while its module is on.
    assert.equal(await page.getByRole("region", { name: "灵感", exact: true }).count(), 1);
    // The page follows the system's scheme for the shots.
    await page.getByRole("radiogroup", { name: "深浅" }).getByRole("radio", { name: "跟随系统" }).click();
    for (const look of LOOKS) {
      await useLook(page, look);
      await modules.getByRole("switch", { name: "分镜", exact: true }).scrollIntoViewIfNeeded();
      await shoot(page, "settings-modules", look);
    }

    await page.getByRole("button", { name: "打开", exact: true }).click();
    await page.getByRole("heading", { name: "快捷键" }).waitFor(WAIT);
    const script = ["场景标题", "动作", "对白", "VO（内心独白）", "OS（画外音）", "转场", "闪回", "闪出", "普通", "新起一场"].map((l) => "剧本 · " + l);
    for (const label of ["撤回操作", "登记伏笔", "查梗", "下一个标签", "收录剪贴板", "随手记", "选中或取消选中故事脉络里的卡片", "打开或收起 AI vu", ...script])
      await page.getByRole("button", { name: label + " 的快捷键" }).waitFor(WAIT);
    assert.equal(await page.getByRole("button", { name: "编辑选中的 AI 方向 的快捷键" }).count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
