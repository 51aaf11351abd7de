import { describe, expect, it } from "vitest";
import type { MemeAuthor, MemePatch, MemeView } from "../../bridge/wire";
import { memeAuthor as author, memeEntry as entry } from "../../test/memeFixture";
import { installFakeIpc } from "../../test/fakeIpc";
import { openFixtureBook, s } from "../../test/storeFixture";
import { callTool, scriptedContext, toolNamed, type ScriptedContext } from "../../test/toolContext";
import { MEME_TOOLS, restorePatch } from "./memeTools";

const tool = (name: string) => toolNamed(MEME_TOOLS, name);

/** The catalogue behind the fake back end; updates apply the patch to the author layer and refuse a stale `expected`. */
function catalogue(entries: MemeView[]) {
  const byId = new Map(entries.map((e) => [e.id, e]));
  const stale = (id: number, expected: unknown) => expected !== undefined && JSON.stringify(byId.get(id)!.author) !== JSON.stringify(expected);
  const ipc = installFakeIpc({
    meme_search: () => ({ items: entries.map((e) => ({ id: e.id })), total: entries.length, nextOffset: null }),
    meme_find_in_text: () => entries.map((e) => ({ id: e.id })),
    meme_get: (args) => ({ entry: byId.get(args.id as number)!, original: null }),
    meme_stats: () => ({ staleDays: 3, level: "moderate" }),
    meme_create: (args) => {
      const created = entry(40, { ...(args.fields as Partial<MemeView>), author: author({ note: args.note as string }) });
      byId.set(40, created);
      return created;
    },
    meme_delete: () => null,
    meme_update: (args) => {
      const id = args.id as number;
      const patch = args.patch as MemePatch;
      if (stale(id, patch.expected)) throw "词条已在别处修改，请重新查看。";
      const old = byId.get(id)!;
      const edits: Record<string, unknown> = { ...old.author.edits };
      for (const [key, value] of Object.entries(patch.edits ?? {})) {
        if (value === null) delete edits[key];
        else edits[key] = value;
      }
      const next: MemeAuthor = {
        edits,
        note: patch.note ?? old.author.note,
        risk: patch.risk === undefined ? old.author.risk : patch.risk,
        starred: patch.starred ?? old.author.starred,
        hidden: old.author.hidden,
      };
      const updated = { ...old, ...(edits as Partial<MemeView>), author: next };
      byId.set(id, updated);
      return updated;
    },
    meme_set_hidden: (args) => {
      const id = args.id as number;
      if (args.expected !== undefined && byId.get(id)!.author.hidden !== args.expected) throw "词条已在别处修改，请重新查看。";
      byId.set(id, { ...byId.get(id)!, author: { ...byId.get(id)!.author, hidden: args.hidden as boolean } });
      return null;
    },
  });
  openFixtureBook();
  return { ipc, byId, argsOf: (cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args) };
}

function shown(...ids: number[]): ScriptedContext {
  const context = scriptedContext();
  context.remember("meme", ids);
  return context;
}

const memesVersion = () => s().memesVersion;

