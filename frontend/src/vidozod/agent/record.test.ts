import { describe, expect, it } from "vitest";
import { historyToSave } from "./history";
import { TEXT } from "./texts";
import { call, makeRig, reply, writeTool } from "./testRig";

const saved = [
  { id: 1, turn: 1, kind: "user", text: "改一下章名" },
  { id: 2, turn: 1, kind: "action", text: "已改名", risk: "write", outcome: "done", reversible: true },
  { id: 3, turn: 1, kind: "action", text: "读了目录", risk: "read", outcome: "done", reversible: false },
  { id: 9, turn: 4, kind: "notice", text: "已开启新对话" },
  { id: 10, turn: 5, kind: "action", text: "坏的", risk: "write", outcome: "maybe", reversible: false },
  { id: 11.5, turn: 5, kind: "user", text: "坏的编号" },
  { id: 12, turn: 5, kind: "robot", text: "坏的种类" },
  "不是记录",
];

describe("reading the saved record", () => {
  it("keeps the valid entries, shows reversible actions as expired and counts on from the largest id and turn", async () => {
    const rig = makeRig({ history: saved });
    await rig.ready();
    expect(rig.entries()).toEqual([
      saved[0],
      { id: 2, turn: 1, kind: "action", text: "已改名", risk: "write", outcome: "expired", reversible: false },
      saved[2],
      saved[3],
    ]);
    expect(rig.agent.getSnapshot()).toMatchObject({ phase: "idle", undoCount: 0, historyError: null });
    rig.script.push(reply("好"));
    await rig.agent.send("你好", "deepseek");
    expect(
      rig
        .entries()
        .slice(-2)
        .map((e) => [e.id, e.turn]),
    ).toEqual([
      [10, 5],
      [11, 5],
    ]);
    // Nothing could be undone after the reload.
    await rig.agent.undo();
    expect(rig.texts().at(-1)).toBe(TEXT.nothingToUndo);
  });

  it("reads once, and ignores an answer that comes after the book changed", async () => {
    const rig = makeRig({ history: saved });
    rig.agent.attach();
    const reading = rig.agent.loadHistory();
    const again = rig.agent.loadHistory();
    rig.setState({ bookRevision: 4 });
    await Promise.all([reading, again]);
    expect(rig.log.reads).toBe(1);
    expect(rig.agent.getSnapshot().phase).toBe("loading");
    expect(rig.entries()).toEqual([]);
  });

  it("never writes over a record it could not read, until the author clears it", async () => {
    const rig = makeRig({ history: new Error("vu的本机记录读不出来") });
    await rig.ready();
    expect(rig.agent.getSnapshot()).toMatchObject({ phase: "idle", historyError: TEXT.readFailed + "vu的本机记录读不出来" });
    rig.script.push(reply("照常回答"));
    await rig.agent.send("还能用吗", "deepseek");
    expect(rig.texts()).toEqual(["还能用吗", "照常回答"]);
    expect(rig.log.saves).toEqual([]);

    await rig.agent.clear();
    expect(rig.log.saves).toEqual([[]]);
    expect(rig.agent.getSnapshot()).toMatchObject({ entries: [], historyError: null, phase: "idle" });
    rig.script.push(reply("记下了"));
    await rig.agent.send("现在呢", "deepseek");
    expect(rig.log.saves.at(-1)).toEqual(rig.entries());
  });

  it("treats a record that is not a list as unreadable", async () => {
    const rig = makeRig({ history: { 1: "x" } as unknown as unknown[] });
    await rig.ready();
    expect(rig.agent.getSnapshot().historyError).toMatch(/^读取记录失败：/);
    rig.agent.newSession();
    expect(rig.log.saves).toEqual([]);
  });
});

