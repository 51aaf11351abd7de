// The catalogue sync and the detail download through the host, against the
// fake wiki: the test host's wiki flags, the polled status, one download of a
// detail, and a wiki that changed an entry.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { commandOk, startApp } from "./app.mjs";

const entry = (i, updated = "2024-05-01T12:00:00Z") => ({
  slug: `s${i}`,
  title: `梗${i}`,
  summary: `释义${i}`,
  updated_at: updated,
});

describe("the meme wiki sync through the host", { timeout: 120_000 }, () => {
  let app;
  let server;
  let host;

  const ok = (cmd, args) => commandOk(host, cmd, args);
  const idle = async () => {
    for (let i = 0; i < 600; i++) {
      const status = await ok("meme_sync_status");
      if (status.phase === "idle") return status;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error("the sync did not end");
  };

  before(async () => {
    app = await startApp({ browser: false, server: { wiki: true } });
    ({ host, server } = app);
  });

  after(() => app?.stop());

  it("downloads the catalogue, a detail once, and sees the wiki's change", async () => {
    const entries = Array.from({ length: 40 }, (_, i) => entry(i));
    await server.setWiki({ entries, details: { s1: "<p>一段</p><h2>用法</h2><p>这样用</p>" } });
    const started = await ok("meme_sync_start", { mode: "auto" });
    assert.deepEqual(started, { phase: "list", done: 0, added: 0, changed: 0, gone: 0, message: null, failed: false });
    const done = await idle();
    assert.equal(done.message, "目录已更新 · 新增 40 条，改动 0 条，下架 0 条");
    assert.equal(done.failed, false);

    const found = await ok("meme_search", { filters: { query: "梗1" } });
    const id = found.items.find((item) => item.title === "梗1").id;
    assert.equal((await ok("meme_get", { id })).entry.detailState, "none");
    for (let i = 0; i < 2; i++) {
      const read = await ok("meme_get", { id, load: true });
      assert.equal(read.entry.detailState, "ready");
      assert.equal(read.entry.usage, "这样用");
    }
    const details = (await server.requests()).filter((r) => r.target === "/api/v1/public/memes/s1");
    assert.equal(details.length, 1);

    await server.changeWiki({ entries: [{ ...entry(1, "2024-07-01T00:00:00Z"), title: "梗一" }] });
    const again = await ok("meme_sync_start", { mode: "auto" });
    assert.equal(again.phase, "list");
    const changed = await idle();
    assert.equal(changed.message, "目录已更新 · 新增 0 条，改动 1 条，下架 0 条");
    assert.equal((await ok("meme_get", { id })).entry.title, "梗一");

    assert.equal((await ok("meme_sync_start", { mode: "auto" })).phase, "list");
    assert.equal((await idle()).message, "目录已是最新");
  });

  it("shows a wiki failure in the status and keeps the catalogue", async () => {
    await server.script({ route: "wikiList", headers: { "Content-Type": "text/html" }, body: "<html>" });
    await ok("meme_sync_start", { mode: "fullCheck" });
    const failed = await idle();
    assert.equal(failed.message, "梗维基返回了非数据页面，请稍后再试");
    assert.equal(failed.failed, true);
    assert.equal((await ok("meme_search", { filters: {} })).total, 40);
  });
});
