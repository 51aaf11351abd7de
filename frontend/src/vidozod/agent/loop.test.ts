import { describe, expect, it } from "vitest";
import { defineTool } from "../tools/model";
import { objectSchema, textSchema } from "../tools/schema";
import { REFUSED_ARGUMENTS, SYSTEM_PROMPT, TEXT } from "./texts";
import { call, deferred, makeRig, reply, tool, writeTool } from "./testRig";

const readTool = (log: string[] = []) =>
  tool({
    name: "chapter_list",
    risk: "read",
    run: async (args) => {
      log.push(JSON.stringify(args));
      return { summary: "列出 2 章", data: { items: [{ id: 4, title: "雪夜" }] } };
    },
  });

describe("one author message", () => {
  it("sends the prompt, the location and the offered tools, runs the calls and feeds their results back", async () => {
    const ran: string[] = [];
    const rig = makeRig({ tools: [readTool(ran)], location: { book: "雪夜", space: "write", chapter: { id: 4, title: "第一章" } } });
    await rig.ready();
    const first = call("chapter_list", { offset: 0 });
    rig.script.push(reply("我先看看目录。", [first]), reply("共有两章。"));
    await rig.agent.send("这本书有几章？", "deepseek");

    expect(ran).toEqual(['{"offset":0}']);
    expect(rig.log.open).toEqual([{ provider: "deepseek", reset: false }]);
    const [step1, step2] = rig.log.turns;
    expect(step1.messages[0]).toEqual({ role: "system", content: SYSTEM_PROMPT });
    expect(SYSTEM_PROMPT.split("\n")).toHaveLength(7);
    expect(step1.messages[1].content).toBe('当前位置资料：{"book":"雪夜","space":"write","chapter":{"id":4,"title":"第一章"}}');
    expect(step1.messages[2]).toEqual({ role: "user", content: "这本书有几章？" });
    expect(step1.tools).toEqual([{ name: "chapter_list", description: "chapter_list 的说明", inputSchema: { type: "object", properties: {}, required: [] } }]);
    expect(step2.messages.slice(3)).toEqual([
      { role: "assistant", content: "我先看看目录。", tool_calls: [first] },
      { role: "tool", tool_call_id: first.id, content: '{"资料":{"items":[{"id":4,"title":"雪夜"}]},"摘要":"列出 2 章"}' },
    ]);
    expect(rig.entries().map((e) => [e.kind, e.text])).toEqual([
      ["user", "这本书有几章？"],
      ["assistant", "我先看看目录。"],
      ["action", "列出 2 章"],
      ["assistant", "共有两章。"],
    ]);
    expect(rig.actions()[0]).toMatchObject({ risk: "read", outcome: "done", reversible: false, preview: expect.stringContaining("资料") });
    expect(rig.agent.getSnapshot().phase).toBe("idle");
    // The finished message is context for the next one; the location's chapter was remembered.
    expect(rig.agent.past).toHaveLength(1);
    expect(rig.agent.known.get("chapter")).toEqual(new Set([4]));
    // Saved after the author's entry and at the end, without the in-memory fields.
    expect(rig.log.saves.length).toBe(2);
    expect(JSON.stringify(rig.log.saves[1])).not.toContain("preview");
  });

  it("sends what a tool advertises at this step, not its own schema", async () => {
    const advertised = tool({
      name: "prefs_set",
      risk: "read",
      run: async () => ({ summary: "好" }),
      advertise: () => ({ description: "今天的说明", inputSchema: { type: "object" } }),
    });
    const rig = makeRig({ tools: [advertised] });
    await rig.ready();
    rig.script.push(reply("好"));
    await rig.agent.send("看看", "deepseek");
    expect(rig.log.turns[0].tools).toEqual([{ name: "prefs_set", description: "今天的说明", inputSchema: { type: "object" } }]);
  });

  it.each([
    ["a truncated reply", { ...reply("写到一半"), reply: { ...reply("写到一半").reply!, truncated: true } }, ["写到一半", TEXT.truncated], 0],
    ["a blank reply", reply("   "), [TEXT.noAnswer], 1],
    ["no reply with an error", { ...reply(""), reply: null, error: "余额查询失败" }, ["余额查询失败"], 0],
    ["no reply and no error", { ...reply(""), reply: null }, [TEXT.noReply], 0],
  ])("ends on %s with its notice", async (_name, answer, shown, pastTurns) => {
    const rig = makeRig();
    await rig.ready();
    rig.script.push(answer);
    await rig.agent.send("你好", "deepseek");
    expect(rig.texts().slice(1)).toEqual(shown);
    expect(rig.agent.getSnapshot().phase).toBe("idle");
    // Only a message that ends with a plain answer enters the model's context.
    expect(rig.agent.past).toHaveLength(pastTurns);
  });

  it("shows a failed open as a notice and keeps the conversation usable", async () => {
    const rig = makeRig();
    await rig.ready();
    rig.api.vidozodOpen = async () => {
      throw "今天的 AI 额度已经用完";
    };
    await rig.agent.send("你好", "deepseek");
    expect(rig.texts()).toEqual(["你好", "今天的 AI 额度已经用完"]);
    expect(rig.agent.getSnapshot().phase).toBe("idle");
  });

  it("refuses a message while another runs or the record is loading", async () => {
    const rig = makeRig();
    rig.agent.attach();
    await rig.agent.send("太早了", "deepseek");
    expect(rig.entries()).toEqual([]);
    await rig.agent.loadHistory();
    const gate = deferred<ReturnType<typeof reply>>();
    rig.script.push(() => gate.promise);
    const first = rig.agent.send("第一条", "deepseek");
    await rig.agent.send("第二条", "deepseek");
    gate.resolve(reply("好"));
    await first;
    expect(rig.texts()).toEqual(["第一条", "好"]);
  });
});

