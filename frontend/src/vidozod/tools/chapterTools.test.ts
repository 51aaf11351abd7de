import { describe, expect, it } from "vitest";
import { installFakeIpc, type Handler } from "../../test/fakeIpc";
import { openFixtureBook, s, write } from "../../test/storeFixture";
import { callTool, scriptedContext, toolNamed } from "../../test/toolContext";
import { CHAPTER_TOOLS } from "./chapterTools";

const tool = (name: string) => toolNamed(CHAPTER_TOOLS, name);
const bookPath = "/books/长河.dirad";

const chapter = (id: number, title: string, volumeId: number | null) => ({ id, title, wordCount: id * 10, arcId: null, changeStatus: "clean", volumeId });
const VOLUMES = [
  { id: 3, title: "上卷", chapters: [chapter(7, "雨夜", 3), chapter(8, "晴天", 3)] },
  { id: null, title: "未分卷", chapters: [chapter(9, "雨后", null)] },
  { id: 4, title: "下卷·雨", chapters: [chapter(10, "归来", 4)] },
];

function setUp(handlers: Record<string, Handler> = {}) {
  const ipc = installFakeIpc({ list_volumes: () => VOLUMES, ...handlers });
  openFixtureBook();
  return ipc;
}

describe("chapter_list", () => {
  it("numbers every chapter in reading order before filtering by title or volume", async () => {
    setUp();
    const context = scriptedContext();
    const { outcome } = await callTool(tool("chapter_list"), { query: " 雨 " }, context);
    expect(outcome.summary).toBe("目录匹配 3 章");
    const data = outcome.data as { items: { id: number; ordinal: number }[]; total: number; nextOffset: number | null; volumes: unknown[] };
    expect(data.items.map((c) => [c.id, c.ordinal])).toEqual([
      [7, 1],
      [9, 3],
      [10, 4],
    ]);
    expect(data.items[0]).toEqual({ id: 7, title: "雨夜", wordCount: 70, arcId: null, changeStatus: "clean", volumeId: 3, volume: "上卷", ordinal: 1 });
    expect(data.total).toBe(3);
    expect(data.nextOffset).toBeNull();
    expect(data.volumes).toEqual([
      { id: 3, title: "上卷" },
      { id: null, title: "未分卷" },
      { id: 4, title: "下卷·雨" },
    ]);
    expect(context.known.get("chapter")).toEqual(new Set([7, 9, 10]));
    expect(context.known.get("volume")).toEqual(new Set([3, 4]));
  });

  it("pages from an offset", async () => {
    setUp();
    const { outcome } = await callTool(tool("chapter_list"), { offset: 3 }, scriptedContext());
    expect((outcome.data as { items: { id: number }[] }).items.map((c) => c.id)).toEqual([10]);
    expect(outcome.summary).toBe("目录匹配 4 章");
  });
});

describe("chapter_read", () => {
  const content = "𠀀".repeat(3500);

  it("sends a page of code points from the offset and says where the next starts", async () => {
    const ipc = setUp({ get_chapter: () => ({ id: 7, draftId: 1, title: "雨夜", content }) });
    s().visitPage(write(1, 7));
    const context = scriptedContext();
    const first = await callTool(tool("chapter_read"), {}, context);
    expect(first.outcome.summary).toBe("发送了《雨夜》正文 3000 字");
    expect(first.outcome.data).toEqual({ chapterId: 7, title: "雨夜", excerpt: "𠀀".repeat(3000), nextOffset: 3000 });
    expect(context.flush).toHaveBeenCalled();
    const rest = await callTool(tool("chapter_read"), { chapterId: 7, offset: 3000 }, context);
    expect(rest.outcome.data).toMatchObject({ excerpt: "𠀀".repeat(500), nextOffset: null });
    const beyond = await callTool(tool("chapter_read"), { offset: 9000 }, context);
    expect(beyond.outcome).toMatchObject({ summary: "发送了《雨夜》正文 0 字", data: { excerpt: "", nextOffset: null } });
    expect(ipc.calls.find((c) => c.cmd === "get_chapter")?.args).toMatchObject({ bookPath, chapterId: 7 });
  });

  it("needs an open chapter or one the model was shown", async () => {
    setUp({ get_chapter: () => ({ id: 8, draftId: 1, title: "晴天", content: "" }) });
    await expect(callTool(tool("chapter_read"), {}, scriptedContext())).rejects.toThrow("请先打开一章，或用章节列表查到章节编号");
    await expect(callTool(tool("chapter_read"), { chapterId: 8 }, scriptedContext())).rejects.toThrow("请先查询这些对象的编号");
  });
});

