// Leaving the story weave after the book refused its save for good, in the
// real front end against the real host: another program left the book's weave
// unreadable, so every save of this page is refused. The page keeps the
// author's work, says so with "复制此页草稿", refuses once to leave for
// another page and to close the window, offering "复制此页草稿后放弃"; after
// that copy (read back from the clipboard) the author may leave and close.
import assert from "node:assert/strict";
import { before, describe, it } from "node:test";
import { commandOk, eventually, WAIT } from "./app.mjs";
import { readRows, sql } from "./bookfile.mjs";
import { weaveBook, weaveOf } from "./weave_steps.mjs";

describe("the story weave after a save refused for good", { timeout: 120_000 }, () => {
  const book = weaveBook(
    { file: "残卷.dirad", title: "残卷" },
    {
      // The orb would keep the program running after its main window.
      prepare: async ({ host }) => {
        await commandOk(host, "update_prefs", { patch: { inspiration: { showOrb: false } } });
        await eventually(() => commandOk(host, "orb_status"), (status) => Object.keys(status.bindings).length === 0, "the orb switched off");
      },
    },
  );
  const { errors, stored } = book;
  let weave;
  const frame = () => weave.frame();
  const weaveFrame = () => weave.element();
  const rail = () => weave.rail();
  const notice = () => weave.notice();
  const offer = () => book.page.getByRole("button", { name: "复制此页草稿后放弃" });
  const REFUSAL = "故事脉络没有保存成功。 书中的故事脉络无法读取，现有记录已保留。";

  before(async () => {
    weave = weaveOf(book.page);
    await book.page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(book.page.url()).origin });
  });

  let saved;
  it("keeps the typed story line and offers its copy when the book refuses it", async () => {
    await weave.open();
    await frame().getByRole("button", { name: "＋ 故事线" }).click();
    saved = await eventually(stored, (s) => s.revision === 1, "the story line saved");

    // Another program leaves the weave in the book unreadable.
    sql(book.bookPath, "UPDATE story_weave SET document = ? WHERE id = 1", ['{"version": 1, "tracks": "残"}']);
    await weave.renameLine("新的故事线", "残线");

    await notice().getByText(REFUSAL).waitFor(WAIT);
    await notice().getByRole("button", { name: "复制此页草稿" }).waitFor(WAIT);
    await notice().getByRole("button", { name: "重试保存" }).waitFor(WAIT);
    assert.ok(await weave.lineShown("残线").isVisible());
    // The book is refused, not written: its revision and row stay.
    assert.deepEqual(readRows(book.bookPath, "SELECT revision, document FROM story_weave WHERE id = 1"), [[saved.revision, '{"version": 1, "tracks": "残"}']]);
  });

  it("refuses once to leave for another page and to close the window, offering the copy", async () => {
    await rail().getByRole("button", { name: "首页", exact: true }).click();
    await offer().waitFor(WAIT);
    assert.ok(await weaveFrame().isVisible());

    const response = await book.host.post("/ipc/test/close", { window: "main" });
    assert.equal(response.status, 200);
    await response.body?.cancel();
    await offer().waitFor(WAIT);
    assert.ok(await weaveFrame().isVisible());
    // The window stays, and so does the program.
    await (await fetch(book.host.origin + "/")).body?.cancel();
  });

  it("copies this page's draft, then lets the author leave and close", async () => {
    await offer().click();
    await book.page.getByText("已复制当前草稿。").waitFor(WAIT);
    const copied = JSON.parse(await book.page.evaluate(() => navigator.clipboard.readText()));
    assert.deepEqual(
      copied.tracks.map((t) => t.title),
      [...saved.document.tracks.slice(0, -1).map((t) => t.title), "残线"],
    );

    await rail().getByRole("button", { name: "首页", exact: true }).click();
    await book.page.getByRole("button", { name: "接着写" }).waitFor(WAIT);
    assert.equal(await weaveFrame().isVisible(), false);

    const response = await book.host.post("/ipc/test/close", { window: "main" });
    await response.body?.cancel();
    await eventually(async () => book.host.alive(), (alive) => !alive, "the program ended after the window closed");
    assert.equal((await book.host.stop()).code, 0);
    assert.deepEqual(errors, []);
  });
});
