import { describe, expect, it } from "vitest";
import type { Draft, RenameHit } from "../../bridge/api";
import {
  ALL_TICKED,
  chapterUnit,
  hitGroups,
  hitKey,
  isTicked,
  previewFrom,
  renamedText,
  renameUndoneText,
  tickAllLabel,
  tickedCount,
  tickedPicks,
  toggleAllTicks,
  toggleTick,
} from "./renames";

const hit = (chapterId: number, start: number, draftId = 1): RenameHit => ({
  chapterId,
  chapterTitle: `第${chapterId}章`,
  draftId,
  draftTitle: draftId === 1 ? "小说" : "剧本",
  start,
  before: "",
  after: "",
});

const novel: Draft = { id: 1, kind: "novel", title: "小说" };
const script: Draft = { id: 2, kind: "script", title: "剧本" };

describe("the rename panel's words", () => {
  it.each([
    [[novel], "章"],
    [[{ ...script, id: 1 }], "集"],
    [[novel, script], "章或集"],
  ])("counts chapters of %j as %s", (drafts, unit) => {
    expect(chapterUnit(drafts)).toBe(unit);
  });

  it("tells what an apply changed, and what an undo did and left", () => {
    expect(renamedText({ chapters: 3, replaced: 7, undo: { entityId: 1, from: "张三", to: "李四", chapters: [], workId: "w", cardHash: "h" } })).toBe(
      "已把 3 章里的 7 处「张三」改成「李四」",
    );
    const cases: [boolean, string[], string][] = [
      [true, [], "已撤销：「李四」改回了「张三」，正文恢复原样"],
      [false, [], "已撤销，正文恢复原样"],
      [true, ["第二章", "第五章"], "已撤销：「李四」改回了「张三」。「第二章」「第五章」改名后又改过，没有动"],
      [false, ["第二章"], "已撤销。「第二章」改名后又改过，没有动"],
    ];
    for (const [nameRestored, skipped, text] of cases) expect(renameUndoneText({ restored: 1, skipped, nameRestored }, "张三", "李四")).toBe(text);
  });
});

describe("ticks", () => {
  const hits = [hit(1, 0), hit(1, 9), hit(2, 4)];

  it("start all ticked and send every place but the unticked ones", () => {
    const ticks = toggleTick(ALL_TICKED, hitKey(hits[1]));
    expect(tickedCount(ticks, 3)).toBe(2);
    expect(isTicked(ticks, hitKey(hits[1]))).toBe(false);
    expect(tickedPicks(ticks, hits)).toEqual([
      { chapterId: 1, start: 0 },
      { chapterId: 2, start: 4 },
    ]);
    expect(tickedPicks(toggleTick(ticks, hitKey(hits[1])), hits)).toHaveLength(3);
  });

  it("tick or untick all at once: none ticked offers 全部勾上, anything ticked 全部不勾", () => {
    let ticks = ALL_TICKED;
    expect(tickAllLabel(ticks, 3)).toBe("全部不勾");
    ticks = toggleAllTicks(ticks, 3);
    expect(tickedCount(ticks, 3)).toBe(0);
    expect(tickAllLabel(ticks, 3)).toBe("全部勾上");
    // One ticked by hand still counts as some: the button unticks it.
    ticks = toggleTick(ticks, hitKey(hits[2]));
    // With nothing but the ticked ones, the places of the book are not needed.
    expect(tickedPicks(ticks, [])).toEqual([{ chapterId: 2, start: 4 }]);
    expect(tickAllLabel(ticks, 3)).toBe("全部不勾");
    expect(tickedCount(toggleAllTicks(ticks, 3), 3)).toBe(0);
    expect(tickedCount(toggleAllTicks(toggleAllTicks(ticks, 3), 3), 3)).toBe(3);
  });
});

describe("the shown places", () => {
  const hits = [hit(1, 0), hit(1, 5), hit(2, 3), hit(7, 1, 2), hit(7, 8, 2), hit(8, 2, 2)];

  it("group by chapter in answer order, heading a draft where it changes when the book has several", () => {
    const groups = hitGroups(hits, 100, true);
    expect(groups.map((g) => [g.chapterId, g.draftTitle, g.hits.length])).toEqual([
      [1, "小说", 2],
      [2, null, 1],
      [7, "剧本", 2],
      [8, null, 1],
    ]);
    expect(hitGroups(hits, 100, false).every((g) => g.draftTitle === null)).toBe(true);
  });

  it("stop at the limit, inside a chapter too", () => {
    const groups = hitGroups(hits, 4, true);
    expect(groups.flatMap((g) => g.hits.map((h) => hitKey(h)))).toEqual(["1:0", "1:5", "2:3", "7:1"]);
  });
});

describe("the old name of a preview", () => {
  const open = { cardId: 4, from: "张三", to: "张小三" };
  it.each([
    ["no panel: the name left", null, 4, "李四", "王五", "李四"],
    ["a second rename of the same card starts from the first name", open, 4, "张小三", "张老三", "张三"],
    ["another card's panel does not count", open, 5, "张小三", "张老三", "张小三"],
    ["a panel whose new name is not this old one does not count", open, 4, "李四", "王五", "李四"],
    ["back to the first name: nothing to offer", open, 4, "张小三", "张三", null],
  ])("%s", (_, panel, card, oldName, newName, want) => {
    expect(previewFrom(panel, card, oldName, newName)).toBe(want);
  });
});
