import { describe, expect, it } from "vitest";
import { TEXT } from "./texts";
import { call, deferred, makeRig, reply, tick, tool, writeTool } from "./testRig";
import type { TurnAnswer } from "../../bridge/wireVidozod";

describe("the write allowance of one message", () => {
  it("asks for a batch of 6 writes and takes one backup before the first confirmed write", async () => {
    const log: string[] = [];
    const rig = makeRig({ tools: [writeTool("foreshadow_set_due", log, { batchKey: "clueIds" })] });
    await rig.ready();
    rig.script.push(
      reply("", [call("foreshadow_set_due", { clueIds: [1, 2, 3, 4, 5, 6] })]),
      reply("", [call("foreshadow_set_due", { clueIds: [7, 8, 9, 10, 11, 12] })]),
      reply("", [call("foreshadow_set_due", { clueIds: [13] })]),
      reply("都改好了"),
    );
    const asked = rig.question();
    const sending = rig.agent.send("把这些伏笔都设到第十章回收", "deepseek");
    await asked;
    expect(rig.agent.getSnapshot().phase).toBe("confirm");
    expect(rig.agent.getSnapshot().decision).toEqual({ title: '写入 {"clueIds":[1,2,3,4,5,6]}', details: ["改动一行"], accept: TEXT.confirmAccept });
    expect(log).toEqual([]);
    expect(rig.log.backups).toBe(0);
    const second = rig.question().then(() => rig.agent.decide(true));
    rig.agent.decide(true);
    await second;
    await sending;
    // Two confirmed batches, one backup; a confirmed write leaves the allowance untouched.
    expect(log).toHaveLength(3);
    expect(rig.log.backups).toBe(1);
    expect(rig.texts().at(-1)).toBe("都改好了");
    expect(rig.agent.getSnapshot().undoCount).toBe(3);
  });

  it("runs five single writes without asking and asks at the sixth", async () => {
    const log: string[] = [];
    const rig = makeRig({ tools: [writeTool("inspiration_add", log)] });
    await rig.ready();
    for (let i = 1; i <= 6; i++) rig.script.push(reply("", [call("inspiration_add", { n: i })]));
    rig.script.push(reply("好了"));
    const asked = rig.question();
    const sending = rig.agent.send("加六条灵感", "deepseek");
    await asked;
    expect(log).toHaveLength(5);
    expect(rig.log.backups).toBe(0);
    rig.agent.decide(false);
    await sending;
    expect(log).toHaveLength(5);
    expect(rig.actions().at(-1)).toMatchObject({ text: TEXT.cancelled + '写入 {"n":6}', outcome: "cancelled", reversible: false });
    // A declined confirmation ends the message.
    expect(rig.log.turns).toHaveLength(6);
    expect(rig.agent.getSnapshot()).toMatchObject({ phase: "idle", decision: null });
  });

  it("always asks for a confirm tool, without a backup", async () => {
    const ran: string[] = [];
    const insert = tool({ name: "inspiration_insert", risk: "confirm", run: async () => (ran.push("insert"), { summary: "已插入" }) });
    const rig = makeRig({ tools: [insert] });
    await rig.ready();
    rig.script.push(reply("", [call("inspiration_insert", {})]), reply("插好了"));
    const asked = rig.question().then(() => rig.agent.decide(true));
    await rig.agent.send("插进正文", "deepseek");
    await asked;
    expect(ran).toEqual(["insert"]);
    expect(rig.log.backups).toBe(0);
    expect(rig.log.flushes).toBeGreaterThanOrEqual(2);
  });
  it("asks for a write that always asks even within the allowance, and counts it as confirmed", async () => {
    const log: string[] = [];
    const remove = writeTool("inspiration_delete", log, { alwaysAsk: true });
    const rig = makeRig({ tools: [remove] });
    await rig.ready();
    rig.script.push(reply("", [call("inspiration_delete", {})]), reply("删好了"));
    const asked = rig.question().then(() => rig.agent.decide(true));
    await rig.agent.send("删掉这条灵感", "deepseek");
    await asked;
    expect(log).toHaveLength(1);
    // One write is within the allowance: no backup is taken for it.
    expect(rig.log.backups).toBe(0);
  });

  it("ends the message when a write that always asks is declined", async () => {
    const log: string[] = [];
    const rig = makeRig({ tools: [writeTool("inspiration_delete", log, { alwaysAsk: true })] });
    await rig.ready();
    rig.script.push(reply("", [call("inspiration_delete", {})]), reply("不会到这里"));
    const asked = rig.question().then(() => rig.agent.decide(false));
    await rig.agent.send("删掉这条灵感", "deepseek");
    await asked;
    expect(log).toEqual([]);
    expect(rig.agent.getSnapshot().entries.find((e) => e.kind === "action")).toMatchObject({ outcome: "cancelled" });
  });
});

