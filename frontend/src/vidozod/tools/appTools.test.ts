import { describe, expect, it } from "vitest";
import type { Prefs } from "../../bridge/wire";
import { useAppStore } from "../../store/appStore";
import { useTourStore, initialTourState } from "../../store/tours";
import { installFakeIpc } from "../../test/fakeIpc";
import { openFixtureBook, s, write } from "../../test/storeFixture";
import { callTool, scriptedContext, toolNamed } from "../../test/toolContext";
import { APP_TOOLS } from "./appTools";

const tool = (name: string) => toolNamed(APP_TOOLS, name);
const volumes = [{ id: 3, title: "第一卷", chapters: [{ id: 7, title: "雨夜".repeat(60), wordCount: 10, arcId: null, changeStatus: "clean", volumeId: 3 }] }];

function setUp(prefs: Prefs = {} as Prefs) {
  const ipc = installFakeIpc({ list_volumes: () => volumes, get_chapter: () => ({ id: 7, draftId: 1, title: "雨夜", content: "" }) });
  openFixtureBook();
  s().setPrefs(prefs);
  useTourStore.setState(initialTourState, true);
  return ipc;
}

describe("app_where", () => {
  it("tells the book, the draft, the page and the open chapter, and remembers the chapter", async () => {
    const ipc = setUp();
    s().visitPage(write(1, 7));
    const context = scriptedContext();
    const { outcome } = await callTool(tool("app_where"), {}, context);
    expect(outcome.summary).toBe("查看了当前位置");
    expect(outcome.data).toEqual({
      book: "长河",
      draft: { id: 1, title: "小说", kind: "novel" },
      space: "写作",
      chapter: { id: 7, title: "雨夜".repeat(50) + "…" },
    });
    expect(Object.keys(outcome.data as object)).toEqual(["book", "draft", "space", "chapter"]);
    expect(context.known.get("chapter")).toEqual(new Set([7]));
    expect(ipc.calls.find((c) => c.cmd === "list_volumes")?.args).toEqual({ bookPath: "/books/长河.dirad", draftId: 1, activeDraftId: 1 });
  });

  it("sends the first 200 code points of the selection only when asked", async () => {
    setUp();
    const selection = "𠀀".repeat(250);
    const asked = await callTool(tool("app_where"), { includeSelection: true }, scriptedContext({ selection }));
    expect(asked.outcome.summary).toBe("读取当前位置，发送了选区 200 字");
    expect(asked.outcome.data).toMatchObject({ space: "写作", selection: "𠀀".repeat(200), selectionLength: 250 });
    expect(asked.outcome.data).not.toHaveProperty("chapter");
    const plain = await callTool(tool("app_where"), { includeSelection: false }, scriptedContext({ selection }));
    expect(plain.outcome.data).not.toHaveProperty("selection");
    const empty = await callTool(tool("app_where"), { includeSelection: true }, scriptedContext());
    expect(empty.outcome.summary).toBe("查看了当前位置");
  });
});

describe("app_go", () => {
  it("opens a chapter the model was shown at its start", async () => {
    setUp();
    const context = scriptedContext();
    await expect(callTool(tool("app_go"), { view: "write", chapterId: 7 }, context)).rejects.toThrow("请先查询这些对象的编号");
    context.remember("chapter", [7]);
    const { outcome } = await callTool(tool("app_go"), { view: "write", chapterId: 7 }, context);
    expect(outcome.summary).toBe("已打开写作");
    const page = s().history!.entries[s().history!.index];
    expect(page).toMatchObject({ view: "write", chapter: { chapterId: 7, start: 0, end: 0 } });
  });

  it.each([
    ["a foreshadow clue in the novel draft", 1, { view: "foreshadow", clueId: 4 }, "已打开伏笔", { view: "tools", tool: "foreshadow", clueId: 4 }],
    ["a foreshadow clue in a screenplay draft", 2, { view: "foreshadow", clueId: 4 }, "已打开伏笔", { view: "tools", tool: "foreshadow", clueId: 4 }],
    [
      "the scan with a chapter",
      1,
      { view: "foreshadow", chapterId: 7 },
      "已打开伏笔页的 AI 扫描",
      { view: "tools", tool: "foreshadow", scan: { chapterIds: [7] } },
    ],
    ["a card", 1, { view: "lore", entityId: 9 }, "已打开设定", { view: "lore", entity: 9 }],
    [
      "a pair at a chapter",
      1,
      { view: "relations", entityId: 9, chapterId: 7, pairKey: "9-10" },
      "已打开角色关系",
      { view: "relations", entityId: 9, cutoffChapterId: 7, pairKey: "9-10" },
    ],
    ["the settings", 1, { view: "settings" }, "已打开设置", { view: "settings" }],
  ])("opens %s", async (_, draftId, args, summary, page) => {
    setUp();
    if (draftId !== 1) s().setDraftState({ currentDraftId: draftId });
    const context = scriptedContext();
    context.remember("clue", [4]);
    context.remember("chapter", [7]);
    context.remember("entity", [9]);
    context.remember("pair", ["9-10"]);
    const { outcome } = await callTool(tool("app_go"), args, context);
    expect(outcome.summary).toBe(summary);
    expect(s().history!.entries[s().history!.index]).toMatchObject(page);
  });

  it("refuses the scan outside the novel draft, a switched-off page and a failed navigation", async () => {
    setUp({ modules: { relations: false } } as Prefs);
    s().setDraftState({ currentDraftId: 2 });
    await expect(callTool(tool("app_go"), { view: "foreshadow" }, scriptedContext())).rejects.toThrow("AI 扫描可在小说稿使用");
    await expect(callTool(tool("app_go"), { view: "relations" }, scriptedContext())).rejects.toThrow("角色关系已在设置里关闭");
    await expect(callTool(tool("app_go"), { view: "materials" }, scriptedContext())).rejects.toThrow("当前版本不提供此功能");
    s().setBookChanging(true);
    await expect(callTool(tool("app_go"), { view: "home" }, scriptedContext())).rejects.toThrow("当前编辑内容还没保存，未能打开目标页");
  });
});

