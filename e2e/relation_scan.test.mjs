// The relation scan end to end through the test host and the fake model
// server, command by command (the relations page is not there yet): an
// estimate with its ticket, a start with a permit, the batch followed by its
// event and its status and cancelled with nothing stored; a second batch that
// writes its findings into the cards and is undone, a relation the author
// changed since kept and counted as skipped; and every request the server
// got read back and compared byte for byte with the request it should be.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { setTimeout as delay } from "node:timers/promises";
import { eventually, invokeOk, readEvents } from "./app.mjs";
import { readRows, sql } from "./bookfile.mjs";
import { MENTOR, PEERS, reply, startWithScanBook, USAGE } from "./relation_scan_book.mjs";

const CHAPTERS = [
  { title: "第一章 山门", content: "林照是苏白的师父。那年冬天，苏白拜入青云宗。" },
  { title: "第二章 渡口", content: "周渡是苏白的同门师兄。两人在渡口分别。" },
];
const KEY = "sk-e2e-relations-3b7e";
const MODEL = "deepseek-flash";
const RETRY =
  '\n重答一次。只输出一个完整的 JSON 对象，observations 最多 8 条。优先保留已经能确定的身份、既有相处、真正转折和明确揭晓，再考虑有必要的暂定关系或接触。逐字复制 text 中最短可核对的原句及必要的指代依据，略去零碎动作和重复确认。可选字段没有内容就省略。原文确无可记录的依据时，返回 {"observations":[]}。';

