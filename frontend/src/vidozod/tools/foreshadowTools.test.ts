import { describe, expect, it } from "vitest";
import type { Prefs } from "../../bridge/wire";
import { installFakeIpc, type Handler } from "../../test/fakeIpc";
import { openFixtureBook, s, write } from "../../test/storeFixture";
import { callTool, scriptedContext, toolNamed } from "../../test/toolContext";
import { dueText, FORESHADOW_TOOLS } from "./foreshadowTools";

const tool = (name: string) => toolNamed(FORESHADOW_TOOLS, name);
const bookPath = "/books/长河.dirad";

// Chapters 7..16 in reading order: chapter 7 is the first, 16 the tenth.
const ORDER = Array.from({ length: 10 }, (_, i) => 7 + i);
const VOLUMES = [
  { id: 3, title: "上卷", chapters: ORDER.map((id) => ({ id, title: "章" + id, wordCount: 1, arcId: null, changeStatus: "clean", volumeId: 3 })) },
];

const due = (chapterId: number | null, ordinal: number | null) => ({ chapterId, ordinal, source: "author" as const });
const anchor = (id: number, quote: string, chapterId: number) => ({ id, quote, chapterId, chapterTitle: "章" + chapterId });
const REGISTRY = {
  session: "s1",
  anchors: [anchor(1, "  玉佩裂了\n第二行", 7), anchor(2, "", 8), anchor(3, "旧剑生锈", 9), anchor(4, "剑上的字", 9)],
  clues: [
    { id: 11, anchorId: 1, anchorIds: [1], date: due(16, null) },
    { id: 12, anchorId: 2, anchorIds: [2], date: due(99, 30) },
    { id: 13, anchorId: 3, anchorIds: [3, 4], date: due(99, null) },
    { id: 14, anchorId: 2, anchorIds: [2], date: due(null, null) },
  ],
  reveals: [],
  links: [
    { clueId: 11, revealId: 1, kind: "direct", reason: "", live: true },
    { clueId: 12, revealId: 1, kind: "direct", reason: "", live: false },
  ],
};

function setUp(handlers: Record<string, Handler> = {}, prefs: Prefs = {} as Prefs) {
  const ipc = installFakeIpc({ list_volumes: () => VOLUMES, foreshadow_registry: () => REGISTRY, ...handlers });
  openFixtureBook();
  s().setPrefs(prefs);
  return ipc;
}

const withClues = (...ids: number[]) => {
  const context = scriptedContext();
  context.remember("clue", ids);
  return context;
};

describe("dueText", () => {
  it.each([
    [due(16, null), "第 10 章"],
    [due(99, 30), "第 30 章"],
    [due(99, null), "原回收章已不在目录中"],
    [due(null, null), "未安排"],
    [undefined, "未安排"],
  ])("reads %j as %s", (record, text) => {
    expect(dueText(record, ORDER)).toBe(text);
  });
});