describe("limits of a conversation", () => {
  it("stops at 20 messages with the same provider, starts again after a new conversation or another provider", async () => {
    const rig = makeRig();
    await rig.ready();
    for (let i = 0; i < 20; i++) {
      rig.script.push(reply(`答 ${i}`));
      await rig.agent.send(`问 ${i}`, "deepseek");
    }
    await rig.agent.send("第 21 条", "deepseek");
    expect(rig.log.turns).toHaveLength(20);
    expect(rig.texts().at(-1)).toBe(TEXT.conversationFull);

    rig.agent.newSession();
    expect(rig.texts().at(-1)).toBe(TEXT.newSession);
    rig.script.push(reply("新的开始"));
    await rig.agent.send("再来", "deepseek");
    expect(rig.log.turns).toHaveLength(21);
    expect(rig.log.open.at(-1)).toEqual({ provider: "deepseek", reset: true });
    // The new conversation sends nothing of the old one.
    expect(rig.log.turns[20].messages.map((m) => m.content).slice(2)).toEqual(["再来"]);

    for (let i = 0; i < 19; i++) {
      rig.script.push(reply(`答 ${i}`));
      await rig.agent.send(`问 ${i}`, "deepseek");
    }
    rig.script.push(reply("换了服务"));
    await rig.agent.send("换一个", "openai");
    expect(rig.texts().at(-1)).toBe("换了服务");
    expect(rig.log.open.at(-1)).toEqual({ provider: "openai", reset: true });
    expect(rig.agent.sent).toBe(1);
  });

  it("runs none of a batch that would pass 8 calls in one message", async () => {
    const ran: string[] = [];
    const rig = makeRig({ tools: [readTool(ran)] });
    await rig.ready();
    const batch = (n: number) => Array.from({ length: n }, () => call("chapter_list", {}));
    rig.script.push(reply("", batch(6)), reply("", batch(3)));
    await rig.agent.send("全部读一遍", "deepseek");
    expect(ran).toHaveLength(6);
    expect(rig.texts().at(-1)).toBe(TEXT.callLimit);
    expect(rig.agent.past).toHaveLength(0);
  });
});