describe("looking memes up", () => {
  const five = [1, 2, 3, 4, 5].map((id) =>
    entry(id, { aliases: ["别".repeat(50), "b", "c", "d", "e", "f", "g"], risk: id % 4, detailState: id === 2 ? "none" : "ready" }),
  );

  it("meme_search reads and sends only the first two, each with at most six aliases, and the book's level", async () => {
    const { argsOf } = catalogue(five);
    const context = scriptedContext();
    const { outcome } = await callTool(tool("meme_search"), { query: "破防", tag: "网络", era: "2020", risk: 2 }, context);
    expect(argsOf("meme_search")).toEqual([{ filters: { query: "破防", tag: "网络", era: "2020", risk: 2, limit: 2 }, forAi: true }]);
    expect(argsOf("meme_get")).toEqual([
      { id: 1, load: true, forAi: true },
      { id: 2, load: true, forAi: true },
    ]);
    expect(outcome.summary).toBe("查了 2 条梗");
    expect(outcome.data).toEqual({
      items: [
        { id: 1, title: "梗1", aliases: ["别".repeat(40) + "…", "b", "c", "d", "e", "f"], summary: "释义1", risk: "注意", era: "2020", cached: true },
        { id: 2, title: "梗2", aliases: ["别".repeat(40) + "…", "b", "c", "d", "e", "f"], summary: "释义2", risk: "慎用", era: "2020", cached: false },
      ],
      staleDays: 3,
      level: "适中",
    });
    expect(context.known.get("meme")).toEqual(new Set([1, 2]));
    expect(context.check).toHaveBeenCalledTimes(3);
  });

  it("says so when nothing is found", async () => {
    catalogue([]);
    const { outcome } = await callTool(tool("meme_search"), { query: "无" }, scriptedContext());
    expect(outcome).toEqual({ summary: "本机词库没有找到相关梗", data: { items: [], staleDays: 3, level: "适中" } });
  });

  it("meme_find_in_selection looks in the selection and refuses a blank one", async () => {
    const { argsOf } = catalogue(five.slice(0, 1));
    const { outcome } = await callTool(tool("meme_find_in_selection"), {}, scriptedContext({ selection: "他当场破防了" }));
    expect(argsOf("meme_find_in_text")).toEqual([{ text: "他当场破防了", forAi: true }]);
    expect(outcome.summary).toBe("查了 1 条梗");
    await expect(callTool(tool("meme_find_in_selection"), {}, scriptedContext({ selection: " \n " }))).rejects.toThrow("请先在正文选中文字");
  });

  it("meme_read sends the clipped entry with the author's note, only for a meme found before", async () => {
    catalogue([entry(7, { title: "题".repeat(120), usage: "用".repeat(320), author: author({ note: "我的笔记" }), risk: 3 })]);
    await expect(callTool(tool("meme_read"), { id: 7 }, scriptedContext())).rejects.toThrow("请先查询这些对象的编号");
    const { outcome } = await callTool(tool("meme_read"), { id: 7 }, shown(7));
    expect(outcome.summary).toBe("读了梗词条「" + "题".repeat(40) + "…」");
    expect(outcome.data).toEqual({
      id: 7,
      title: "题".repeat(100) + "…",
      summary: "释义7",
      origin: "",
      usage: "用".repeat(300) + "…",
      note: "我的笔记",
      era: "2020",
      risk: "高敏感",
      level: "适中",
      cached: true,
    });
  });
});

describe("meme_add", () => {
  it("creates the entry with its note, tells the meme views, and undoes by deleting it guarded by its author layer", async () => {
    const { argsOf } = catalogue([]);
    const context = scriptedContext();
    const before = memesVersion();
    const { summary, outcome } = await callTool(tool("meme_add"), { title: "电子榨菜", aliases: ["下饭视频"], note: "吃饭时看" }, context);
    expect(summary).toBe("新建梗词条「电子榨菜」");
    expect(argsOf("meme_create")).toEqual([{ fields: { title: "电子榨菜", aliases: ["下饭视频"] }, note: "吃饭时看" }]);
    expect(outcome).toMatchObject({ summary: "已新建梗词条「电子榨菜」", data: { id: 40 } });
    expect(context.known.get("meme")).toEqual(new Set([40]));
    expect(memesVersion()).toBe(before + 1);
    await outcome.undo!();
    expect(argsOf("meme_delete")).toEqual([{ id: 40, deleted: true, expected: author({ note: "吃饭时看" }) }]);
    expect(memesVersion()).toBe(before + 2);
  });

  it("needs a title", async () => {
    catalogue([]);
    await expect(callTool(tool("meme_add"), { summary: "x" }, scriptedContext())).rejects.toThrow("缺少参数 title");
  });
});

