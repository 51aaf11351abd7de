import { describe, expect, it } from "vitest";
import { chapterRef, delayPlan, dragLabel, moveFact, movePlan } from "./factEdits";
import { unitsOf } from "./timelineModel";
import { chapters, plan, seg } from "./testRows";

const ch = chapters(8);
const novel = unitsOf(false);

describe("patches built from drags", () => {
  it("moves a fact's start within the written chapters and clears its moved mark", () => {
    const s = seg(3, null, {}, { moved: true, color: "#aa0000" });
    const step = moveFact(s, 5, 6, ch, novel)!;
    expect(step.patch).toEqual({ facts: [{ before: s.row, after: { ...s.row, fromChapter: 105, moved: false } }], plans: [] });
    expect(step.toast).toBe("已移动「筑基」");
  });

  it("makes a fact dropped at the beginning a base fact", () => {
    const s = seg(3, null);
    expect(moveFact(s, 0, 6, ch, novel)!.patch.facts[0].after).toEqual({ ...s.row, fromChapter: null, moved: false });
  });

  it("tells that a moved fact leaves its quote behind", () => {
    const s = seg(3, null, { evidence: { chapterId: 103, chapterTitle: "夜雨", quote: "他终于筑基", startOffset: null }, origin: "verified" });
    expect(moveFact(s, 4, 6, ch, novel)!.toast).toBe("移动后不再关联「夜雨」原句");
  });

  it("turns a fact dropped past the frontier into a plan in the same patch", () => {
    const s = seg(3, null, {}, { note: "伏笔", color: "#112233", targetId: 9 });
    const step = moveFact(s, 7, 6, ch, novel)!;
    expect(step.patch.facts).toEqual([{ before: s.row, after: null }]);
    expect(step.patch.plans).toEqual([
      {
        before: null,
        after: {
          id: null,
          entityId: 1,
          key: "境界",
          value: "筑基",
          targetId: 9,
          action: "set",
          chapterId: 107,
          ordinal: null,
          note: "伏笔",
          weaveRef: null,
          color: "#112233",
        },
      },
    ]);
    expect(step.toast).toBe("已改为第 7 章的计划");
    // Beyond the last chapter the plan keeps the bare ordinal.
    expect(moveFact(s, 20, 6, ch, novel)!.patch.plans[0].after).toMatchObject({ chapterId: null, ordinal: 20 });
  });

  it("sends nothing for a drop where the fact already starts", () => {
    expect(moveFact(seg(3, null), 3, 6, ch, novel)).toBeNull();
  });

  it("moves a plan to a chapter's reference, never to the beginning", () => {
    const p = plan({ ordinal: 12 });
    expect(movePlan(p, 4, ch, novel)!.patch.plans).toEqual([{ before: p, after: { ...p, chapterId: 104, ordinal: null } }]);
    expect(movePlan(p, 0, ch, novel)).toBeNull();
    expect(movePlan(p, 12, ch, novel)).toBeNull();
    expect(delayPlan(p, 3, 12, ch).patch.plans[0].after).toMatchObject({ chapterId: null, ordinal: 15 });
  });

  it("labels the drop with the draft's unit", () => {
    const script = unitsOf(true);
    expect([dragLabel(0, 6, false, novel), dragLabel(4, 6, false, script), dragLabel(9, 6, false, novel), dragLabel(9, 6, true, novel)]).toEqual([
      "移到开头",
      "移到第 4 集",
      "改为计划？第 9 章",
      "移到第 9 章",
    ]);
    expect(chapterRef(9, ch)).toEqual({ chapterId: null, ordinal: 9 });
  });
});
