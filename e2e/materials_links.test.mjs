// Saved real-world materials linked to a card, written into the real
// "materials.db" beside the host and shown by the real page under the open
// card as "现实参照"; another card's links, removed materials and another
// work's links stay out, and a card without links shows no section.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { invokeOk, startWithBook, WAIT } from "./app.mjs";
import { openLoreCard, openLorePage } from "./bigbook.mjs";
import { readRows, sqlScript } from "./bookfile.mjs";

describe("the card's real-world references", { timeout: 120_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const cards = {};
  const errors = [];

  const invoke = (cmd, args) => invokeOk(host, bookPath, cmd, args);
  const references = () => page.locator(".lore-pane section[aria-label=现实参照]");
  const openCard = (name) => openLoreCard(page, name);

  before(async () => {
    ({ app, host, bookPath } = await startWithBook({ section: null }));
    for (const name of ["林照", "沈砚"]) cards[name] = (await invoke("create_entity", { kind: "person", name })).id;

    // The first call makes the store; the rows then go in beside the host.
    assert.deepEqual(await invoke("materials_links"), []);
    const [[workId]] = readRows(bookPath, "SELECT value FROM meta WHERE key='work_id'");
    const store = path.join(host.dirs.XDG_CONFIG_HOME, "com.quillstead.desktop", "现实素材", "materials.db");
    const saved = (id, quote, title, deleted = "NULL") =>
      `INSERT INTO saved(id,kind,ref,quote,citation,checked_at,created_at,deleted_at) VALUES(${id},'passage','p${id}','${quote}','{"title":"${title}","grade":"A","passageId":${id}}',NULL,${id},${deleted});`;
    const link = (id, card, work = workId) => `INSERT INTO links(work_id,target,label,saved_id) VALUES('${work}','entity:${card}','参照',${id});`;
    sqlScript(
      store,
      saved(1, "臣光曰：礼之大节在于分。", "资治通鉴") +
        saved(2, "帝崩于南宫。", "后汉书") +
        saved(3, "已删去的一条。", "旧唐书", "99") +
        saved(4, "别的作品。", "汉书") +
        link(1, cards["林照"]) +
        link(2, cards["林照"]) +
        link(3, cards["林照"]) +
        link(4, cards["林照"], "another-work") +
        link(2, cards["沈砚"]),
    );

    page = await openLorePage(app, errors);
  });

  after(() => app?.stop());

  it("lists the open card's saved materials, newest first, with their sources as plain text", async () => {
    await openCard("林照");
    await references().waitFor(WAIT);
    assert.deepEqual(await references().locator(".lore-material-source").allTextContents(), ["后汉书", "资治通鉴"]);
    assert.deepEqual(await references().locator(".lore-material-text").allTextContents(), ["帝崩于南宫。", "臣光曰：礼之大节在于分。"]);
    // This edition offers no materials page to open a source in or unlink from.
    assert.equal(await references().getByRole("button").count(), 0);
  });

  it("follows the card that is open", async () => {
    await openCard("沈砚");
    await page.waitForFunction(() => {
      const titles = [...document.querySelectorAll(".lore-pane section[aria-label=现实参照] .lore-material-source")].map((e) => e.textContent);
      return titles.length === 1 && titles[0] === "后汉书";
    }, null, WAIT);
    assert.deepEqual(errors, []);
  });
});
