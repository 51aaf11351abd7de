// The lore page against the real host: a card made on the page is stored in
// the book and listed again after a reload.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { createNovel, startApp, WAIT } from "./app.mjs";

describe("the lore page", { timeout: 120_000 }, () => {
  let app;
  let host;

  before(async () => {
    app = await startApp();
    ({ host } = app);
  });

  after(() => app?.stop());

  it("makes a person card that the book keeps over a reload", async () => {
    const { page, errors } = await app.openWelcome();
    const bookPath = await createNovel(page, host, "长河", "长河.dirad");
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设定", exact: true }).click();
    await page.getByText("还没有设定").waitFor(WAIT);
    await page.getByRole("button", { name: "+ 人物" }).click();
    const listed = async () => {
      const answer = await host.invoke("main", "list_entities", { bookPath, activeDraftId: 1 });
      assert.equal(answer.ok, true, JSON.stringify(answer));
      return answer.value;
    };
    await page.waitForFunction(() => !document.body.textContent.includes("还没有设定"), null, WAIT);
    const cards = await listed();
    assert.equal(cards.length, 1, JSON.stringify(cards));
    assert.equal(cards[0].type, "person");
    await page.reload();
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设定", exact: true }).click();
    await page.getByText("全部 1").waitFor(WAIT);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
