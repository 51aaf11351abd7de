import { describe, expect, it } from "vitest";
import type { Prefs } from "../../bridge/wire";
import { card } from "../../test/entityFixture";
import { installFakeIpc, type Handler } from "../../test/fakeIpc";
import { openFixtureBook, s, write } from "../../test/storeFixture";
import { callTool, scriptedContext, toolNamed } from "../../test/toolContext";
import { advertised } from "./registry";
import { ENTITY_TOOLS } from "./entityTools";

const tool = (name: string) => toolNamed(ENTITY_TOOLS, name);
const bookPath = "/books/长河.dirad";

const summary = (id: number, name: string, type: string, aliases: string[] = []) => ({ id, name, type, aliases, source: "author", parentId: null });
const CARDS = [
  summary(1, "林照", "person", ["阿照", "照哥", "林二", "小林"]),
  summary(2, "青石镇", "place"),
  summary(3, "沈墨", "person", ["墨先生"]),
  summary(4, "旧剑", "custom:兵器"),
];
const CUSTOM = [{ id: "custom:兵器", label: "兵器" }];

function setUp(handlers: Record<string, Handler> = {}, prefs: Prefs = {} as Prefs) {
  const ipc = installFakeIpc({ list_entities: () => CARDS, list_custom_entity_types: () => CUSTOM, get_entity: () => card(), ...handlers });
  openFixtureBook();
  s().setPrefs(prefs);
  return ipc;
}

const known = (...ids: number[]) => {
  const context = scriptedContext();
  context.remember("entity", ids);
  return context;
};

describe("entity_list", () => {
  it.each([
    [{}, [1, 2, 3, 4], "找到 4 张设定卡"],
    [{ kind: "person" }, [1, 3], "找到 2 张设定卡"],
    [{ query: " 墨先 " }, [3], "找到 1 张设定卡"],
    [{ kind: "place", query: "林" }, [], "找到 0 张设定卡"],
    [{ offset: 3 }, [4], "找到 4 张设定卡"],
  ])("filters %j by type and by name or alias", async (args, ids, text) => {
    setUp();
    const context = scriptedContext();
    const { outcome } = await callTool(tool("entity_list"), args, context);
    const data = outcome.data as { items: { id: number }[]; custom: unknown };
    expect(outcome.summary).toBe(text);
    expect(data.items.map((c) => c.id)).toEqual(ids);
    expect(data.custom).toEqual([{ id: "custom:兵器", name: "兵器" }]);
    expect([...(context.known.get("entity") ?? [])]).toEqual(ids);
  });

  it("sends the first three aliases", async () => {
    setUp();
    const { outcome } = await callTool(tool("entity_list"), {}, scriptedContext());
    expect((outcome.data as { items: unknown[] }).items[0]).toEqual({ id: 1, name: "林照", type: "person", parentId: null, aliases: ["阿照", "照哥", "林二"] });
  });
});

describe("entity_get", () => {
  const links = [
    { field: "关系", targetId: 3, label: " 师父 ", relationBasis: "stated" as const, fromChapter: null, untilChapter: null, fromTitle: "" },
    { field: "角色关系", targetId: 5, label: "  ", fromChapter: null, untilChapter: null, fromTitle: "" },
    { field: "势力", targetId: 6, label: "门下", fromChapter: null, untilChapter: null, fromTitle: "" },
  ];

  it("reads the draft's fields and the links, a relation without a label marked as without grounds", async () => {
    const ipc = setUp({
      get_entity: () => card({ links }),
      entity_draft_fields: () => ({ latest: [{ key: "身份", value: "书生", fromChapter: null }], changes: [{ key: "身份", value: "剑客", fromChapter: 9 }] }),
    });
    const context = known(1);
    const { outcome } = await callTool(tool("entity_get"), { entityId: 1 }, context);
    expect(outcome.summary).toBe("读取设定「林照」");
    expect(outcome.data).toEqual({
      id: 1,
      name: "林照",
      type: "person",
      fields: {
        items: [
          { name: "身份", value: "书生", fromChapter: null },
          { name: "身份", value: "剑客", fromChapter: 9 },
        ],
        total: 2,
        nextOffset: null,
      },
      links: [
        { targetId: 3, field: "关系", label: "师父", basis: "stated" },
        { targetId: 5, field: "角色关系", label: "未有依据", status: "未有依据" },
        { targetId: 6, field: "势力", label: "门下" },
      ],
    });
    expect(context.known.get("entity")).toEqual(new Set([1, 3, 5, 6]));
    expect(ipc.calls.find((c) => c.cmd === "entity_draft_fields")?.args).toEqual({ bookPath, entityId: 1, draftId: 1, activeDraftId: 1 });
  });

  it("reads the appearances of the current draft in order with the first mention and the total", async () => {
    const appearance = (chapterId: number, draftId: number, ordinal: number) => ({
      chapterId,
      draftId,
      ordinal,
      title: "章" + ordinal,
      count: 2,
      start: 0,
      end: 2,
      draftTitle: "",
      scene: null,
      quote: "",
    });
    const ipc = setUp({
      entity_appearances: () => [appearance(9, 1, 3), appearance(7, 1, 1), appearance(20, 2, 1)],
      mention_counts: () => ({ "1": 4, "3": 1 }),
      first_mention: () => ({ chapterId: 7, start: 0 }),
    });
    const context = known(1);
    const { outcome } = await callTool(tool("entity_get"), { entityId: 1, appearances: true }, context);
    expect(outcome.summary).toBe("查到《林照》的出场章节");
    const data = outcome.data as { items: { chapterId: number }[]; first: unknown; mentions: number };
    expect(data.items.map((a) => a.chapterId)).toEqual([7, 9]);
    expect(data.items[0]).toEqual({ chapterId: 7, ordinal: 1, title: "章1", count: 2, start: 0, end: 2 });
    expect(data.first).toEqual({ chapterId: 7, start: 0 });
    expect(data.mentions).toBe(4);
    expect(ipc.calls.find((c) => c.cmd === "first_mention")?.args).toMatchObject({ entityId: 1, chapterIds: [7] });
    expect(context.known.get("chapter")).toEqual(new Set([7, 9]));
  });

  it("refuses appearances and leaves them out of its advert while the appearance module is off", async () => {
    setUp({}, { modules: { appearance: false } } as Prefs);
    await expect(callTool(tool("entity_get"), { entityId: 1, appearances: true }, known(1))).rejects.toThrow("人物出场已在设置里关闭");
    const advert = advertised(tool("entity_get"));
    expect(advert.description).toBe("读取指定设定的普通资料和关联。先查 entity_list。");
    expect(Object.keys(advert.inputSchema.properties as object)).toEqual(["entityId", "offset"]);
    s().setPrefs({} as Prefs);
    expect(Object.keys(advertised(tool("entity_get")).inputSchema.properties as object)).toEqual(["entityId", "appearances", "offset"]);
  });

  it("needs a card the model was shown", async () => {
    setUp();
    await expect(callTool(tool("entity_get"), { entityId: 1 }, scriptedContext())).rejects.toThrow("请先查询这些对象的编号");
  });
});