describe("text_search", () => {
  const hit = (i: number, excerpt: string) => ({ chapterId: 7 + (i % 2), title: "标".repeat(70), start: i, end: i + 1, excerpt });

  it("sends the back end's page when it fits", async () => {
    const ipc = setUp({ search_text: () => ({ hits: [hit(0, "雨落"), hit(1, "雨停")], nextOffset: 40 }) });
    const context = scriptedContext();
    const { outcome } = await callTool(tool("text_search"), { query: "雨", offset: 20 }, context);
    expect(outcome.summary).toBe("搜索命中 2 处，发送了正文片段 4 字");
    expect(outcome.data).toEqual({
      hits: [
        { ...hit(0, "雨落"), title: "标".repeat(60) + "…" },
        { ...hit(1, "雨停"), title: "标".repeat(60) + "…" },
      ],
      nextOffset: 40,
    });
    expect(ipc.calls.find((c) => c.cmd === "search_text")?.args).toEqual({ bookPath, query: "雨", offset: 20, activeDraftId: 1 });
    expect(context.known.get("chapter")).toEqual(new Set([7, 8]));
    expect(context.flush).toHaveBeenCalled();
  });

  it("sends fewer hits when they do not fit and continues inside the back end's page", async () => {
    const hits = Array.from({ length: 20 }, (_, i) => hit(i, "字".repeat(300)));
    setUp({ search_text: () => ({ hits, nextOffset: 40 }) });
    const { outcome } = await callTool(tool("text_search"), { query: "字", offset: 20 }, scriptedContext());
    const data = outcome.data as { hits: unknown[]; nextOffset: number };
    expect(data.hits.length).toBeGreaterThan(0);
    expect(data.hits.length).toBeLessThan(20);
    expect(data.nextOffset).toBe(20 + data.hits.length);
    expect(outcome.summary).toBe("搜索命中 " + data.hits.length + " 处，发送了正文片段 " + data.hits.length * 300 + " 字");
  });
});

describe("chapter_create", () => {
  const created = { id: 21, volumeId: 4, title: "新章", wordCount: 0, changeStatus: "new", arcId: null };

  it("prepares without writing, creates in the context's draft, and undoes through the created record", async () => {
    const ipc = setUp({ create_chapter: () => created, delete_chapter: () => null });
    const context = scriptedContext();
    const parsed = tool("chapter_create").parse(JSON.stringify({ title: "新章", volumeId: 4 }));
    if (!parsed.ok) throw new Error(parsed.error);
    await expect(parsed.action.prepare(context)).rejects.toThrow("请先查询这些对象的编号");
    context.remember("volume", [4]);
    const prepared = await parsed.action.prepare(context);
    expect(prepared.summary).toBe("新建《新章》");
    expect(ipc.commands()).not.toContain("create_chapter");
    const before = { arc: s().arcVersion, text: s().textVersion };
    const outcome = await prepared.run();
    expect(outcome).toMatchObject({ summary: "已新建《新章》", data: { id: 21, title: "新章" } });
    expect(ipc.calls.find((c) => c.cmd === "create_chapter")?.args).toEqual({ bookPath, volumeId: 4, draftId: 1, title: "新章", activeDraftId: 1 });
    expect(context.known.get("chapter")).toEqual(new Set([21]));
    expect([s().arcVersion, s().textVersion]).toEqual([before.arc + 1, before.text + 1]);
    await outcome.undo!();
    expect(ipc.calls.find((c) => c.cmd === "delete_chapter")?.args).toEqual({ bookPath, chapterId: 21, expected: created, activeDraftId: 1 });
    expect([s().arcVersion, s().textVersion]).toEqual([before.arc + 2, before.text + 2]);
  });

  it("puts an untitled chapter in the last volume", async () => {
    const ipc = setUp({ create_chapter: () => ({ ...created, title: "第 5 章" }) });
    const { summary, outcome } = await callTool(tool("chapter_create"), {}, scriptedContext());
    expect(summary).toBe("新建一章");
    expect(outcome.summary).toBe("已新建《第 5 章》");
    expect(ipc.calls.find((c) => c.cmd === "create_chapter")?.args).toEqual({ bookPath, volumeId: null, draftId: 1, activeDraftId: 1 });
  });
});

describe("chapter_rename", () => {
  it("renames from the title prepare read and undoes from the stored one", async () => {
    const ipc = setUp({ get_chapter: () => ({ id: 7, draftId: 1, title: "雨夜", content: "" }), rename_chapter: (args) => String(args.title).trim() });
    s().visitPage(write(1, 7));
    const context = scriptedContext();
    const parsed = tool("chapter_rename").parse(JSON.stringify({ title: " 夜雨 " }));
    if (!parsed.ok) throw new Error(parsed.error);
    const prepared = await parsed.action.prepare(context);
    expect(prepared.summary).toBe("《雨夜》改为《 夜雨 》");
    expect(ipc.commands()).not.toContain("rename_chapter");
    const outcome = await prepared.run();
    expect(outcome).toMatchObject({ summary: "已改名为《夜雨》", data: { chapterId: 7, title: "夜雨" } });
    await outcome.undo!();
    expect(ipc.calls.filter((c) => c.cmd === "rename_chapter").map((c) => c.args)).toEqual([
      { bookPath, chapterId: 7, title: " 夜雨 ", expectedTitle: "雨夜", activeDraftId: 1 },
      { bookPath, chapterId: 7, title: "雨夜", expectedTitle: "夜雨", activeDraftId: 1 },
    ]);
  });

  it("passes on the command's refusal of a title that changed meanwhile", async () => {
    setUp({
      get_chapter: () => ({ id: 8, draftId: 1, title: "晴天", content: "" }),
      rename_chapter: () => {
        throw "章名已被修改，请刷新后再试";
      },
    });
    const context = scriptedContext();
    context.remember("chapter", [8]);
    await expect(callTool(tool("chapter_rename"), { chapterId: 8, title: "阴天" }, context)).rejects.toBe("章名已被修改，请刷新后再试");
  });
});
