import { describe, expect, it } from "vitest";
import type { Prefs } from "../../bridge/wire";
import { installFakeIpc, type Handler } from "../../test/fakeIpc";
import { openFixtureBook, s, write } from "../../test/storeFixture";
import { callTool, scriptedContext, toolNamed } from "../../test/toolContext";
import { READING_TOOLS } from "./readingTools";
import { relationStatement } from "./readingRelations";

const tool = (name: string) => toolNamed(READING_TOOLS, name);
const bookPath = "/books/长河.dirad";

function setUp(handlers: Record<string, Handler> = {}, prefs: Prefs = {} as Prefs) {
  const ipc = installFakeIpc(handlers);
  openFixtureBook();
  s().setPrefs(prefs);
  return ipc;
}

describe("arc_list", () => {
  it("numbers each arc's first chapter from 1", async () => {
    setUp({
      list_arcs: () => [
        { id: 1, parentId: null, title: "卷".repeat(70), color: 0, source: "manual", chapters: 3, firstIndex: 0 },
        { id: 2, parentId: 1, title: "归途", color: 1, source: "ai", chapters: 0, firstIndex: null },
      ],
    });
    const { outcome } = await callTool(tool("arc_list"), {}, scriptedContext());
    expect(outcome.summary).toBe("查看了 2 项篇章");
    expect(outcome.data).toEqual({
      items: [
        { id: 1, title: "卷".repeat(60) + "…", parentId: null, chapters: 3, firstOrdinal: 1 },
        { id: 2, title: "归途", parentId: 1, chapters: 0, firstOrdinal: null },
      ],
      total: 2,
      nextOffset: null,
    });
  });
});

describe("overview_read", () => {
  const row = (entityId: number, name: string, cells: number[], appearances?: [number, number][]) => ({
    entityId,
    name,
    hidden: false,
    total: cells.reduce((a, b) => a + b, 0),
    chapters: cells.filter((c) => c > 0).length,
    cells,
    ...(appearances ? { appearances } : {}),
  });
  const column = (from: number, to: number, chapterIds: number[]) => ({
    from,
    to,
    chapterIds,
    arcIds: chapterIds.map(() => null),
    firstTitle: "首" + from,
    lastTitle: "",
  });
  const table = {
    chapterCount: 4,
    unseen: 1,
    arcs: [],
    columns: [column(1, 2, [7, 8]), column(3, 3, [9]), column(4, 4, [10])],
    rows: [
      row(
        1,
        "林照",
        [5, 1, 0],
        [
          [1, 2],
          [2, 3],
          [3, 1],
        ],
      ),
      row(
        3,
        "沈墨",
        [2, 4, 1],
        [
          [2, 2],
          [3, 4],
          [4, 1],
        ],
      ),
      row(5, "白露", [1, 0, 0]),
    ],
  };

  it("lists every person's mentions in the current draft", async () => {
    const ipc = setUp({ overview: () => table });
    const context = scriptedContext();
    const { outcome } = await callTool(tool("overview_read"), { query: "沈" }, context);
    expect(outcome.summary).toBe("查看了人物出场");
    expect(outcome.data).toEqual({
      items: [{ entityId: 3, name: "沈墨", chapters: 3, mentions: 7, hidden: false }],
      total: 1,
      nextOffset: null,
      chapterCount: 4,
      unseen: 1,
    });
    expect(ipc.calls.find((c) => c.cmd === "overview")?.args).toEqual({ bookPath, draftId: 1, activeDraftId: 1 });
    expect(context.known.get("entity")).toEqual(new Set([3]));
    expect(context.flush).toHaveBeenCalled();
  });

  it("splits a detailed table into chapters and counts one chapter, most mentioned first", async () => {
    const ipc = setUp({ overview: () => ({ ...table, chapterTitles: ["一", "二", "三", "四"] }) });
    const context = scriptedContext();
    const { outcome } = await callTool(tool("overview_read"), { chapterNumber: 2 }, context);
    expect(outcome.summary).toBe("查看了当章出场人物");
    expect(outcome.data).toEqual({
      items: [
        { entityId: 1, name: "林照", mentions: 3 },
        { entityId: 3, name: "沈墨", mentions: 2 },
        // A row without per-chapter pairs counts its whole column's cell.
        { entityId: 5, name: "白露", mentions: 1 },
      ],
      total: 3,
      nextOffset: null,
      chapterId: 8,
      title: "二",
    });
    expect(ipc.calls.find((c) => c.cmd === "overview")?.args).toMatchObject({ detailed: true });
    expect(context.known.get("chapter")).toEqual(new Set([8]));
  });

  it("counts only single-chapter columns of a plain table, by their cells", async () => {
    setUp({ overview: () => ({ ...table, rows: table.rows.map(({ appearances: _, ...r }) => r) }) });
    const { outcome } = await callTool(tool("overview_read"), { chapterNumber: 3 }, scriptedContext());
    expect(outcome.data).toMatchObject({
      items: [
        { entityId: 3, mentions: 4 },
        { entityId: 1, mentions: 1 },
      ],
      chapterId: 9,
      title: "首3",
    });
    await expect(callTool(tool("overview_read"), { chapterNumber: 2 }, scriptedContext())).rejects.toThrow("在当前稿的目录里找不到这个章次或集次");
  });

  it("refuses a chapter number beyond the last chapter and runs only with its module on", async () => {
    setUp({ overview: () => ({ ...table, chapterTitles: ["一", "二", "三", "四"] }) });
    await expect(callTool(tool("overview_read"), { chapterNumber: 5 }, scriptedContext())).rejects.toThrow("在当前稿的目录里找不到这个章次或集次");
    s().setPrefs({ modules: { appearance: false } } as Prefs);
    await expect(callTool(tool("overview_read"), {}, scriptedContext())).rejects.toThrow("人物出场已在设置里关闭");
  });
});