describe("entity_mentions", () => {
  it("counts every hit per card in the open chapter and keeps the chapter text local", async () => {
    const ipc = setUp({
      get_chapter: () => ({ id: 7, draftId: 1, title: "雨夜", content: "林照与沈墨到了青石镇，林照笑了。" }),
      find_mentions: () => [
        { entityId: 1, start: 0, end: 2 },
        { entityId: 3, start: 3, end: 5 },
        { entityId: 2, start: 7, end: 10 },
        { entityId: 1, start: 11, end: 13 },
      ],
    });
    s().visitPage(write(1, 7));
    const context = scriptedContext();
    const { outcome } = await callTool(tool("entity_mentions"), { kind: "person" }, context);
    expect(outcome.summary).toBe("读到 2 个出场设定");
    expect((outcome.data as { items: unknown[] }).items).toEqual([
      { id: 1, name: "林照", type: "person", count: 2 },
      { id: 3, name: "沈墨", type: "person", count: 1 },
    ]);
    expect(JSON.stringify(outcome.data)).not.toContain("笑了");
    expect(context.flush).toHaveBeenCalled();
    expect(ipc.calls.find((c) => c.cmd === "find_mentions")?.args).toMatchObject({ text: "林照与沈墨到了青石镇，林照笑了。" });
  });

  it("needs a chapter", async () => {
    setUp();
    await expect(callTool(tool("entity_mentions"), {}, scriptedContext())).rejects.toThrow("请先打开一章，或用章节列表查到章节编号");
  });
});

describe("entity_create", () => {
  it.each([
    ["person", "人物"],
    ["custom:兵器", "兵器"],
  ])("creates a %s card and undoes through the created record", async (kind, label) => {
    const created = card({ id: 9, type: kind, name: "白露", notes: "", aliases: [], fields: [] });
    const ipc = setUp({ create_entity: () => created, delete_entity: () => null });
    const context = scriptedContext();
    const parsed = tool("entity_create").parse(JSON.stringify({ kind, name: " 白露 " }));
    if (!parsed.ok) throw new Error(parsed.error);
    const prepared = await parsed.action.prepare(context);
    expect(prepared.summary).toBe("新建" + label + "「 白露 」");
    expect(ipc.commands()).not.toContain("create_entity");
    const version = s().loreVersion;
    const outcome = await prepared.run();
    expect(outcome).toMatchObject({ summary: "已新建" + label + "「白露」", data: { id: 9, name: "白露" } });
    expect(context.known.get("entity")).toEqual(new Set([9]));
    expect(s().loreVersion).toBe(version + 1);
    await outcome.undo!();
    expect(ipc.calls.find((c) => c.cmd === "delete_entity")?.args).toEqual({ bookPath, entityId: 9, expected: created, activeDraftId: 1 });
    expect(s().loreVersion).toBe(version + 2);
  });

  it("refuses a type that does not exist", async () => {
    setUp();
    await expect(callTool(tool("entity_create"), { kind: "custom:法宝", name: "玉" }, scriptedContext())).rejects.toThrow(
      "找不到这个设定类型，请先查询设定类型",
    );
  });
});