describe("calls that fail", () => {
  it("answers the model for unknown tools and bad arguments and carries on", async () => {
    const rig = makeRig({ tools: [readTool()] });
    await rig.ready();
    const unknown = call("meme_search", {});
    const bad = call("chapter_list", "[1]");
    const broken = call("chapter_list", "{");
    rig.script.push(reply("", [unknown, bad, broken]), reply("没查到"));
    await rig.agent.send("查一下", "deepseek");
    const tools = rig.log.turns[1].messages.filter((m) => m.role === "tool");
    expect(tools.map((m) => JSON.parse(m.content).错误)).toEqual([TEXT.notOffered, "参数必须是一个对象", expect.any(String)]);
    expect(rig.actions().map((a) => [a.risk, a.outcome, a.text])).toEqual([
      ["read", "error", TEXT.notOffered],
      ["read", "error", "参数必须是一个对象"],
      ["read", "error", expect.any(String)],
    ]);
    expect(rig.texts().at(-1)).toBe("没查到");
  });

  it("keeps a refused argument out of the conversation, so the model hears of it and later messages go on", async () => {
    const titled = defineTool({
      name: "chapter_rename",
      module: "chapter",
      title: "改章名",
      description: "改章名",
      risk: "read",
      inputSchema: objectSchema({ title: textSchema(100) }, "title"),
      run: async () => ({ summary: "不该运行" }),
    });
    const rig = makeRig({ tools: [titled] });
    await rig.ready();
    const huge = call("chapter_rename", { title: "长".repeat(34_000) });
    rig.script.push(reply("", [huge]), reply("标题太长，换个短的。"), reply("好的。"));
    await rig.agent.send("改个名", "deepseek");
    await rig.agent.send("那就叫雪夜", "deepseek");
    expect(rig.texts()).toEqual(["改个名", "参数不合法：title", "标题太长，换个短的。", "那就叫雪夜", "好的。"]);
    // The model heard of the refusal without the argument, and the next message carries none of it.
    expect(rig.log.turns).toHaveLength(3);
    expect(rig.log.turns[1].messages.slice(3)).toEqual([
      { role: "assistant", content: "", tool_calls: [{ ...huge, function: { name: "chapter_rename", arguments: REFUSED_ARGUMENTS } }] },
      { role: "tool", tool_call_id: huge.id, content: JSON.stringify({ 错误: "参数不合法：title" }) },
    ]);
    expect(JSON.stringify(rig.agent.past)).not.toContain("长长");
  });

  it("shows a failed read to the author and a fixed text to the model; a failed write ends the message", async () => {
    const failing = tool({
      name: "entity_get",
      title: "读取卡片",
      risk: "read",
      run: async () => Promise.reject(new Error("读写书籍文件时出错：disk I/O error")),
    });
    const failingWrite = tool({ name: "entity_create", title: "新建卡片", risk: "write", run: async () => Promise.reject("名称已被占用") });
    const rig = makeRig({ tools: [failing, failingWrite] });
    await rig.ready();
    rig.script.push(reply("", [call("entity_get", {})]), reply("", [call("entity_create", {}), call("entity_get", {})]));
    await rig.agent.send("新建一个人物", "deepseek");
    expect(JSON.parse(rig.log.turns[1].messages.at(-1)!.content)).toEqual({ 错误: TEXT.toolFailedForModel });
    expect(rig.actions().map((a) => a.text)).toEqual(["读取卡片未完成 · 读写书籍文件时出错：disk I/O error", "新建卡片未完成 · 名称已被占用"]);
    expect(rig.log.turns).toHaveLength(2);
  });

  it("refuses a write that hands back no undo", async () => {
    const noUndo = tool({ name: "chapter_rename", title: "改章名", risk: "write", run: async () => ({ summary: "改好了" }) });
    const rig = makeRig({ tools: [noUndo] });
    await rig.ready();
    rig.script.push(reply("", [call("chapter_rename", {})]));
    await rig.agent.send("改名", "deepseek");
    expect(rig.actions().map((a) => [a.text, a.outcome])).toEqual([["改章名未完成 · " + TEXT.noUndo, "error"]]);
    expect(rig.log.turns).toHaveLength(1);
  });

  it("requires ids the model was shown, other than the current draft", async () => {
    const guarded = tool({
      name: "draft_read",
      risk: "read",
      run: async (args, context) => {
        context.require("draft", [args.id as number]);
        return { summary: "读到了" };
      },
    });
    const rig = makeRig({ tools: [guarded] });
    await rig.ready();
    rig.script.push(reply("", [call("draft_read", { id: 1 }), call("draft_read", { id: 2 })]), reply("好"));
    await rig.agent.send("读稿", "deepseek");
    expect(rig.actions().map((a) => a.text)).toEqual(["读到了", "draft_read未完成 · " + TEXT.unknownIds]);
  });
});

describe("the tool context", () => {
  it("loads a module for the next step, remembers shown ids, and checks the feature before running", async () => {
    const loader = tool({
      name: "app_load_tools",
      risk: "read",
      run: async (_args, context) => {
        context.loadTools("entity");
        context.remember("entity", [5, 6]);
        return { summary: "已加载设定工具" };
      },
    });
    const extra = tool({
      name: "entity_update",
      module: "entity",
      extra: true,
      risk: "read",
      run: async (_a, context) => (context.require("entity", [6]), { summary: "改前看过" }),
    });
    const gated = tool({ name: "material_search", feature: "materials", title: "查素材", risk: "read", run: async () => ({ summary: "不该运行" }) });
    const rig = makeRig({ tools: [loader, extra, gated] });
    await rig.ready();
    rig.script.push(reply("", [call("app_load_tools", {}), call("material_search", {})]), reply("", [call("entity_update", {})]), reply("好"));
    await rig.agent.send("改一下人物", "deepseek");
    expect(rig.log.turns.map((t) => t.tools.map((s) => s.name))).toEqual([
      ["app_load_tools", "material_search"],
      ["app_load_tools", "entity_update", "material_search"],
      ["app_load_tools", "entity_update", "material_search"],
    ]);
    expect(rig.actions().map((a) => a.text)).toEqual(["已加载设定工具", "查素材未完成 · 当前版本不提供此功能", "改前看过"]);
    // A new conversation forgets the loaded modules and the ids.
    rig.agent.newSession();
    expect(rig.agent.modules.size).toBe(0);
    expect(rig.agent.known.size).toBe(0);
  });

  it("declines an open question on stop without a cancelled entry", async () => {
    const log: string[] = [];
    const rig = makeRig({ tools: [writeTool("prefs_set", log, { risk: "confirm" })] });
    await rig.ready();
    rig.script.push(reply("", [call("prefs_set", {})]));
    const asked = rig.question();
    const sending = rig.agent.send("换个主题", "deepseek");
    await asked;
    rig.agent.stop();
    await sending;
    expect(log).toEqual([]);
    expect(rig.texts()).toEqual(["换个主题", TEXT.stoppedNotice]);
    expect(rig.agent.getSnapshot()).toMatchObject({ phase: "idle", decision: null });
  });
});
