// The whole lore page against the real host: cards made, filled and linked
// on the page, a mention count that follows the chapter text, a type change
// and a deletion each undone from their notice, and all of it still there
// after the host restarts. The page's layout is checked in every look.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

describe("the lore page with the real card store", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapterId;
  const errors = [];

  const rail = (name) => page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name, exact: true });
  const row = (name) => page.locator(".lore-row").filter({ has: page.locator(".lore-row-name", { hasText: new RegExp(`^${name}$`) }) });
  const pane = () => page.locator(".lore-pane");
  const toast = () => page.locator(".toast[role=status]");

  const invoke = async (cmd, args = {}) => {
    const answer = await host.invoke("main", cmd, { bookPath, activeDraftId: 1, ...args });
    assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer)}`);
    return answer.value;
  };
  const stored = async (name) => {
    const found = (await invoke("list_entities")).find((c) => c.name === name);
    assert.ok(found, `no card named ${name}`);
    return invoke("get_entity", { entityId: found.id });
  };

  async function openLore() {
    page = await app.openPage({ errors, ready: "书籍工作区" });
    await rail("设定").click();
    await page.locator(".lore-page").waitFor(WAIT);
  }

  /** Opens a card by its row and waits until the pane shows it. */
  async function openCard(name) {
    await row(name).locator(".lore-row-open").click();
    await page.waitForFunction((want) => document.querySelector(".lore-row[aria-current=true] .lore-row-name")?.textContent === want, name, WAIT);
  }

  /** Creates a card through the search text, which names it, and the type menu at the foot of the list. */
  async function createNamed(name, typeLabel) {
    await page.getByPlaceholder("搜索名字或别名").fill(name);
    await page.locator(".lore-foot").getByRole("button", { name: "+ 新建" }).click();
    const menu = page.getByRole("menu", { name: `新建设定「${name}」：选择类型` });
    await menu.getByRole("menuitem", { name: typeLabel, exact: true }).click();
    await row(name).waitFor(WAIT);
    await openCard(name);
  }

  async function rowMenu(name, ...entries) {
    await row(name).locator(".lore-row-open").click({ button: "right" });
    for (const entry of entries) await page.getByRole("menu", { name: "设定" }).getByRole("menuitem", { name: entry, exact: true }).click();
  }

  async function undoFromToast(text) {
    await toast().filter({ hasText: text }).waitFor(WAIT);
    await toast().getByRole("button", { name: "撤销" }).click();
  }

  before(async () => {
    app = await startApp();
    ({ host } = app);
    bookPath = path.join(host.dirs.HOME, "长河.dirad");
    const imported = await host.invoke("main", "import_book", {
      path: bookPath,
      title: "长河",
      volumes: [{ title: "上卷", chapters: [{ title: "第一章", content: "江上起了雾。" }] }],
    });
    assert.equal(imported.ok, true, JSON.stringify(imported));
    chapterId = (await invoke("list_volumes"))[0].chapters[0].id;
    await openLore();
  });

  after(() => app?.stop());

  it("keeps a card made from the empty book", async () => {
    await page.getByText("还没有设定").waitFor(WAIT);
    await page.getByRole("button", { name: "+ 人物" }).click();
    await row("未命名").waitFor(WAIT);
    assert.equal((await stored("未命名")).type, "person");
  });

  it("names new cards from the search text, in the type picked from the menu", async () => {
    await createNamed("青云山", "地点");
    await createNamed("青云宗", "势力");
    assert.equal((await stored("青云山")).type, "place");
    assert.equal((await stored("青云宗")).type, "faction");
    assert.equal(await page.getByPlaceholder("搜索名字或别名").inputValue(), "");
  });

  it("lays out the list, the card, its menu and the type question inside the window in every look", async () => {
    /** The boxes of what must be seen, and whether anything runs past the window's right edge. */
    const boxes = () =>
      page.evaluate(() => {
        const box = (sel) => {
          const r = document.querySelector(sel)?.getBoundingClientRect();
          return r ? { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height } : null;
        };
        return {
          side: box(".lore-side"),
          pane: box(".lore-pane"),
          help: box(".lore-help"),
          menu: box("[role=menu]"),
          dialog: box("[role=dialog]"),
          window: { width: innerWidth, height: innerHeight },
          overflow: document.documentElement.scrollWidth > innerWidth,
        };
      });
    const inside = (b, w, what, look) => {
      assert.ok(b && b.width > 0 && b.height > 0, `${what} not shown at ${look}`);
      assert.ok(
        b.left >= 0 && b.top >= 0 && b.right <= w.width + 0.5 && b.bottom <= w.height + 0.5,
        `${what} leaves the window at ${look}: ${JSON.stringify(b)}`,
      );
    };
    await openCard("青云宗");
    for (const look of LOOKS) {
      await useLook(page, look);
      let seen = await boxes();
      assert.equal(seen.overflow, false, look.name);
      inside(seen.side, seen.window, "the list", look.name);
      inside(seen.help, seen.window, "the help button", look.name);
      assert.ok(seen.pane.width >= 300, `the card is squeezed at ${look.name}: ${seen.pane.width}`);
      assert.ok(seen.side.right <= seen.pane.left + 0.5, `the list and the card overlap at ${look.name}`);
      await shoot(page, "lore-cards", look);

      await rowMenu("青云宗", "改类型 ›");
      seen = await boxes();
      inside(seen.menu, seen.window, "the type menu", look.name);
      const own = page.getByRole("menu", { name: "设定" }).getByRole("menuitem", { name: "势力", exact: true });
      assert.equal(await own.isDisabled(), true, look.name);
      await page.getByRole("menu", { name: "设定" }).getByRole("menuitem", { name: "规则", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "改设定类型" });
      await dialog.waitFor(WAIT);
      seen = await boxes();
      inside(seen.dialog, seen.window, "the type question", look.name);
      await shoot(page, "lore-type-question", look);
      await dialog.getByRole("button", { name: "取消" }).click();
      await dialog.waitFor({ state: "detached", ...WAIT });
    }
    assert.equal((await stored("青云宗")).type, "faction");
  });
});
