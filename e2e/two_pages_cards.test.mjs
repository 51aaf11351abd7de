// Two pages of the main window on one host, in the real browser, beyond the
// write page's text: a card named on one page is underlined in the chapter
// the other page shows at once, and a page whose book the other page
// switched takes no typing on its cards page either, until it follows.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { commandOk, eventually, importSmallBook, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { openLoreCard } from "./bigbook.mjs";
import { readRows } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const TEXT = "林照推开门。\n沈砚在渡口等他。";

describe("two pages on one book's cards", { timeout: 180_000 }, () => {
  let app;
  let host;
  let bookPath;
  let otherPath;
  let writing;
  let cards;
  const errors = [];

  const marked = () => writing.evaluate(() => [...document.querySelectorAll(".tab-panel:not([hidden]) .chapter-editor-text .card-mark")].map((m) => m.textContent));
  const names = async () => (await invokeOk(host, bookPath, "list_entities")).map((c) => c.name);
  const nameField = (page) => page.locator(".lore-pane").getByRole("textbox", { name: "名字", exact: true });

  before(async () => {
    ({ app, host, bookPath, page: writing } = await startWithBook({
      book: { file: "渡口.dirad", title: "渡口", chapters: [{ title: "第一章", content: TEXT }] },
      errors,
      // The import opens the book it makes: the first one is opened again before the pages load.
      prepare: async ({ host, bookPath }) => {
        otherPath = await importSmallBook(host, { file: "长河.dirad", title: "长河", content: "江上起了雾。" });
        await commandOk(host, "open_book", { path: bookPath });
        await invokeOk(host, bookPath, "create_entity", { kind: "person", name: "林照" });
      },
    }));
    cards = await app.openPage({ errors, ready: "书籍工作区", section: "设定" });
    await cards.locator(".lore-page").waitFor(WAIT);
    await eventually(marked, (now) => JSON.stringify(now) === JSON.stringify(["林照"]), "the first name underlined");
  });

  after(() => app?.stop());

  it("underlines a card named on the other page at once", async () => {
    await cards.bringToFront();
    await cards.locator(".lore-foot").getByRole("button", { name: "+ 新建" }).click();
    await cards.getByRole("menu", { name: "新建设定：选择类型" }).getByRole("menuitem", { name: "人物", exact: true }).click();
    // Until the new card is made the pane still shows 林照 and takes no typing.
    await eventually(() => nameField(cards).inputValue(), (v) => v === "未命名", "the new card shown");
    await nameField(cards).fill("沈砚");
    await nameField(cards).blur();
    await eventually(names, (now) => now.includes("沈砚"), "the card is named 沈砚");
    // The writing page was left alone: no reload, no other chapter opened.
    await eventually(marked, (now) => JSON.stringify(now) === JSON.stringify(["林照", "沈砚"]), "the new name underlined on the other page");
    assert.deepEqual(errors, []);
  });

  it("keeps a cards page read-only once the other page opened another book, until it follows", async () => {
    await writing.bringToFront();
    await writing.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设定", exact: true }).click();
    await writing.locator(".lore-page").waitFor(WAIT);
    await openLoreCard(writing, "林照");
    await commandOk(host, "open_book", { path: otherPath });
    const bar = writing.locator(".book-elsewhere");
    await bar.getByText("别的窗口打开了另一本书，这本书在这里不能再修改。").waitFor(WAIT);

    await nameField(writing).click();
    await writing.keyboard.type("乙");
    assert.equal(await nameField(writing).inputValue(), "林照", "the name field takes no typing");
    assert.notEqual(await writing.evaluate(() => document.activeElement?.getAttribute("aria-label")), "名字");
    assert.deepEqual(readRows(bookPath, "SELECT name FROM entities ORDER BY id").flat(), ["林照", "沈砚"]);

    for (const look of LOOKS) {
      await useLook(writing, look);
      await shoot(writing, "cards-elsewhere", look);
    }
    await bar.getByRole("button", { name: "切换过去" }).click();
    await writing.locator('.rail-book-title[title="长河"]').waitFor(WAIT);
    await bar.waitFor({ state: "detached", ...WAIT });
    assert.equal(await writing.locator("[data-read-only]").count(), 0);
    assert.deepEqual(errors, []);
  });
});
