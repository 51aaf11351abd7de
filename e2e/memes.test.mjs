// The meme catalogue through the host: an entry created, edited, starred,
// hidden, found in a text and by search, deleted and restored, a backup
// restored and undone, all in the real "memes.db" and all still there after
// a restart; then, in the real page, the 梗词库 switch of the settings turns
// every catalogue command away while the book goes on working.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { commandOk, startWithBook, WAIT } from "./app.mjs";
import { sqlScript } from "./bookfile.mjs";

describe("the meme catalogue", { timeout: 180_000 }, () => {
  let app;
  let host;
  let bookPath;

  const call = (cmd, args = {}) => host.invoke("main", cmd, args);
  const ok = (cmd, args) => commandOk(host, cmd, args);
  const titles = async (filters = {}) => (await ok("meme_search", { filters })).items.map((i) => i.title);
  const catalogue = () => path.join(host.dirs.XDG_CONFIG_HOME, "com.quillstead.desktop", "梗词库");

  before(async () => {
    ({ app, host, bookPath } = await startWithBook({ section: null }));
  });

  after(() => app?.stop());

  it("creates, edits, stars, hides, finds, deletes and restores an entry", async () => {
    const made = await ok("meme_create", { fields: { title: " 打工人 ", aliases: ["社畜"], tags: ["职场"] }, note: "自己记的" });
    assert.equal(made.title, "打工人");
    assert.equal(made.detailState, "ready");

    const edited = await ok("meme_update", {
      id: made.id,
      patch: { edits: { summary: "上班的人自嘲" }, starred: true, expected: made.author },
    });
    assert.equal(edited.summary, "上班的人自嘲");
    assert.equal(edited.author.starred, true);
    // The view the page showed before the edit is out of date now.
    const stale = await call("meme_update", { id: made.id, patch: { note: "x", expected: made.author } });
    assert.deepEqual(stale, { ok: false, error: "词条已被修改，请重新打开再操作" });

    const found = await ok("meme_find_in_text", { text: "今天又是努力的打工人。" });
    assert.deepEqual(
      found.map((i) => [i.title, i.starred, i.edited]),
      [["打工人", true, true]],
    );
    assert.deepEqual(await titles({ query: "社畜" }), ["打工人"]);

    await ok("meme_set_hidden", { id: made.id, hidden: true, expected: false });
    assert.deepEqual(await titles(), []);
    assert.deepEqual(await titles({ scope: "hidden" }), ["打工人"]);
    assert.deepEqual(await ok("meme_find_in_text", { text: "打工人" }), []);
    await ok("meme_set_hidden", { id: made.id, hidden: false, expected: true });

    await ok("meme_delete", { id: made.id, deleted: true, expected: edited.author });
    assert.deepEqual(await titles(), []);
    await ok("meme_delete", { id: made.id, deleted: false, expected: edited.author });
    assert.deepEqual(await titles(), ["打工人"]);

    const stats = await ok("meme_stats", { bookPath, activeDraftId: 1 });
    assert.deepEqual([stats.total, stats.starred, stats.created, stats.tags, stats.level], [1, 1, 1, ["职场"], "moderate"]);
    await ok("meme_set_level", { bookPath, activeDraftId: 1, level: "open" });
    assert.equal((await ok("meme_stats", { bookPath })).level, "open");
  });

  it("restores a backup and undoes the restore", async () => {
    // A backup of the catalogue as it is now, named as the store names them.
    const backups = path.join(catalogue(), "备份");
    mkdirSync(backups, { recursive: true });
    const name = `memes-${String(Date.now() * 1_000_000).padStart(24, "0")}.db`;
    sqlScript(path.join(catalogue(), "memes.db"), `VACUUM INTO '${path.join(backups, name)}'`);
    await ok("meme_create", { fields: { title: "摸鱼" } });
    assert.deepEqual((await titles()).sort(), ["打工人", "摸鱼"].sort());

    const saved = await ok("meme_restore_backup", {});
    assert.equal(typeof saved, "string");
    assert.deepEqual(await titles(), ["打工人"]);
    assert.equal((await ok("meme_stats")).hasBackup, true);

    await ok("meme_restore_backup", { backup: saved });
    assert.deepEqual((await titles()).sort(), ["打工人", "摸鱼"].sort());
  });

  it("keeps everything over a restart of the host", async () => {
    host = await app.restartHost();
    const [entry] = (await ok("meme_search", { filters: { query: "打工人" } })).items;
    assert.equal(entry.title, "打工人");
    assert.equal(entry.starred, true);
    assert.equal(entry.summary, "上班的人自嘲");
    assert.deepEqual((await titles()).sort(), ["打工人", "摸鱼"].sort());
    // The level is the book's, kept in the settings: the reopened book has it.
    await ok("open_book", { path: bookPath });
    assert.equal((await ok("meme_stats", { bookPath })).level, "open");
  });

  it("the settings switch turns the catalogue away and back, the book untouched", async () => {
    const errors = [];
    const page = await app.openPage({ errors, ready: "书籍工作区" });
    const before = await ok("meme_search", { filters: {} });

    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设置" }).click();
    const toggle = page.getByRole("region", { name: "功能模块" }).getByRole("switch", { name: "梗词库" });
    await toggle.waitFor(WAIT);
    assert.equal(await toggle.getAttribute("aria-checked"), "true");
    await toggle.click();
    const deadline = Date.now() + WAIT.timeout;
    while ((await ok("get_prefs")).modules?.memes !== false) {
      assert.ok(Date.now() < deadline, "the switch was not saved");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }

    const refusals = {
      meme_create: { fields: { title: "新" } },
      meme_update: { id: 1, patch: { starred: false } },
      meme_set_hidden: { id: 1, hidden: true },
      meme_delete: { id: 1, deleted: true },
      meme_set_level: { bookPath, level: "off" },
      meme_search: { filters: {} },
      meme_find_in_text: { text: "打工人" },
      meme_stats: {},
      meme_restore_backup: {},
      meme_open_folder: {},
    };
    for (const [cmd, args] of Object.entries(refusals)) {
      assert.deepEqual(await call(cmd, args), { ok: false, error: "梗词库已在设置里关闭" }, cmd);
    }
    // The book works as before.
    const volumes = await ok("list_volumes", { bookPath, activeDraftId: 1 });
    assert.equal(volumes[0].chapters[0].title, "第一章");

    await toggle.click();
    while ((await ok("get_prefs")).modules?.memes === false) {
      assert.ok(Date.now() < deadline + WAIT.timeout, "the switch was not saved");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.deepEqual(await ok("meme_search", { filters: {} }), before);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