describe("foreshadow_list", () => {
  it("lists each clue by its first passage with its due chapter and remembers the clues", async () => {
    setUp();
    const context = scriptedContext();
    const { outcome } = await callTool(tool("foreshadow_list"), {}, context);
    expect(outcome.summary).toBe("找到 4 条伏笔，发送了所列伏笔的登记短语");
    expect((outcome.data as { items: unknown[] }).items).toEqual([
      { id: 11, label: "玉佩裂了", chapterId: 7, chapter: "章7", revealed: true, due: "第 10 章" },
      { id: 12, label: "伏笔 #12", chapterId: 8, chapter: "章8", revealed: false, due: "第 30 章" },
      { id: 13, label: "旧剑生锈", chapterId: 9, chapter: "章9", revealed: false, due: "原回收章已不在目录中" },
      { id: 14, label: "伏笔 #14", chapterId: 8, chapter: "章8", revealed: false, due: "未安排" },
    ]);
    expect(context.known.get("clue")).toEqual(new Set([11, 12, 13, 14]));
    expect(context.known.get("chapter")).toEqual(new Set([7, 8, 9]));
  });

  it.each([
    [{ query: " 剑上 " }, [13]],
    [{ query: "玉佩", pending: true }, []],
    [{ pending: true }, [12, 13, 14]],
  ])("filters %j by any passage of a clue and by what is not yet revealed", async (args, ids) => {
    setUp();
    const { outcome } = await callTool(tool("foreshadow_list"), args, scriptedContext());
    expect((outcome.data as { items: { id: number }[] }).items.map((c) => c.id)).toEqual(ids);
  });

  it("reads one chapter's registry for a chapter the model was shown", async () => {
    const ipc = setUp({ foreshadow_chapter_registry: () => ({ ...REGISTRY, clues: REGISTRY.clues.slice(2, 3) }) });
    const context = scriptedContext();
    await expect(callTool(tool("foreshadow_list"), { chapterId: 9 }, context)).rejects.toThrow("请先查询这些对象的编号");
    context.remember("chapter", [9]);
    const { outcome } = await callTool(tool("foreshadow_list"), { chapterId: 9 }, context);
    expect(outcome.summary).toBe("找到 1 条伏笔，发送了所列伏笔的登记短语");
    expect(ipc.calls.find((c) => c.cmd === "foreshadow_chapter_registry")?.args).toMatchObject({ bookPath, chapterId: 9 });
  });

  it("runs only while the foreshadow module is on", async () => {
    setUp({}, { modules: { foreshadow: false } } as Prefs);
    await expect(callTool(tool("foreshadow_list"), {}, scriptedContext())).rejects.toThrow("伏笔已在设置里关闭");
  });
});

describe("foreshadow_set_due", () => {
  const answer = (edits: { clueId: number; expected: unknown; action: { due: unknown } }[]) =>
    edits.map((e) => ({ clueId: e.clueId, before: e.expected, after: { chapterId: 9, ordinal: null, source: "author" } }));

  it("moves the clues from their read due records and undoes by restoring them", async () => {
    const ipc = setUp({ foreshadow_due_batch: (args) => answer(args.edits as never) });
    const context = withClues(11, 12);
    context.remember("chapter", [9]);
    const parsed = tool("foreshadow_set_due").parse(JSON.stringify({ clueIds: [11, 12], chapterId: 9 }));
    if (!parsed.ok) throw new Error(parsed.error);
    expect(parsed.action.count).toBe(2);
    const prepared = await parsed.action.prepare(context);
    expect(prepared.summary).toBe("调整 2 条伏笔的回收章");
    expect(prepared.details).toEqual(["「玉佩裂了」\u3000第 10 章 → 第 3 章", "「伏笔 #12」\u3000第 30 章 → 第 3 章"]);
    expect(ipc.commands()).not.toContain("foreshadow_due_batch");
    const version = s().foreshadowVersion;
    const outcome = await prepared.run();
    expect(outcome.summary).toBe("已调整 2 条伏笔的回收章");
    expect(outcome.data).toEqual([
      { id: 11, label: "玉佩裂了", due: "第 3 章" },
      { id: 12, label: "伏笔 #12", due: "第 3 章" },
    ]);
    await outcome.undo!();
    const [forward, back] = ipc.calls.filter((c) => c.cmd === "foreshadow_due_batch").map((c) => c.args.edits);
    expect(forward).toEqual([
      { clueId: 11, expected: due(16, null), action: { kind: "set", due: { chapterId: 9 } } },
      { clueId: 12, expected: due(99, 30), action: { kind: "set", due: { chapterId: 9 } } },
    ]);
    expect(back).toEqual([
      { clueId: 11, expected: { chapterId: 9, ordinal: null, source: "author" }, action: { kind: "restore", due: due(16, null) } },
      { clueId: 12, expected: { chapterId: 9, ordinal: null, source: "author" }, action: { kind: "restore", due: due(99, 30) } },
    ]);
    expect(s().foreshadowVersion).toBe(version + 2);
  });

  it.each([
    [{ ordinal: 40 }, "「旧剑生锈」\u3000原回收章已不在目录中 → 第 40 章", { ordinal: 40 }],
    [{ clear: true }, "「旧剑生锈」\u3000原回收章已不在目录中 → 未安排", {}],
  ])("sets %j", async (args, line, sent) => {
    const ipc = setUp({ foreshadow_due_batch: (a) => answer(a.edits as never) });
    const { details, outcome } = await callTool(tool("foreshadow_set_due"), { clueIds: [13], ...args }, withClues(13));
    expect(details).toEqual([line]);
    expect(outcome.summary).toBe("「旧剑生锈」改为第 3 章");
    expect(ipc.calls.find((c) => c.cmd === "foreshadow_due_batch")?.args.edits).toEqual([
      { clueId: 13, expected: due(99, null), action: { kind: "set", due: sent } },
    ]);
  });

  it.each([
    [{ clueIds: [11] }, "请选择一种回收章目标"],
    [{ clueIds: [11], ordinal: 3, clear: true }, "请选择一种回收章目标"],
    [{ clueIds: [11], clear: false }, "请选择一种回收章目标"],
    [{ clueIds: [15], ordinal: 3 }, "伏笔已变化，请重新查询"],
    [{ clueIds: [16], ordinal: 3 }, "请先查询这些对象的编号"],
    [{ clueIds: Array.from({ length: 101 }, (_, i) => i + 1), ordinal: 3 }, "参数不合法：clueIds"],
    [{ clueIds: [11, 11], ordinal: 3 }, "参数不合法：clueIds"],
  ])("refuses %j", async (args, text) => {
    const ipc = setUp();
    await expect(callTool(tool("foreshadow_set_due"), args, withClues(11, 15))).rejects.toThrow(text);
    expect(ipc.commands()).not.toContain("foreshadow_due_batch");
  });

  it("shows the command's refusal of a due record that changed meanwhile", async () => {
    setUp({
      foreshadow_due_batch: () => {
        throw "伏笔的回收章已被修改，请刷新后再试";
      },
    });
    await expect(callTool(tool("foreshadow_set_due"), { clueIds: [11], ordinal: 3 }, withClues(11))).rejects.toBe("伏笔的回收章已被修改，请刷新后再试");
  });
});

