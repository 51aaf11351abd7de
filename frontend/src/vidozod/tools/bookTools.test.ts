import { describe, expect, it, vi } from "vitest";
import { installFakeIpc } from "../../test/fakeIpc";
import { openFixtureBook } from "../../test/storeFixture";
import { callTool, scriptedContext, toolNamed } from "../../test/toolContext";
import { BOOK_TOOLS } from "./bookTools";

const tool = (name: string) => toolNamed(BOOK_TOOLS, name);

describe("book_info", () => {
  it("reads the summary and the current draft's figures together", async () => {
    const ipc = installFakeIpc({
      current_book: () => ({ path: "/books/长河.dirad", title: "长".repeat(130), chapterCount: 12 }),
      word_stats: () => ({ bookWords: 5000, todayWords: 300 }),
    });
    openFixtureBook();
    const { outcome } = await callTool(tool("book_info"), {}, scriptedContext());
    expect(outcome).toEqual({ summary: "查看了作品统计", data: { title: "长".repeat(120) + "…", chapterCount: 12, bookWords: 5000, todayWords: 300 } });
    expect(ipc.calls.find((c) => c.cmd === "word_stats")?.args).toMatchObject({ bookPath: "/books/长河.dirad", draftId: 1 });
  });
});

describe("draft_list", () => {
  it("leaves out screenplay drafts whose file is missing, lists at most 32 and remembers their ids", async () => {
    const drafts = [
      { id: 1, kind: "novel", title: "小说" },
      { id: 2, kind: "script", title: "丢失的剧本", missing: true },
      ...Array.from({ length: 35 }, (_, i) => ({ id: 10 + i, kind: "script", title: "剧".repeat(80) })),
    ];
    installFakeIpc({
      drafts_list: () => ({ drafts, currentDraftId: 1 }),
      draft_word_stats: () => [
        [1, { bookWords: 900, todayWords: 0 }],
        [10, { bookWords: 40, todayWords: 0 }],
      ],
    });
    openFixtureBook();
    const context = scriptedContext();
    const { outcome } = await callTool(tool("draft_list"), {}, context);
    const data = outcome.data as { current: number; drafts: { id: number; title: string; kind: string; words: number | null }[] };
    expect(outcome.summary).toBe("查看了 32 份稿件");
    expect(data.current).toBe(1);
    expect(data.drafts.map((d) => d.id)).toEqual([1, ...Array.from({ length: 31 }, (_, i) => 10 + i)]);
    expect(data.drafts[0]).toEqual({ id: 1, title: "小说", kind: "novel", words: 900 });
    expect(data.drafts[1]).toEqual({ id: 10, title: "剧".repeat(70) + "…", kind: "script", words: 40 });
    expect(data.drafts[2].words).toBeNull();
    expect(context.known.get("draft")?.has(2)).toBe(false);
    expect(context.known.get("draft")?.size).toBe(32);
  });
});

describe("draft_switch", () => {
  it("switches only to a draft the model was shown, through the agent's switch", async () => {
    installFakeIpc();
    openFixtureBook();
    const switchDraft = vi.fn(async () => true);
    const context = scriptedContext({ switchDraft });
    await expect(callTool(tool("draft_switch"), { draftId: 2 }, context)).rejects.toThrow("请先查询这些对象的编号");
    expect(switchDraft).not.toHaveBeenCalled();
    context.remember("draft", [2]);
    expect((await callTool(tool("draft_switch"), { draftId: 2 }, context)).outcome).toEqual({ summary: "已切换稿件" });
    expect(switchDraft).toHaveBeenCalledWith(2);
  });

  it("says so when the switch did not happen", async () => {
    installFakeIpc();
    openFixtureBook();
    // The current draft needs no lookup first.
    const context = scriptedContext({ switchDraft: async () => false });
    await expect(callTool(tool("draft_switch"), { draftId: 1 }, context)).rejects.toThrow("未能切换稿件");
  });

  it("is an extra navigation tool of the book module", () => {
    expect(tool("draft_switch")).toMatchObject({ module: "book", risk: "nav", extra: true });
  });
});
