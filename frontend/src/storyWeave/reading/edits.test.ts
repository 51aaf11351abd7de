import { describe, expect, it } from "vitest";
import type { Occurrence, Part } from "../model/types";
import { addUnit, deleteUnit, movePart, moveTellings, removeTellings, tellEvent, unitRemovalNote, type ReadingContext, type ReadingFact } from "./edits";
import { moveDivider, moveSeam, resizePart, seamBounds, setPartCount, setTellingEnd, setTellingStart } from "./resize";

const tell = (id: string, from: number, span: number, unitId: string | null = null): Occurrence => ({
  id,
  factId: "plain",
  unitId,
  from,
  span,
  note: "",
  beats: [],
});
const part = (id: string, chapters: number | null, occurrences: Occurrence[], units: Part["units"] = []): Part => ({
  id,
  title: id.toUpperCase(),
  chapters,
  units,
  occurrences,
});
const events = new Map<string, ReadingFact>([
  ["ev", { title: "夜袭", start: 0, end: 100 }],
  ["s1", { title: "潜入", parentId: "ev", start: 0, end: 10 }],
  ["s2", { title: "火起", parentId: "ev", start: 20, end: 30 }],
  ["s3", { title: "突围", parentId: "ev", start: 40, end: 50 }],
  ["plain", { title: "", start: 0, end: 5 }],
]);
function context(parts: Part[], unit = "章"): ReadingContext {
  let n = 0;
  return { parts, events, unit, newId: (kind) => `${kind}-${++n}` };
}
const spots = (p: Part) => p.occurrences.map((t) => [t.id, t.from, t.span]);
const ok = (plan: ReturnType<typeof tellEvent>) => {
  if (!plan || "error" in plan) throw new Error(`expected a plan, got ${JSON.stringify(plan)}`);
  return plan;
};

describe("telling an event", () => {
  it("tells an event with three scenes as three tellings in an empty part", () => {
    const plan = ok(tellEvent(context([part("a", 50, [])]), "ev", { partIndex: 0, index: 0, hint: null }));
    expect(plan.parts[0].occurrences.map((t) => [t.factId, t.from, t.span])).toEqual([
      ["s1", 0, 10],
      ["s2", 10, 10],
      ["s3", 20, 10],
    ]);
    expect(plan.report).toBe("已在《A》安排3 个子事件。");
  });

  it("names the unit it lands in and refuses what does not fit", () => {
    const units = [{ id: "u", title: "开端" }];
    const plan = ok(tellEvent(context([part("a", 50, [], units)]), "plain", { partIndex: 0, index: 0, hint: 4 }));
    expect([plan.report, plan.parts[0].occurrences[0].unitId, plan.parts[0].occurrences[0].from]).toEqual(["已在「开端」安排一次讲述。", "u", 4]);
    expect(tellEvent(context([part("a", 12, [tell("x", 0, 10)])], "集"), "plain", { partIndex: 0, index: 1, hint: null })).toEqual({
      error: "《A》的12集放不下这次讲述。",
    });
  });

  it.each([
    { left: 17493, events: "plain", expect: 50 },
    { left: 17513, events: "plain", expect: null },
  ])("a new part needs room for its chapters ($left chapters taken)", ({ left, events: id, expect: size }) => {
    const plan = tellEvent(context([part("big", left, [])]), id, { partIndex: 1, newPart: true, index: 0, hint: null });
    if (size === null) expect(plan).toEqual({ error: "全书剩余章数不足，无法新建50章的篇章。" });
    else
      expect(ok(plan).parts.map((p) => [p.chapters, p.occurrences.length])).toEqual([
        [left, 0],
        [size, 1],
      ]);
  });
});

describe("moving tellings", () => {
  const row = () => part("a", 50, [tell("t0", 0, 10), tell("t1", 10, 10), tell("t2", 20, 10)]);

  it("moves the last telling to a later chapter of its part, and not within its own chapters", () => {
    const later = ok(moveTellings(context([row()]), ["t2"], { partIndex: 0, index: 2, hint: 35 }));
    expect(spots(later.parts[0]).at(-1)).toEqual(["t2", 35, 10]);
    expect(later.report).toBe("已移到《A》的第3个位置。");
    expect(moveTellings(context([row()]), ["t2"], { partIndex: 0, index: 2, hint: 24 })).toBeNull();
  });

  it("reorders inside a part, keeping the spans back to back", () => {
    const plan = ok(moveTellings(context([row()]), ["t0"], { partIndex: 0, index: 2, hint: 5 }));
    expect(spots(plan.parts[0])).toEqual([
      ["t1", 0, 10],
      ["t2", 10, 10],
      ["t0", 20, 10],
    ]);
    expect(moveTellings(context([row()]), ["t0"], { partIndex: 0, index: 0, hint: 30 })).toBeNull();
  });

  it("moves a group into another part and refuses one that does not fit", () => {
    const parts = [row(), part("b", 30, [tell("b0", 0, 10)])];
    const plan = ok(moveTellings(context(parts), ["t0", "t1"], { partIndex: 1, index: 1, hint: null }));
    expect([spots(plan.parts[0]), spots(plan.parts[1]), plan.report]).toEqual([
      [["t2", 0, 10]],
      [
        ["b0", 0, 10],
        ["t0", 9, 10],
        ["t1", 19, 10],
      ],
      "已将 2 次讲述移到《B》。",
    ]);
    const small = [row(), part("b", 12, [tell("b0", 0, 10)])];
    expect(moveTellings(context(small), ["t0", "t1"], { partIndex: 1, index: 1, hint: null })).toEqual({
      error: "目标篇章的可用章数不足，无法保留整组讲述的占章。",
    });
    expect(moveTellings(context(small), ["t0"], { partIndex: 1, index: 1, hint: null })).toEqual({ error: "目标篇章的可用章数不足，无法保留这次讲述的占章。" });
  });

  it("moves parts and removes tellings with the page's texts", () => {
    const parts = [part("a", 10, []), part("b", 10, []), part("c", 10, [])];
    const moved = ok(movePart(context(parts), 0, 3));
    expect([moved.parts.map((p) => p.id), moved.report]).toEqual([["b", "c", "a"], "《A》已移到第3篇。"]);
    expect(movePart(context(parts), 1, 2)).toBeNull();
    const removed = ok(removeTellings(context([row()]), ["t1"]));
    expect([spots(removed.parts[0]), removed.report]).toEqual([
      [
        ["t0", 0, 10],
        ["t2", 10, 10],
      ],
      "已从讲述顺序移除，可撤销。",
    ]);
  });
});