describe("draft switches during a message", () => {
  it("stops the message when the author switches the draft by hand, and expires earlier undos", async () => {
    const log: string[] = [];
    const rig = makeRig({ tools: [writeTool("chapter_create", log)] });
    await rig.ready();
    const gate = deferred<TurnAnswer>();
    rig.script.push(reply("", [call("chapter_create", {})]), () => gate.promise);
    const sending = rig.agent.send("新建一章", "deepseek");
    await tick();
    expect(rig.agent.getSnapshot().undoCount).toBe(1);
    rig.setState({ draftId: 2, draftRevision: rig.state().draftRevision + 1 });
    gate.resolve(reply("", [call("chapter_create", {})]));
    await sending;
    expect(log).toHaveLength(1);
    expect(rig.actions()[0]).toMatchObject({ outcome: "expired", reversible: false });
    expect(rig.agent.getSnapshot().undoCount).toBe(0);
    expect(rig.texts().at(-1)).toBe(TEXT.stoppedNotice);
    expect(rig.log.cancel).toEqual([7]);
  });

  it("goes on after a tool's own switch, clears the selection, and asks for every later write", async () => {
    const log: string[] = [];
    const selections: string[] = [];
    const switcher = tool({
      name: "draft_switch",
      risk: "nav",
      run: async (args, context) => {
        selections.push(context.selection);
        const switched = await context.switchDraft(args.draftId as number);
        return { summary: switched ? "已切换" : "没切换" };
      },
    });
    const peek = tool({ name: "selection_peek", risk: "read", run: async (_a, context) => (selections.push(context.selection), { summary: "看过选区" }) });
    const rig = makeRig({ tools: [switcher, peek, writeTool("chapter_rename", log)] });
    await rig.ready();
    rig.script.push(
      reply("", [call("chapter_rename", { t: "旧稿" })]),
      reply("", [call("draft_switch", { draftId: 2 }), call("selection_peek", {})]),
      reply("", [call("chapter_rename", { t: "新稿" })]),
      reply("改好了"),
    );
    const asked = rig.question();
    const sending = rig.agent.send("切到第二稿改章名", "deepseek", "选中的一句");
    await asked;
    expect(rig.agent.getSnapshot().undoCount).toBe(0);
    expect(rig.actions()[0]).toMatchObject({ outcome: "expired" });
    rig.agent.decide(true);
    await sending;
    expect(selections).toEqual(["选中的一句", ""]);
    expect(log).toEqual(['chapter_rename {"t":"旧稿"}', 'chapter_rename {"t":"新稿"}']);
    // The confirmed write came from the switch, not the allowance: no backup.
    expect(rig.log.backups).toBe(0);
    expect(rig.texts().at(-1)).toBe("改好了");
    expect(rig.agent.getSnapshot().undoCount).toBe(1);
  });
});

describe("stopping and the budget", () => {
  it("asks the back end to cancel a call in flight and shows only the stop notice afterwards", async () => {
    const rig = makeRig();
    await rig.ready();
    const { gate, sending } = await rig.sendHeld("写一段");
    rig.agent.stop();
    expect(rig.log.cancel).toEqual([7]);
    await tick();
    expect(rig.agent.getSnapshot().balance?.spentYuan).toBe(0.2);
    gate.resolve(reply("这句不该出现"));
    await sending;
    expect(rig.texts()).toEqual(["写一段", TEXT.stoppedNotice]);
    expect(rig.agent.getSnapshot().phase).toBe("idle");
  });

  it("ends the message when the author declines more budget", async () => {
    const rig = makeRig();
    await rig.ready();
    rig.script.push({ ...reply(""), reply: null, budgetExceeded: true });
    const asked = rig.question();
    const sending = rig.agent.send("继续", "deepseek");
    await asked;
    expect(rig.agent.getSnapshot()).toMatchObject({ phase: "budget", decision: { title: TEXT.budgetTitle, accept: TEXT.budgetAccept } });
    rig.agent.decide(false);
    await sending;
    expect(rig.log.extend).toBe(0);
    expect(rig.log.turns).toHaveLength(1);
    expect(rig.texts()).toEqual(["继续"]);
    expect(rig.agent.getSnapshot().balance?.id).toBe(7);
  });

  it("raises the budget when accepted and sends the same messages again", async () => {
    const rig = makeRig();
    await rig.ready();
    rig.script.push({ ...reply(""), reply: null, budgetExceeded: true }, reply("接着说"));
    const asked = rig.question().then(() => rig.agent.decide(true));
    await rig.agent.send("继续", "deepseek");
    await asked;
    expect(rig.log.extend).toBe(1);
    expect(rig.log.turns[1]).toEqual(rig.log.turns[0]);
    expect(rig.texts().at(-1)).toBe("接着说");
  });

  it("stops the message when the AI switch goes off or another book is opened", async () => {
    for (const patch of [{ prefs: { aiEnabled: false } }, { bookRevision: 4 }, { bookChanging: true }, { prefs: { aiProvider: "openai" } }]) {
      const rig = makeRig();
      await rig.ready();
      const { gate, sending } = await rig.sendHeld("写一段");
      rig.setState(patch);
      gate.resolve(reply("不该出现"));
      await sending;
      expect(rig.texts(), JSON.stringify(patch)).not.toContain("不该出现");
      expect(rig.log.cancel, JSON.stringify(patch)).toEqual([7]);
    }
  });
});