describe("relation_read", () => {
  const a = { key: "e1", entityId: 1, name: "林照" };
  const b = { key: "e3", entityId: 3, name: "沈墨" };
  const change = (chapterId: number, label: string) => ({ id: chapterId, chapterId, label, kind: "other", direction: "aToB", source: "ai", evidence: [] });
  const linkRow = (entityId: number, label: string) => ({
    id: entityId,
    entityId,
    field: "关系",
    targetId: entityId === 1 ? 3 : 1,
    label,
    relationBasis: "stated",
    sort: 0,
    fromChapter: null,
    untilChapter: 12,
    moved: false,
  });
  const pair = {
    key: "1:3",
    a,
    b,
    changes: [change(2, "旧识"), change(4, "同伴"), change(6, "  "), change(8, "师徒")],
    authorEdits: [
      { chapterId: 5, label: "师徒", affinity: "close", links: [linkRow(1, "师父"), linkRow(3, " ")] },
      { chapterId: 9, label: " ", basis: "stated" },
      { chapterId: null, label: "仇人", basis: "inferred" },
    ],
  };
  const other = { key: "5:6", a: { key: "e5", entityId: 5, name: "白露" }, b: { key: "x", entityId: null, name: "路人" }, changes: [], authorEdits: [] };

  it("says the last changes and the author's frames as statements", async () => {
    const ipc = setUp({ relations_read: () => ({ pairs: [pair, other] }) });
    const context = scriptedContext();
    context.remember("chapter", [8]);
    const { outcome } = await callTool(tool("relation_read"), { query: "墨", chapterId: 8 }, context);
    expect(outcome.summary).toBe("查看了人物关系，匹配 1 组");
    expect(outcome.data).toEqual({
      items: [
        {
          pairKey: "1:3",
          people: [
            { entityId: 1, name: "林照" },
            { entityId: 3, name: "沈墨" },
          ],
          changes: [
            { chapterId: 4, label: "同伴", direction: "aToB", affinity: null },
            { chapterId: 6, label: "未有依据", direction: "aToB", affinity: null },
            { chapterId: 8, label: "师徒", direction: "aToB", affinity: null },
          ],
          authorFrames: [
            {
              chapterId: 5,
              affinity: "close",
              statements: [
                { text: "沈墨是林照的师父", untilChapterId: 12, basis: "stated" },
                { text: "沈墨与林照（未有依据）", untilChapterId: 12, status: "未有依据" },
              ],
            },
            { chapterId: 9, affinity: null, statements: [{ text: "未有依据", status: "未有依据" }] },
            { chapterId: null, affinity: null, statements: [{ text: "仇人", basis: "inferred" }] },
          ],
        },
      ],
      total: 1,
      nextOffset: null,
    });
    expect(ipc.calls.find((c) => c.cmd === "relations_read")?.args).toEqual({ bookPath, cutoffChapterId: 8, wholeBook: false, activeDraftId: 1 });
    expect(context.known.get("pair")).toEqual(new Set(["1:3"]));
    expect(context.known.get("chapter")).toEqual(new Set([8, 4, 6, 5, 9]));
    expect(context.known.get("entity")).toEqual(new Set([1, 3]));
  });

  it("reads the whole book without a chapter, and needs a chapter the model was shown", async () => {
    const ipc = setUp({ relations_read: () => ({ pairs: [other] }) });
    const { outcome } = await callTool(tool("relation_read"), {}, scriptedContext());
    expect(outcome.summary).toBe("查看了人物关系，匹配 1 组");
    expect(ipc.calls[0].args).toMatchObject({ cutoffChapterId: null, wholeBook: true });
    await expect(callTool(tool("relation_read"), { chapterId: 8 }, scriptedContext())).rejects.toThrow("请先查询这些对象的编号");
  });

  it.each([
    [a, b, "师父", "沈墨是林照的师父"],
    [a, b, "  ", "林照与沈墨（未有依据）"],
    [undefined, b, "师父", "师父"],
    [undefined, undefined, "", "未有依据"],
  ])("states a link of %j towards %j labelled %j", (holder, otherPerson, label, text) => {
    expect(relationStatement(holder, otherPerson, label)).toBe(text);
  });
});

