// Saved real-world materials linked to story weave events, written into the
// real "materials.db" beside the host and shown by the real weave page in an
// event's inspector as "现实参照": another event's links, a card's links and
// removed materials stay out, and an event without links shows no section.
import assert from "node:assert/strict";
import path from "node:path";
import { describe, it } from "node:test";
import { eventually, invokeOk, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { readRows, sqlScript } from "./bookfile.mjs";
import { DAY, saveWeaveFacts, weaveBook, weaveFact, weaveOf } from "./weave_steps.mjs";

describe("the weave's real-world references", { timeout: 120_000 }, () => {
  const book = weaveBook(
    { file: "参照.dirad", title: "参照" },
    {
      prepare: async ({ host, bookPath }) => {
        await saveWeaveFacts(host, bookPath, [weaveFact("e1", "渡口夜谈", 2 * DAY, 8 * DAY), weaveFact("e2", "江上送别", 10 * DAY, 12 * DAY)]);
        // The first call makes the store; the rows then go in beside the host.
        assert.deepEqual(await invokeOk(host, bookPath, "materials_links"), []);
        const [[workId]] = readRows(bookPath, "SELECT value FROM meta WHERE key='work_id'");
        const store = path.join(host.dirs.XDG_CONFIG_HOME, "com.quillstead.desktop", "现实素材", "materials.db");
        const saved = (id, quote, title, deleted = "NULL") =>
          `INSERT INTO saved(id,kind,ref,quote,citation,checked_at,created_at,deleted_at) VALUES(${id},'passage','p${id}','${quote}','{"title":"${title}","grade":"A","passageId":${id}}',NULL,${id},${deleted});`;
        const link = (id, target) => `INSERT INTO links(work_id,target,label,saved_id) VALUES('${workId}','${target}','参照',${id});`;
        sqlScript(
          store,
          saved(1, "渡口旧有石桥。", "县志") +
            saved(2, "夜半钟声到客船。", "枫桥夜泊") +
            saved(3, "已删去的一条。", "旧志", "99") +
            saved(4, "别处的一条。", "汉书") +
            link(1, "event:e1") +
            link(2, "event:e1") +
            link(3, "event:e1") +
            link(4, "entity:1"),
        );
      },
    },
  );
  const weave = () => weaveOf(book.page);
  const frame = () => weave().frame();
  const inspector = () => frame().locator("#weave-inspector");

  /** Clicks the event's bar, steps back from its event page and waits for its inspector. */
  const inspect = async (fact) => {
    await frame().locator(`.sw-bar[data-fact="${fact}"]`).click();
    await weave().backFromEventPage();
    await inspector().waitFor({ state: "visible", ...WAIT });
    await book.page.waitForFunction((id) => document.querySelector('iframe[title="故事脉络"]')?.contentDocument?.querySelector("#weave-inspector")?.getAttribute("data-record") === id, fact, WAIT);
  };

  it("lists an event's saved materials, newest first, with their sources as plain text", async () => {
    await weave().open();
    await inspect("e1");
    const list = inspector().locator(".sw-materials");
    await list.waitFor(WAIT);
    assert.deepEqual(await inspector().locator("h4", { hasText: "现实参照" }).count(), 1);
    assert.deepEqual(await list.locator("li").allTextContents(), ["夜半钟声到客船。 枫桥夜泊", "渡口旧有石桥。 县志"]);
    // This edition offers no materials page to open a source in.
    assert.equal(await list.getByRole("button").count(), 0);
    for (const look of LOOKS) {
      await useLook(book.page, look);
      // The inspector is drawn again for the look: scrolled to once it stands.
      await eventually(() => list.evaluate((el) => (el.scrollIntoView({ block: "center" }), true)).catch(() => false), (done) => done, "the references scrolled to");
      await shoot(book.page, "weave-materials", look);
    }
    await useLook(book.page, LOOKS[0]);
  });

  it("shows no section for an event without links", async () => {
    await inspect("e2");
    assert.equal(await inspector().locator(".sw-materials").count(), 0);
    assert.deepEqual(book.errors, []);
  });
});
