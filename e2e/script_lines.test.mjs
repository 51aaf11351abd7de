// Screenplay line records through the headless host on real book files: an
// episode saved with its records, refused records leaving the row as it was,
// a save of the text alone keeping the headings on their lines, and the
// names acting without a card listed for the draft.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { createBook, startApp } from "./app.mjs";
import { named, readRows } from "./bookfile.mjs";

describe("screenplay line records through the host", { timeout: 120_000 }, () => {
  let app;
  let host;
  const call = (bookPath, draft, cmd, args = {}) => host.invoke("main", cmd, { bookPath, activeDraftId: draft, ...args });
  const ok = async (...a) => {
    const answer = await call(...a);
    assert.equal(answer.ok, true, JSON.stringify(answer).slice(0, 1000));
    return answer.value;
  };
  const save = async (bookPath, draft, chapterId, content, scriptLines) => {
    const { contentHash } = await ok(bookPath, draft, "get_chapter", { chapterId });
    return call(bookPath, draft, "save_chapter", { chapterId, content, expectedHash: contentHash, ...(scriptLines ? { scriptLines } : {}) });
  };

  before(async () => {
    app = await startApp({ browser: false });
    ({ host } = app);
  });
  after(() => app?.stop());

  it("keeps headings on their lines through a save of the text alone, and refuses bad records", async () => {
    const bookPath = path.join(host.dirs.HOME, "剧.dirad");
    await createBook(host, bookPath, "剧", { kind: "script" });
    const [[draft]] = readRows(bookPath, "SELECT id FROM drafts WHERE kind='script'");
    const [[episode]] = readRows(bookPath, `SELECT id FROM live_chapters WHERE draft_id=${draft} ORDER BY sort,id`);
    const stored = () => readRows(bookPath, `SELECT content, script_lines FROM chapters WHERE id=${episode}`)[0];

    const lines = [{ k: "h", sid: "s1", cs: [], hf: 1, tm: "夜", ie: "外" }, "s"];
    assert.equal((await save(bookPath, draft, episode, "城门\n甲：走", lines)).ok, true);
    const first = stored();
    // The save marks the new scene as the author's own.
    const heading = '{"k":"h","sid":"s1","m":1,"hf":1,"tm":"夜","ie":"外","cs":[]}';
    assert.deepEqual(first, ["城门\n甲：走", `[${heading},"s"]`]);

    for (const [bad, words] of [
      [[{ k: "h", sid: "s1", src: [1] }, "s"], "untagged enum ScriptLine"],
      [[{ k: "h", sid: "s1", src: [-1, 2] }, "s"], "untagged enum ScriptLine"],
      ["z", "untagged enum ScriptLine"],
      [[{ k: "h", sid: "s1", cs: [true] }, "s"], "untagged enum CastRef"],
    ]) {
      const refused = await save(bookPath, draft, episode, "城门\n乙：停", Array.isArray(bad) ? bad : [bad, "s"]);
      assert.equal(refused.ok, false, JSON.stringify(bad));
      assert.match(refused.error, /scriptLines/);
      assert.ok(refused.error.includes(words), refused.error);
      assert.deepEqual(stored(), first, "a refused save writes nothing");
    }

    assert.equal((await save(bookPath, draft, episode, "开场白\n城门\n甲：走吧")).ok, true);
    assert.deepEqual(stored(), ["开场白\n城门\n甲：走吧", `["a",${heading},"s"]`]);
  });

  it("lists the names acting without a card, and only for the open screenplay draft", async () => {
    const bookPath = path.join(host.dirs.HOME, "小说.dirad");
    await createBook(host, bookPath, "小说");
    const script = await ok(bookPath, 1, "draft_create", { title: "剧本稿", blank: true, copyDirad: false });

    const refusals = [
      [1, script, "当前打开的作品或稿件已经切换，这次操作已取消"],
      [1, 1, "请选择一份剧本稿"],
      [1, 999, "找不到这份稿，它可能已被删除"],
    ];
    for (const [active, scriptId, text] of refusals) {
      const answer = await call(bookPath, active, "script_characters", { scriptId });
      assert.equal(answer.ok, false);
      assert.equal(answer.error, text);
    }

    await ok(bookPath, 1, "draft_set_current", { draftId: script });
    assert.deepEqual(await ok(bookPath, script, "script_characters", { scriptId: script }), []);
    await ok(bookPath, script, "create_chapter", { draftId: script });
    const [companion] = await named(path.join(host.dirs.HOME, "小说.稿件"), ".dirad");
    const episodes = readRows(companion, `SELECT id FROM live_chapters WHERE draft_id=${script} ORDER BY sort,id`).map(([id]) => id);
    assert.equal(episodes.length, 2);
    const card = await ok(bookPath, script, "create_entity", { kind: "person", name: "林照" });
    const cardId = typeof card === "number" ? card : card.id;
    const saved = [
      await save(bookPath, script, episodes[0], "山门\n陆衡：站住\n林照：让开\nzoe：嗯\n旁白：夜深了", [
        { k: "h", sid: "s1", cs: [cardId, "守门弟子", "", "陆衡 "] },
        "s",
        { k: "s", e: cardId },
        "s",
        "a",
      ]),
      await save(bookPath, script, episodes[1], "城门\n陆衡：走\nAlan：好\n：无人", [{ k: "h", sid: "s1", cs: ["陆衡"] }, "s", "s", "s"]),
    ];
    for (const answer of saved) assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.deepEqual(await ok(bookPath, script, "script_characters", { scriptId: script }), ["Alan", "zoe", "守门弟子", "陆衡", "陆衡 "]);
  });
});
