// A new author's screenplay draft made from the novel with its setting: cards
// made on the novel's 设定 page come along into the draft's own file and show
// on the draft's 设定 page.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { createNovel, startApp, WAIT } from "./app.mjs";
import { readRows } from "./bookfile.mjs";

describe("a screenplay draft with the novel's setting", { timeout: 120_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const errors = [];

  before(async () => {
    app = await startApp();
    ({ host } = app);
    page = await app.openPage({ errors, ready: "砚川导航" });
    bookPath = await createNovel(page, host, "雾港", "雾港.dirad");
  });

  after(() => app?.stop());

  const rail = (name) => page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name, exact: true });
  const lorePage = (title) => page.locator(".lore-page").filter({ hasText: `《${title}》的设定` });
  const rowNames = (title) => lorePage(title).locator(".lore-row-name");

  it("copies the novel's cards into the new draft when the box is left ticked", async () => {
    await rail("设定").click();
    await page.locator(".lore-page").waitFor(WAIT);
    // An empty book offers a button per type; the new card opens with its name to fill.
    await page.locator(".lore-empty-types").getByRole("button", { name: "+ 人物" }).click();
    const name = page.locator(".lore-pane").getByRole("textbox", { name: "名字", exact: true });
    await name.fill("沈舟");
    await name.blur();
    await page.locator(".lore-row-name").filter({ hasText: /^沈舟$/ }).waitFor(WAIT);
    await page.locator(".lore-search").fill("望潮楼");
    await page.locator(".lore-foot").getByRole("button", { name: "+ 新建" }).click();
    await page.getByRole("menu", { name: "新建设定「望潮楼」：选择类型" }).getByRole("menuitem", { name: "地点", exact: true }).click();
    await page.locator(".lore-row-name").filter({ hasText: /^望潮楼$/ }).waitFor(WAIT);

    await page.locator(".rail-menu-button").click();
    await page.getByRole("menuitem", { name: "新建剧本稿…" }).click();
    const dialog = page.getByRole("dialog", { name: "新建剧本稿" });
    const copy = dialog.getByLabel("复制小说稿的设定、人物关系和故事事件");
    assert.equal(await copy.isChecked(), true);
    await dialog.getByRole("button", { name: "开始写" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });

    const listing = (await host.invoke("main", "drafts_list", { bookPath, activeDraftId: 1 })).value;
    const made = listing.drafts.find((d) => d.kind === "script");
    assert.equal(listing.currentDraftId, made.id);
    const file = path.join(host.dirs.HOME, "雾港.稿件", `剧本稿-${made.id}.dirad`);
    assert.deepEqual(readRows(file, "SELECT name, origin_entity_id IS NOT NULL FROM entities ORDER BY name"), [
      ["望潮楼", 1],
      ["沈舟", 1],
    ]);
    assert.deepEqual(readRows(file, "SELECT COUNT(*) FROM meta WHERE key='dirad_copy'"), [[1]]);

    // The screenplay's own 设定 page lists the copies.
    await rail("设定").click();
    await lorePage("剧本").waitFor(WAIT);
    await rowNames("剧本").nth(1).waitFor(WAIT);
    assert.deepEqual((await rowNames("剧本").allTextContents()).sort(), ["望潮楼", "沈舟"].sort());
    assert.deepEqual(errors, []);
  });
});
