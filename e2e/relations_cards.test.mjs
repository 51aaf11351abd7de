// The relations map follows what the person cards say, in the real page
// against the host: a relation added on a card, without words yet, shows as a
// pair on the map already seen before; named on the card, the map's line says
// the name; a name that is an identity kind shows as that identity.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, startWithBook, WAIT } from "./app.mjs";
import { openLoreCard } from "./bigbook.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

describe("the relations map and the cards' relations", { timeout: 120_000 }, () => {
  let app;
  let page;
  const errors = [];
  const nav = () => page.getByRole("navigation", { name: "书籍工作区" });
  const pane = () => page.locator(".lore-pane");
  const map = () => page.locator(".relspace-map");

  before(async () => {
    ({ app, page } = await startWithBook({
      errors,
      book: { chapters: [{ title: "第一章", content: "林远初到青云门。" }, { title: "第二章", content: "林晚下山。" }] },
      section: "角色关系",
      prepare: async ({ host, bookPath }) => {
        for (const name of ["林远", "林晚"]) await invokeOk(host, bookPath, "create_entity", { kind: "person", name });
      },
    }));
  });

  after(() => app?.stop());

  it("shows a relation added on a card as a pair, before and after it is named there", async () => {
    await page.getByRole("heading", { name: "还没有整理过" }).waitFor(WAIT);
    await nav().getByRole("button", { name: "设定", exact: true }).click();
    await openLoreCard(page, "林远");
    await pane().getByRole("button", { name: "给「关系」添加" }).click();
    await pane().getByRole("dialog").getByRole("button", { name: "林晚" }).click();
    await pane().getByRole("button", { name: "未有依据" }).waitFor(WAIT);

    await nav().getByRole("button", { name: "角色关系", exact: true }).click();
    await map().locator(".relmap-card").nth(1).waitFor(WAIT);
    assert.deepEqual((await map().locator(".relmap-name").allTextContents()).sort(), ["林晚", "林远"]);
    assert.equal(await map().locator(".relmap-line").count(), 1);
    assert.deepEqual(await map().locator(".relmap-label").allTextContents(), ["未有依据"]);
    assert.match(await page.locator(".relspace-summary").textContent(), /2 人 · 1 对 · 0 项身份/);
    assert.equal(await page.getByRole("heading", { name: "还没有整理过" }).count(), 0);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "relations-card-pair", look);
    }
    await useLook(page, LOOKS[0]);

    // Named on the card: the line says the card's words.
    await nav().getByRole("button", { name: "设定", exact: true }).click();
    await pane().getByRole("button", { name: "未有依据" }).click();
    const words = pane().locator(".lore-link-details input").first();
    await words.fill("青梅竹马");
    await words.blur();
    await pane().getByRole("button", { name: "青梅竹马" }).waitFor(WAIT);
    await nav().getByRole("button", { name: "角色关系", exact: true }).click();
    await map().locator(".relmap-label", { hasText: "青梅竹马" }).waitFor(WAIT);

    // A name of an identity kind shows as that identity.
    await nav().getByRole("button", { name: "设定", exact: true }).click();
    if (!(await words.isVisible())) await pane().getByRole("button", { name: "青梅竹马" }).click();
    await words.fill("师父");
    await words.blur();
    await pane().getByRole("button", { name: "师父" }).waitFor(WAIT);
    await nav().getByRole("button", { name: "角色关系", exact: true }).click();
    await map().locator(".relmap-label", { hasText: "师徒" }).waitFor(WAIT);
    assert.match(await page.locator(".relspace-summary").textContent(), /2 人 · 1 对 · 1 项身份/);
    assert.deepEqual(errors, []);
  });
});