describe("app_help", () => {
  const help = async (keyword: string) => (await callTool(tool("app_help"), { keyword }, scriptedContext())).outcome;

  it("finds steps whose title and body hold every word, at most six in catalogue order", async () => {
    setUp();
    const many = await help("点");
    expect(many.summary).toBe("找到 6 条使用说明");
    expect((many.data as { tour: string }[])[0].tour).toBe("welcome");
    const two = await help("  章节列表   切换 ");
    expect(two.data).toEqual([{ tour: "write", title: "章节列表", body: "点章节名切换章节，右键可改名、移动或删除。" }]);
    expect((await help("没有这样的说明")).summary).toBe("找到 0 条使用说明");
  });

  it("reads the screenplay copies outside the novel draft", async () => {
    setUp();
    expect(await help("剧集列表")).toMatchObject({ summary: "找到 0 条使用说明" });
    s().setDraftState({ currentDraftId: 2 });
    expect((await help("剧集列表")).data).toEqual([{ tour: "write", title: "剧集列表", body: "点集名切换剧集，右键可改名、移动或删除。" }]);
  });

  it("says where the meme and inspiration help went when their modules are off", async () => {
    setUp();
    expect(((await help("梗词库与查梗")).data as { body: string }[])[0].body).toContain("右键查梗");
    expect((await help("灵感已关闭")).data).toEqual([]);
    s().setPrefs({ modules: { memes: false, inspiration: false } } as Prefs);
    expect((await help("梗词库与查梗")).data).toEqual([{ tour: "memes", title: "梗词库与查梗", body: "梗词库已关闭。可在设置的功能模块中重新打开。" }]);
    expect((await help("灵感已关闭")).data).toEqual([{ tour: "inspiration", title: "灵感库", body: "灵感已关闭。可在设置的功能模块中重新打开。" }]);
  });
});

describe("app_tour", () => {
  it("opens the tour's page and starts it by hand", async () => {
    setUp();
    const { outcome } = await callTool(tool("app_tour"), { tour: "relations" }, scriptedContext());
    expect(outcome.summary).toBe("已开始教学");
    expect(s().view).toBe("relations");
    expect(useTourStore.getState().active?.id).toBe("relations");
  });

  it("runs the companion's own tour where the author is", async () => {
    setUp();
    await callTool(tool("app_tour"), { tour: "vidozod" }, scriptedContext());
    expect(s().view).toBe("write");
    expect(useTourStore.getState().active?.id).toBe("vidozod");
  });

  it("refuses a switched-off tour and one whose page did not open", async () => {
    setUp({ modules: { storyWeave: false } } as Prefs);
    await expect(callTool(tool("app_tour"), { tour: "story-weave" }, scriptedContext())).rejects.toThrow("故事脉络已在设置里关闭");
    s().setBookChanging(true);
    await expect(callTool(tool("app_tour"), { tour: "lore" }, scriptedContext())).rejects.toThrow("未能打开教学所在的页面");
    expect(useTourStore.getState().active).toBeNull();
  });
});

describe("app_load_tools", () => {
  it("loads a module into the conversation unless its feature is off", async () => {
    setUp({ modules: { memes: false } } as Prefs);
    const context = scriptedContext();
    const { outcome } = await callTool(tool("app_load_tools"), { module: "entity" }, context);
    expect(outcome.summary).toBe("已加载该模块的工具");
    expect(context.modules).toEqual(new Set(["entity"]));
    await expect(callTool(tool("app_load_tools"), { module: "meme" }, context)).rejects.toThrow("梗词库已在设置里关闭");
    await expect(callTool(tool("app_load_tools"), { module: "material" }, context)).rejects.toThrow("当前版本不提供此功能");
    expect(context.modules).toEqual(new Set(["entity"]));
    expect(useAppStore.getState().prefs?.modules).toEqual({ memes: false });
  });
});