describe("the author's layer", () => {
  it("meme_edit writes the given fields guarded by the read layer; undo clears what it added and restores the earlier edits", async () => {
    const earlier = author({ edits: { summary: "旧的自改" }, note: "旧笔记", risk: 2 });
    const { byId, argsOf } = catalogue([entry(9, { author: earlier })]);
    const { summary, outcome } = await callTool(tool("meme_edit"), { id: 9, title: "新题", summary: "新释义", note: "新笔记" }, shown(9));
    expect(summary).toBe("修改梗词条「梗9」");
    expect(argsOf("meme_get")).toEqual([{ id: 9, forAi: true }]);
    expect(argsOf("meme_update")[0]).toEqual({ id: 9, patch: { edits: { title: "新题", summary: "新释义" }, note: "新笔记", expected: earlier } });
    expect(outcome.summary).toBe("已修改梗词条「新题」");
    await outcome.undo!();
    expect(argsOf("meme_update")[1]).toEqual({
      id: 9,
      patch: {
        edits: { title: null, summary: "旧的自改" },
        note: "旧笔记",
        risk: 2,
        starred: false,
        expected: author({ edits: { summary: "新释义", title: "新题" }, note: "新笔记", risk: 2 }),
      },
    });
    expect(byId.get(9)!.author).toEqual(earlier);
  });

  it("meme_edit without a note leaves the note alone", async () => {
    const { argsOf } = catalogue([entry(9, { author: author({ note: "留着" }) })]);
    await callTool(tool("meme_edit"), { id: 9, era: "2019" }, shown(9));
    expect(argsOf("meme_update")[0].patch).toEqual({ edits: { era: "2019" }, expected: author({ note: "留着" }) });
  });

  it.each([
    [true, "已收藏梗词条"],
    [false, "已取消收藏梗词条"],
  ])("meme_star sets the star to %s and undoes it", async (starred, done) => {
    const { byId } = catalogue([entry(9, { author: author({ starred: !starred }) })]);
    const { outcome } = await callTool(tool("meme_star"), { id: 9, starred }, shown(9));
    expect(outcome.summary).toBe(done);
    expect(byId.get(9)!.author.starred).toBe(starred);
    await outcome.undo!();
    expect(byId.get(9)!.author.starred).toBe(!starred);
  });

  it("a write and its undo fail with the command's text once the layer changed elsewhere", async () => {
    const { byId } = catalogue([entry(9)]);
    const parsed = tool("meme_star").parse(JSON.stringify({ id: 9, starred: true }));
    if (!parsed.ok) throw new Error(parsed.error);
    const prepared = await parsed.action.prepare(shown(9));
    byId.set(9, entry(9, { author: author({ note: "别处改的" }) }));
    await expect(prepared.run()).rejects.toBe("词条已在别处修改，请重新查看。");
    byId.set(9, entry(9));
    const { outcome } = await callTool(tool("meme_edit"), { id: 9, title: "新" }, shown(9));
    byId.set(9, { ...byId.get(9)!, author: author({ edits: { title: "再改" } }) });
    await expect(outcome.undo!()).rejects.toBe("词条已在别处修改，请重新查看。");
  });

  it("meme_hide hides guarded by the old value and undoes back to it", async () => {
    const { byId, argsOf } = catalogue([entry(9)]);
    const before = memesVersion();
    const { outcome } = await callTool(tool("meme_hide"), { id: 9 }, shown(9));
    expect(outcome.summary).toBe("已隐藏梗词条");
    expect(byId.get(9)!.author.hidden).toBe(true);
    await outcome.undo!();
    expect(argsOf("meme_set_hidden")).toEqual([
      { id: 9, hidden: true, expected: false },
      { id: 9, hidden: false, expected: true },
    ]);
    expect(byId.get(9)!.author.hidden).toBe(false);
    expect(memesVersion()).toBe(before + 2);
  });

  it("the restore patch clears every edit the write left and lays the read ones over it", () => {
    const read = author({ edits: { a: 1 }, note: "n", risk: 0, starred: true });
    const updated = author({ edits: { a: 2, b: 3 }, note: "m" });
    expect(restorePatch(read, updated)).toEqual({ edits: { a: 1, b: null }, note: "n", risk: 0, starred: true, expected: updated });
  });
});
