// The whole lore page against the real host: cards made, filled and linked
// on the page, a mention count that follows the chapter text, a type change
// and a deletion each undone from their notice, and all of it still there
// after the host restarts. The page's layout is checked in every look.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { loreRow, openLoreCard, openLorePage } from "./bigbook.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

describe("the lore page with the real card store", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapterId;
  const errors = [];

  const rail = (name) => page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name, exact: true });
  const row = (name) => loreRow(page, name);
  const pane = () => page.locator(".lore-pane");
  const toast = () => page.locator(".toast[role=status]");

  const invoke = (cmd, args) => invokeOk(host, bookPath, cmd, args);
  const stored = async (name) => {
    const found = (await invoke("list_entities")).find((c) => c.name === name);
    assert.ok(found, `no card named ${name}`);
    return invoke("get_entity", { entityId: found.id });
  };

  async function openLore() {
    page = await openLorePage(app, errors);
  }
  const openCard = (name) => openLoreCard(page, name);

  /** Creates a card through the search text, which names it, and the type menu at the foot of the list. */
  async function createNamed(name, typeLabel) {
    await page.locator(".lore-search").fill(name);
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

  const fieldsOf = (card) => Object.fromEntries(card.fields.map((f) => [f.key, f.value]));
  const linksOf = (card) => card.links.map((l) => `${l.field}→${l.targetId}`).sort();
  const idOf = async (name) => (await stored(name)).id;

  /** Types into one of the shown card's text fields and leaves it, which writes it at once. */
  async function fill(label, text) {
    const box = pane().getByRole("textbox", { name: label, exact: true });
    await box.fill(text);
    await box.blur();
  }

  async function link(field, target) {
    await pane()
      .getByRole("button", { name: `给「${field}」添加` })
      .click();
    await pane().getByRole("dialog").getByRole("button", { name: target }).click();
  }

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters } = await startWithBook({ section: null }));
    chapterId = chapters[0].id;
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
    assert.equal(await page.locator(".lore-search").inputValue(), "");
  });

  it("lays out the list, the card, its menu and the type question inside the window in every look", async () => {
    /** The boxes of what must be seen, and whether anything runs past the window's edges (the pane scrolls, the window never). */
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
          overflow: document.documentElement.scrollWidth > innerWidth || document.documentElement.scrollHeight > innerHeight,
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
  it("fills fields and links the cards, and the book keeps both", async () => {
    await openCard("未命名");
    await fill("名字", "林照");
    await row("林照").waitFor(WAIT);
    await fill("身份", "剑修");
    await openCard("青云山");
    await fill("位置", "东海之滨");
    await openCard("青云宗");
    await link("所在地", "青云山");
    await link("首领", "林照");
    const person = await eventually(
      () => stored("林照"),
      (c) => fieldsOf(c)["身份"] === "剑修",
      "the person's field",
    );
    assert.equal(person.type, "person");
    await eventually(
      () => stored("青云山"),
      (c) => fieldsOf(c)["位置"] === "东海之滨",
      "the place's field",
    );
    const [place, leader] = [await idOf("青云山"), person.id];
    await eventually(
      () => stored("青云宗"),
      (c) => JSON.stringify(linksOf(c)) === JSON.stringify([`所在地→${place}`, `首领→${leader}`].sort()),
      "the faction's links",
    );
    // The person card shows the link that the faction keeps.
    await openCard("林照");
    await pane().getByText("青云宗").first().waitFor(WAIT);
  });

  it("stores nothing of a field while an input method composes, and the chosen text once it ends", async () => {
    await openCard("林照");
    const box = pane().getByRole("textbox", { name: "外貌", exact: true });
    await box.click();
    const ime = await inputMethod(page);
    await ime.compose("mei", "meijian", "眉间");
    // Longer than the card's longest save wait.
    await page.waitForTimeout(2_600);
    assert.equal(fieldsOf(await stored("林照"))["外貌"] ?? "", "");
    await ime.choose("眉间一点朱砂");
    await box.blur();
    await eventually(
      () => stored("林照"),
      (c) => fieldsOf(c)["外貌"] === "眉间一点朱砂",
      "the chosen text",
    );
    await ime.detach();
  });

  it("shows a card's mention count once its name occurs in a chapter", async () => {
    await rail("写作").click();
    const editor = page.getByRole("textbox", { name: "章节正文" });
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("林照走上青云山。");
    await eventually(
      () => invoke("get_chapter", { chapterId }),
      (c) => c.content.includes("林照走上青云山"),
      "the chapter text",
    );
    await rail("设定").click();
    await openCard("林照");
    await pane().getByText("全书提到 1 次").waitFor(WAIT);
  });

  it("changes a card's type, and 撤销 brings back its type and links", async () => {
    const before = await stored("青云宗");
    await rowMenu("青云宗", "改类型 ›", "其他");
    await page.getByRole("dialog", { name: "改设定类型" }).getByRole("button", { name: "确认改类型" }).click();
    await toast().filter({ hasText: "已把「青云宗」改成其他" }).waitFor(WAIT);
    const changed = await stored("青云宗");
    assert.equal(changed.type, "other");
    assert.deepEqual(changed.links, []);
    assert.ok(changed.notes.includes("青云山") && changed.notes.includes("林照"), changed.notes);
    await row("青云宗").locator(".lore-row-type", { hasText: "其他" }).waitFor(WAIT);
    await undoFromToast("已把「青云宗」改成其他");
    const back = await eventually(
      () => stored("青云宗"),
      (c) => c.type === "faction",
      "the undone type",
    );
    assert.deepEqual(linksOf(back), linksOf(before));
    assert.equal(back.notes, before.notes);
    await row("青云宗").locator(".lore-row-type", { hasText: "势力" }).waitFor(WAIT);
  });

  it("deletes a card, hiding the links to it, and 撤销 restores both", async () => {
    await openCard("青云山");
    await pane().getByRole("button", { name: "删除", exact: true }).click();
    await toast().filter({ hasText: "已删除「青云山」" }).waitFor(WAIT);
    await row("青云山").waitFor({ state: "detached", ...WAIT });
    assert.equal(
      (await invoke("list_entities")).some((c) => c.name === "青云山"),
      false,
    );
    assert.deepEqual(linksOf(await stored("青云宗")), [`首领→${await idOf("林照")}`]);
    await undoFromToast("已删除「青云山」");
    await row("青云山").waitFor(WAIT);
    assert.equal(fieldsOf(await stored("青云山"))["位置"], "东海之滨");
    assert.equal((await stored("青云宗")).links.length, 2);
  });

  it("puts a card under another of its type from the list's menu, and 撤销 takes it out again", async () => {
    await createNamed("藏经阁", "地点");
    await rowMenu("藏经阁", "设上级 ›", "青云山");
    await toast().filter({ hasText: "已把「藏经阁」放到「青云山」下" }).waitFor(WAIT);
    assert.equal((await stored("藏经阁")).parentId, await idOf("青云山"));
    // Under its parent the row is indented one level.
    await page.waitForFunction(() => document.querySelector(".lore-row[aria-current=true]")?.style.paddingLeft === "20px", null, WAIT);
    await undoFromToast("已把「藏经阁」放到「青云山」下");
    await eventually(
      () => stored("藏经阁"),
      (c) => c.parentId === null,
      "the card back at the top level",
    );
  });

  it("keeps every card, field, link and count over a restart of the host, shown in every look", async () => {
    await page.close();
    await app.restartHost();
    host = app.host;
    await openLore();
    await row("青云宗").waitFor(WAIT);
    assert.deepEqual(
      (await invoke("list_entities")).map((c) => `${c.type}:${c.name}`),
      ["person:林照", "place:青云山", "place:藏经阁", "faction:青云宗"],
    );
    assert.equal(fieldsOf(await stored("林照"))["身份"], "剑修");
    await openCard("林照");
    await pane().getByText("全书提到 1 次").waitFor(WAIT);
    assert.equal(await pane().getByRole("textbox", { name: "身份", exact: true }).inputValue(), "剑修");
    await openCard("青云宗");
    for (const look of LOOKS) {
      await useLook(page, look);
      for (const name of ["青云山", "林照"]) await pane().locator(".lore-links").getByText(name, { exact: true }).first().waitFor(WAIT);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth > innerWidth);
      assert.equal(overflow, false, look.name);
      await shoot(page, "lore-linked", look);
    }
    assert.deepEqual(errors, []);
  });
});