describe("foreshadow_shift_due", () => {
  it.each([
    [11, -50, "「玉佩裂了」\u3000第 10 章 → 第 1 章"],
    [11, 2, "「玉佩裂了」\u3000第 10 章 → 第 12 章"],
    [12, -5, "「伏笔 #12」\u3000第 30 章 → 第 25 章"],
    // Without a due chapter the count starts at the chapter open on the write page (the fourth).
    [14, 3, "「伏笔 #14」\u3000未安排 → 第 7 章"],
  ])("shifts clue %i by %i", async (clueId, chapters, line) => {
    const ipc = setUp({ foreshadow_due_batch: () => [] });
    s().visitPage(write(1, 10));
    const { details } = await callTool(tool("foreshadow_shift_due"), { clueIds: [clueId], chapters }, withClues(clueId));
    expect(details).toEqual([line]);
    expect(ipc.calls.find((c) => c.cmd === "foreshadow_due_batch")?.args.edits).toEqual([
      { clueId, expected: REGISTRY.clues.find((c) => c.id === clueId)!.date, action: { kind: "shift", chapters, fromChapterId: 10 } },
    ]);
  });

  it.each([
    [{ clueIds: [14], chapters: 3 }, "「伏笔 #14」没有预计回收章，请先指定章次"],
    [{ clueIds: [11], chapters: 0 }, "要调整的章数不能为 0"],
    [{ clueIds: [11], chapters: 10001 }, "参数不合法：chapters"],
  ])("refuses %j", async (args, text) => {
    const ipc = setUp();
    await expect(callTool(tool("foreshadow_shift_due"), args, withClues(11, 14))).rejects.toThrow(text);
    expect(ipc.commands()).not.toContain("foreshadow_due_batch");
  });
});