describe("saving the record", () => {
  it("shows a save the back end refuses as too large and goes on with the conversation", async () => {
    const big = "长".repeat(3500); // 10,500 bytes of JSON each
    const history = Array.from({ length: 60 }, (_, i) => ({ id: i + 1, turn: 1, kind: "assistant", text: big }));
    const rig = makeRig({ history });
    await rig.ready();
    rig.script.push(reply("继续聊"));
    await rig.agent.send("你好", "deepseek");
    expect(rig.agent.getSnapshot().historyError).toBe(TEXT.saveFailed + "vu的本机记录太长");
    expect(rig.texts().slice(-2)).toEqual(["你好", "继续聊"]);
    expect(rig.agent.getSnapshot().phase).toBe("idle");
    expect(rig.log.saves).toEqual([]);
  });

  it("saves only the last 160 entries, without previews and details, in order", async () => {
    const history = Array.from({ length: 170 }, (_, i) => ({ id: i + 1, turn: 1, kind: "notice", text: `第 ${i + 1} 条` }));
    const log: string[] = [];
    const rig = makeRig({ history, tools: [writeTool("chapter_create", log)] });
    await rig.ready();
    rig.script.push(reply("", [call("chapter_create", {})]), reply("建好了"));
    await rig.agent.send("新建一章", "deepseek");
    const last = rig.log.saves.at(-1)!;
    expect(last).toHaveLength(160);
    expect(last.at(-1)).toMatchObject({ text: "建好了" });
    const action = last.find((e) => (e as { kind: string }).kind === "action");
    expect(action).toEqual({ id: 172, turn: 2, kind: "action", risk: "write", text: "已写入 chapter_create", outcome: "done", reversible: true });
    expect(rig.actions()[0].details).toEqual(["改动一行"]);
  });

  it("waits for queued saves before clearing, and reports a failed clear", async () => {
    const rig = makeRig();
    await rig.ready();
    rig.script.push(reply("好"));
    await rig.agent.send("你好", "deepseek");
    rig.history.saveFailure = new Error("磁盘已满");
    await rig.agent.clear();
    expect(rig.agent.getSnapshot()).toMatchObject({ historyError: TEXT.clearFailed + "磁盘已满", phase: "idle" });
    expect(rig.texts()).toEqual(["你好", "好"]);
  });
});

describe("undo", () => {
  async function threeWrites() {
    const log: string[] = [];
    const rig = makeRig({ tools: [writeTool("entity_create", log)] });
    await rig.ready();
    rig.script.push(reply("", [call("entity_create", { n: 1 }), call("entity_create", { n: 2 }), call("entity_create", { n: 3 })]), reply("建好了"));
    await rig.agent.send("建三张卡", "deepseek");
    const ids = rig.actions().map((a) => a.id);
    return { rig, log, ids };
  }

  it("undoes one entry by id, the last one, or all newest first", async () => {
    const { rig, log, ids } = await threeWrites();
    expect(rig.agent.getSnapshot().undoCount).toBe(3);
    await rig.agent.undo(ids[0]);
    await rig.agent.undo();
    expect(log.slice(3)).toEqual(['undo entity_create {"n":1}', 'undo entity_create {"n":3}']);
    expect(rig.actions().map((a) => a.outcome)).toEqual(["undone", "done", "undone"]);
    await rig.agent.undo(undefined, true);
    expect(log.slice(5)).toEqual(['undo entity_create {"n":2}']);
    expect(rig.agent.getSnapshot().undoCount).toBe(0);
    expect(rig.actions().every((a) => a.outcome === "undone" && a.reversible === false)).toBe(true);
    expect(rig.log.saves.at(-1)).toEqual(historyToSave(rig.entries()));
    await rig.agent.undo();
    expect(rig.texts().at(-1)).toBe(TEXT.nothingToUndo);
  });

  it("stops at the first failure and keeps what was undone", async () => {
    const { rig, log } = await threeWrites();
    const failing = rig.agent.undos[1];
    failing.run = async () => Promise.reject(new Error("卡片已被改过"));
    await rig.agent.undo(undefined, true);
    expect(log.slice(3)).toEqual(['undo entity_create {"n":3}']);
    expect(rig.texts().at(-1)).toBe(TEXT.undoFailed + "卡片已被改过");
    expect(rig.actions().map((a) => a.outcome)).toEqual(["done", "done", "undone"]);
    expect(rig.agent.getSnapshot()).toMatchObject({ undoCount: 2, phase: "idle" });
  });

  it("expires the undo records when the draft changes between messages", async () => {
    const { rig, log } = await threeWrites();
    rig.setState({ draftRevision: 99, draftId: 1 });
    expect(rig.agent.getSnapshot().undoCount).toBe(0);
    expect(rig.actions().map((a) => a.outcome)).toEqual(["expired", "expired", "expired"]);
    expect(log).toHaveLength(3);
  });
});

describe("preference changes", () => {
  it("forgets the meme ids and the past when memes are switched off or high memes blocked", async () => {
    for (const prefs of [
      { aiProvider: "deepseek", modules: { memes: false } },
      { aiProvider: "deepseek", memeBlockHigh: true },
    ]) {
      const rig = makeRig();
      await rig.ready();
      rig.script.push(reply("好"));
      await rig.agent.send("你好", "deepseek");
      rig.agent.remember("meme", [3]);
      rig.agent.remember("entity", [5]);
      rig.setState({ prefs });
      expect(rig.agent.past).toEqual([]);
      expect(rig.agent.known.has("meme")).toBe(false);
      expect(rig.agent.known.get("entity")).toEqual(new Set([5]));
    }
  });
});