describe("the relation scan through the host", { timeout: 240_000 }, () => {
  let server, app, host, bookPath, chapters;
  const events = [];
  const controller = new AbortController();

  before(async () => {
    ({ server, app, host, bookPath, chapters } = await startWithScanBook({ chapters: CHAPTERS, key: KEY }));
    const listened = await host.invoke("main", "plugin:event|listen", { event: "relations-scan-progress" });
    assert.equal(listened.ok, true, JSON.stringify(listened));
    const response = await fetch(`${host.origin}/ipc/events?window=main&token=${host.token}`, { signal: controller.signal });
    (async () => {
      for await (const message of readEvents(response)) if (message.event === "relations-scan-progress") events.push(JSON.parse(message.data));
    })().catch(() => {});
    await delay(300); // the stream is registered a moment after it opens
  });

  after(async () => {
    controller.abort();
    await app?.stop();
  });

  const status = () => invokeOk(host, bookPath, "relations_scan_status");
  const permit = async () => (await invokeOk(host, bookPath, "ai_check_key", { issuePermit: true })).permit;
  const call = (cmd, args = {}) => host.invoke("main", cmd, { bookPath, activeDraftId: 1, ...args });
  const chats = async () => (await server.requests()).filter((r) => r.target === "/chat/completions");
  const eventsSince = async (from) => {
    await eventually(
      async () => events.length,
      (n) => n > from,
      "no relations-scan-progress event arrived",
    );
    return events.slice(from);
  };
  const ended = () => eventually(status, (s) => s.state !== "running", "the scan did not end");

  it("answers the idle status of a fresh book and refuses what it cannot do", async () => {
    assert.deepEqual(await status(), {
      state: "idle",
      done: 0,
      total: 0,
      costFen: 0,
      error: null,
      autoWritten: 0,
      conflicts: 0,
      undoAvailable: false,
    });
    const refusals = [
      ["relations_scan_estimate", { chapterIds: [] }, "请至少选择一章"],
      ["relations_scan_start", { ticket: "999", permit: 1 }, "这次角色关系整理的估算已失效，需要重新估算并确认。"],
      ["relations_scan_undo", { batchId: "1" }, "这次整理的自动写入已无法撤销。"],
    ];
    for (const [cmd, args, text] of refusals) assert.deepEqual(await call(cmd, args), { ok: false, error: text }, cmd);
  });

  it("starts an estimated scan, follows it and cancels it with nothing stored", async () => {
    const preview = await invokeOk(host, bookPath, "relations_scan_estimate", { previewOnly: true });
    assert.equal(preview.ticket, "");
    const estimate = await invokeOk(host, bookPath, "relations_scan_estimate");
    assert.deepEqual(
      { ...estimate, minFen: typeof estimate.minFen, maxFen: typeof estimate.maxFen },
      {
        ticket: estimate.ticket,
        provider: "DeepSeek",
        chapters: 2,
        targetChapters: chapters.map((c) => ({ id: c.id, title: c.title })),
        contextChapters: [],
        newChapters: 2,
        changedChapters: 0,
        ruleUpdateChapters: 0,
        contextUpdateChapters: 0,
        characters: [...CHAPTERS[0].content].length + [...CHAPTERS[1].content].length,
        minFen: "number",
        maxFen: "number",
        requiresNetwork: true,
      },
    );
    assert.ok(estimate.minFen > 0 && estimate.maxFen > estimate.minFen);
    // Without a permit the start is refused and the ticket stays usable.
    assert.deepEqual(await call("relations_scan_start", { ticket: estimate.ticket }), { ok: false, error: "请重新打开 AI 整理并验证 API Key" });

    await server.script([reply([MENTOR], 8000)]);
    const seen = events.length;
    await invokeOk(host, bookPath, "relations_scan_start", { ticket: estimate.ticket, permit: await permit() });
    assert.deepEqual((await eventsSince(seen))[0], { bookPath });
    const running = await status();
    assert.deepEqual(
      {
        state: running.state,
        done: running.done,
        total: running.total,
        batchId: running.batchId,
        conflicts: running.conflicts,
        undoAvailable: running.undoAvailable,
      },
      { state: "running", done: 0, total: 2, batchId: estimate.ticket, conflicts: 0, undoAvailable: false },
    );
    assert.deepEqual(
      running.remainingChapters,
      chapters.map((c) => ({ id: c.id, title: c.title })),
    );
    // A second estimate or an undo waits for the running scan.
    assert.deepEqual(await call("relations_scan_estimate"), { ok: false, error: "人物关系正在整理中" });
    assert.deepEqual(await call("relations_scan_undo", { batchId: estimate.ticket }), { ok: false, error: "人物关系正在整理中" });

    const beforeCancel = events.length;
    assert.equal(await invokeOk(host, bookPath, "relations_scan_cancel"), null);
    await eventsSince(beforeCancel);
    const cancelled = await status();
    assert.equal(cancelled.state, "cancelled");
    assert.equal(cancelled.done, 0);
    await delay(8500); // the held reply arrives and is dropped
    assert.equal((await status()).state, "cancelled");
    assert.deepEqual(readRows(bookPath, "SELECT count(*) FROM relation_scan_chapters"), [[0]]);
    assert.deepEqual(readRows(bookPath, "SELECT count(*) FROM relation_observations"), [[0]]);
    // The ticket went with the batch.
    assert.deepEqual(await call("relations_scan_start", { ticket: estimate.ticket, permit: await permit() }), {
      ok: false,
      error: "这次角色关系整理的估算已失效，需要重新估算并确认。",
    });
  });

  it("writes a batch into the cards and undoes it, keeping what the author changed", async () => {
    await server.reset();
    const estimate = await invokeOk(host, bookPath, "relations_scan_estimate");
    // The first chapter's first reply is unusable: it is asked again with the retry text.
    await server.script([{ route: "chat", chat: { content: "好的，我来整理。", usage: USAGE } }, reply([MENTOR]), reply([PEERS])]);
    await invokeOk(host, bookPath, "relations_scan_start", { ticket: estimate.ticket, permit: await permit() });
    await ended();
    const done = await status();
    assert.deepEqual(
      {
        state: done.state,
        done: done.done,
        total: done.total,
        error: done.error,
        batchId: done.batchId,
        autoWritten: done.autoWritten,
        undoAvailable: done.undoAvailable,
      },
      { state: "completed", done: 2, total: 2, error: null, batchId: estimate.ticket, autoWritten: 2, undoAvailable: true },
    );
    assert.ok(done.costFen > 0);
    assert.deepEqual(
      readRows(bookPath, "SELECT chapter_id, source_hash LIKE 'v8:%' FROM relation_scan_chapters ORDER BY chapter_id"),
      chapters.map((c) => [c.id, 1]),
    );
    const written = () => readRows(bookPath, "SELECT label FROM entity_links WHERE field = '关系' ORDER BY id").map((r) => r[0]);
    assert.equal(written().length, 4, JSON.stringify(written()));

    // The author re-labels the second relation; the undo keeps it.
    sql(bookPath, "UPDATE entity_links SET label = '旧友' WHERE label = '师兄'");
    const seen = events.length;
    assert.deepEqual(await invokeOk(host, bookPath, "relations_scan_undo", { batchId: estimate.ticket }), { restored: 1, skipped: 1 });
    await eventsSince(seen);
    assert.ok(written().includes("旧友"));
    assert.ok(!written().includes("师父"));
    const after = await status();
    assert.deepEqual(
      { undoAvailable: after.undoAvailable, autoWritten: after.autoWritten, batchId: after.batchId },
      { undoAvailable: false, autoWritten: 2, batchId: estimate.ticket },
    );
    assert.deepEqual(await call("relations_scan_undo", { batchId: estimate.ticket }), { ok: false, error: "这次整理的自动写入已无法撤销。" });

    // What the server got, byte for byte: the system text, then the same
    // request with the retry text, then the second chapter with what the
    // first established and the end of the first as its background.
    const sent = await chats();
    assert.equal(sent.length, 3);
    const system = JSON.parse(sent[0].body).messages[0].content;
    assert.equal(system.split("\n").length, 25);
    assert.equal(Buffer.byteLength(RETRY), 421);
    const people = (...names) => names.map((name) => ({ name, references: [name] }));
    const first = JSON.stringify({ chapter: CHAPTERS[0].title, knownPeople: people("林照", "苏白"), knownRelations: [], text: CHAPTERS[0].content });
    // Only relations between the chapter's people reach it: 林照 is not in it.
    const second = JSON.stringify({
      chapter: CHAPTERS[1].title,
      knownPeople: people("苏白", "周渡"),
      knownRelations: [],
      priorText: { chapter: CHAPTERS[0].title, sameChapter: false, text: CHAPTERS[0].content },
      text: CHAPTERS[1].content,
    });
    const body = (systemText, userText) =>
      JSON.stringify({
        max_tokens: 4096,
        messages: [
          { content: systemText, role: "system" },
          { content: userText, role: "user" },
        ],
        model: MODEL,
        response_format: { type: "json_object" },
        temperature: 0,
        thinking: { type: "disabled" },
      });
    assert.equal(sent[0].body, body(system, first));
    assert.equal(sent[1].body, body(system + RETRY, first));
    assert.equal(sent[2].body, body(system, second));
  });
});