describe("units", () => {
  const units = [
    { id: "u1", title: "起" },
    { id: "u2", title: "承" },
  ];
  const withUnits = () => part("a", 50, [tell("t0", 0, 5, "u1"), tell("t1", 5, 5, "u2"), tell("t2", 10, 5)], units);

  it("refuses an empty name and appends a named unit", () => {
    expect(addUnit(context([withUnits()]), 0, "  ")).toEqual({ error: "请输入名称。" });
    const plan = ok(addUnit(context([withUnits()]), 0, " 转 "));
    expect([plan.parts[0].units.at(-1), plan.report]).toEqual([{ id: "unit-1", title: "转" }, "已在《A》建立「转」。"]);
  });

  it.each([
    { unit: "u1", note: "1 次讲述将按原顺序移入「承」。", after: ["u2", "u2", null] },
    { unit: "u2", note: "1 次讲述将按原顺序移入「未分段」。", after: ["u1", null, null] },
  ])("deleting $unit moves its tellings on", ({ unit, note, after }) => {
    expect(unitRemovalNote(withUnits(), unit)).toBe(note);
    const plan = ok(deleteUnit(context([withUnits()]), 0, unit));
    expect(plan.parts[0].occurrences.map((t) => t.unitId)).toEqual(after);
  });
});

describe("sizing", () => {
  it("resizes a part within its minimum and the book's room, laying out a sizeless one first", () => {
    const parts = [part("a", 20, [tell("t0", 0, 10)]), part("b", null, [tell("x", 0, 10), tell("y", 0, 10)])];
    expect(resizePart(context(parts), 0, 9)).toBeNull();
    expect(ok(resizePart(context(parts), 0, 10)).report).toBe("《A》10章 · 第1–10章。");
    const laid = ok(resizePart(context(parts), 1, 25));
    expect([spots(laid.parts[1]), laid.report]).toEqual([
      [
        ["x", 0, 10],
        ["y", 10, 10],
      ],
      "《B》25章 · 第21–45章。",
    ]);
  });

  it.each([
    { text: "abc", error: "请输入大于零的整数章数。" },
    { text: "0", error: "请输入大于零的整数章数。" },
    { text: "9", error: "当前讲述至少需要保留10章。" },
    { text: "17534", error: "此篇最多可设为17533章。" },
  ])("the part count field refuses $text", ({ text, error }) => {
    expect(setPartCount(context([part("a", 20, [tell("t0", 0, 10)]), part("b", 10, [])]), 0, text)).toEqual({ error });
  });

  it("shares chapters between neighbours at the divider", () => {
    const parts = [part("a", 20, [tell("t0", 0, 5)]), part("b", 20, [tell("t1", 0, 8)])];
    expect(ok(moveDivider(context(parts), 0, 32)).report).toBe("《A》32章，《B》8章。");
    expect(moveDivider(context(parts), 0, 33)).toBeNull();
    expect(moveDivider(context(parts), 0, 4)).toBeNull();
  });

  it("widening a telling's end pushes later ones to start on or after the previous last chapter", () => {
    const parts = [part("a", 50, [tell("t0", 0, 10), tell("t1", 10, 5), tell("t2", 16, 5)])];
    const plan = ok(setTellingEnd(context(parts), 0, 0, 14));
    expect(spots(plan.parts[0])).toEqual([
      ["t0", 0, 15],
      ["t1", 14, 5],
      ["t2", 18, 5],
    ]);
    expect(plan.report).toBe("这次讲述占15章 · 第1–15章。");
    expect(setTellingEnd(context(parts), 0, 0, 50 - 1 - 8 + 1)).toBeNull();
    const start = ok(setTellingStart(context(parts), 0, 1, 9));
    expect(spots(start.parts[0])[1]).toEqual(["t1", 9, 6]);
    expect(setTellingStart(context(parts), 0, 1, 8)).toBeNull();
  });

  it("moves a seam and lays the later tellings back to back, keeping their shared chapters", () => {
    const parts = [part("a", 40, [tell("t0", 0, 10), tell("t1", 9, 5), tell("t2", 14, 5)])];
    expect(seamBounds(parts[0], 0)).toEqual({ min: 1, max: 40 - 10 + 1 });
    const plan = ok(moveSeam(context(parts), 0, 0, 4));
    expect(spots(plan.parts[0])).toEqual([
      ["t0", 0, 4],
      ["t1", 3, 5],
      ["t2", 8, 5],
    ]);
    expect(plan.report).toBe("这次讲述占4章，后续讲述已依次贴齐。");
  });
});