describe("weave_read", () => {
  const doc = {
    facts: [
      { id: "ev1", title: "出山", note: "下山".repeat(60), track: "t1", start: 10, end: 20 },
      {
        id: "sc1",
        title: "渡口",
        parentId: "ev1",
        sceneOpening: "雨",
        sceneEnding: "晴",
        beats: Array.from({ length: 8 }, (_, i) => ({ id: "b" + i, text: "拍" + i })),
      },
      { id: "ev2", title: "归来" },
    ],
    beatLinks: [
      { from: { event: "ev1", scene: "sc1" }, to: { event: "ev2" } },
      { from: { event: "zz" }, to: { event: "yy" } },
    ],
    parts: [{ id: "p1", title: "上", chapters: 3, occurrences: [{}, {}] }],
  };

  it("reads the events, their links and the parts, and remembers the events", async () => {
    const ipc = setUp({ story_weave_read: () => ({ revision: 1, document: doc }) });
    const context = scriptedContext();
    const { outcome } = await callTool(tool("weave_read"), {}, context);
    expect(outcome.summary).toBe("查看了故事脉络，含 3 个事件");
    const data = outcome.data as { events: { items: Record<string, unknown>[] }; links: unknown[]; parts: unknown[] };
    expect(data.events.items[0]).toEqual({
      id: "ev1",
      title: "出山",
      summary: "下山".repeat(50) + "…",
      parentId: null,
      track: "t1",
      start: 10,
      end: 20,
      startSecond: null,
      endSecond: null,
    });
    expect(data.events.items[1]).toMatchObject({ id: "sc1", parentId: "ev1", opening: "雨", ending: "晴", beatCount: 8 });
    expect((data.events.items[1].beats as unknown[]).length).toBe(6);
    expect(data.links).toEqual([doc.beatLinks[0]]);
    expect(data.parts).toEqual([{ id: "p1", title: "上", chapters: 3, occurrences: 2 }]);
    expect(context.known.get("event")).toEqual(new Set(["ev1", "sc1", "ev2"]));
    expect(ipc.calls[0].args).toEqual({ bookPath, activeDraftId: 1 });
  });

  it("reads only the plan draft when an event is named, even with a chapter", async () => {
    const draft = { version: 1, text: "谋".repeat(3000) };
    const ipc = setUp({ story_weave_plan_read: (args) => (args.targetId === "ev1" ? draft : null) });
    const context = scriptedContext();
    context.remember("event", ["ev1", "ev2"]);
    context.remember("chapter", [7]);
    const { outcome } = await callTool(tool("weave_read"), { targetId: "ev1", chapterId: 7 }, context);
    expect(outcome.summary).toBe("读取了事件的编排草稿");
    const data = outcome.data as { excerpt: string; truncated: boolean };
    expect(data.truncated).toBe(true);
    expect(data.excerpt).toBe(JSON.stringify(draft).slice(0, 2600) + "…");
    expect(ipc.commands()).toEqual(["story_weave_plan_read"]);
    const none = await callTool(tool("weave_read"), { targetId: "ev2" }, context);
    expect(none.outcome).toEqual({ summary: "该事件没有已保存的编排草稿", data: { excerpt: "", truncated: false } });
    await expect(callTool(tool("weave_read"), { targetId: "ev9" }, context)).rejects.toThrow("请先查询这些对象的编号");
  });

  const notes = Array.from({ length: 14 }, (_, i) => ({
    frameId: "f" + i,
    slotKey: null,
    title: "框" + i,
    position: null,
    noteText: "记".repeat(120),
    noteScope: "full",
  }));

  it("reads the open chapter's telling, people and frame notes", async () => {
    const ipc = setUp({
      chapter_weave_anchor_read: () => ({ occurrenceId: "oc1", slotId: null, author: false }),
      chapter_direction_related: () => ({ people: Array.from({ length: 15 }, (_, i) => "人" + i) }),
      chapter_frame_notes_read: () => notes,
    });
    s().visitPage(write(1, 7));
    const { outcome } = await callTool(tool("weave_read"), { currentChapter: true }, scriptedContext());
    expect(outcome.summary).toBe("查看了本章脉络和框架");
    const data = outcome.data as { anchor: unknown; people: string[]; frameNotes: { title: string; summary: string }[] };
    expect(data.anchor).toEqual({ occurrenceId: "oc1", slotId: null, author: false });
    expect(data.people.length).toBe(12);
    expect(data.frameNotes.length).toBe(12);
    expect(data.frameNotes[0]).toEqual({ title: "框0", summary: "记".repeat(100) + "…" });
    expect(ipc.calls.find((c) => c.cmd === "chapter_direction_related")?.args).toMatchObject({ chapterId: 7, occurrenceId: "oc1" });
  });

  it("treats the author's anchor as none and leaves the frame notes out while the structure module is off", async () => {
    const ipc = setUp(
      {
        chapter_weave_anchor_read: () => ({ occurrenceId: "oc1", slotId: null, author: true }),
        chapter_direction_related: () => ({ people: ["林照"] }),
        chapter_frame_notes_read: () => notes,
      },
      { modules: { structure: false } } as Prefs,
    );
    const context = scriptedContext();
    context.remember("chapter", [9]);
    const { outcome } = await callTool(tool("weave_read"), { chapterId: 9 }, context);
    expect(outcome.data).toEqual({ anchor: null, people: ["林照"] });
    expect(ipc.calls.find((c) => c.cmd === "chapter_direction_related")?.args).toMatchObject({ chapterId: 9, occurrenceId: null });
    expect(ipc.commands()).not.toContain("chapter_frame_notes_read");
  });
});
