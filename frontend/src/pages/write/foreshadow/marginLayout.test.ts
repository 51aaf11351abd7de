import { describe, expect, it } from "vitest";
import type { AnchorView, RegistryView, RevealView } from "../../../bridge/wireForeshadow";
import {
  buildNotes,
  clueStatus,
  cutUnderHighlight,
  dueFinding,
  dueLabel,
  keysAt,
  laneHeight,
  lineSegment,
  mainReveal,
  mergeSegments,
  placeNotes,
  revealClueChapters,
  type Segment,
} from "./marginLayout";
import {
  assignChoices,
  checkChoice,
  checkClue,
  checkDrop,
  checkReveal,
  CHOICE_CHANGED,
  CLUE_CHANGED,
  DROP_CLUES_CHANGED,
  DROP_SELECTION_CHANGED,
  DROP_TARGET_CHANGED,
  REVEAL_CHANGED,
} from "./marginEdits";
import { anchorView } from "../../../test/foreshadowFixture";
import { computeMarginRecords, type ChapterNumbering, type ClueRecord, type RevealEntry } from "./tracking";

const numbering: ChapterNumbering = new Map([
  [1, { number: 1, title: "第一章" }],
  [2, { number: 2, title: "第二章" }],
  [3, { number: 3, title: "第三章" }],
]);

const CH1 = "她又看见那只铜铃。\n风很大，铜铃在响。\n母亲的信还在抽屉里。";
const CH2 = "原来铜铃是母亲留下的。";

const at = (text: string, part: string) => {
  const start = text.indexOf(part);
  return { start, end: start + part.length };
};

const anchor = (id: number, chapterId: number, text: string, quote: string, over: Partial<AnchorView> = {}) =>
  anchorView(id, chapterId, at(text, quote).start, quote, { chapterTitle: numbering.get(chapterId)!.title, ...over });

const reveal = (id: number, title: string, anchorId: number | null): RevealView => ({ id, title, kind: "reveal", anchorId });

/** Two passages of clue 10 in chapter 1, clue 11 on the letter, and a reveal in chapter 2 linked to clue 10. */
function fixture(): RegistryView {
  return {
    session: "a1",
    anchors: [
      anchor(1, 1, CH1, "那只铜铃"),
      anchor(2, 1, CH1, "铜铃在响"),
      anchor(3, 1, CH1, "母亲的信"),
      anchor(4, 2, CH2, "铜铃是母亲留下的", { clue: false, reveal: true }),
    ],
    clues: [
      { id: 10, anchorId: 1, anchorIds: [1, 2], date: { chapterId: null, ordinal: null, source: null } },
      { id: 11, anchorId: 3, anchorIds: [3], date: { chapterId: 2, ordinal: null, source: "author" } },
    ],
    reveals: [reveal(20, "铜铃的来历", 4), reveal(21, "信的内容", null)],
    links: [{ clueId: 10, revealId: 20, kind: "manual", reason: "", live: true }],
  };
}

describe("notes of the margin", () => {
  const records = computeMarginRecords(fixture(), 1, CH1, CH1, numbering, []);
  const levels = new Map([
    [`clue:10@${at(CH1, "那只铜铃").start}`, 40],
    [`clue:10@${at(CH1, "铜铃在响").start}`, 70],
    [`clue:11@${at(CH1, "母亲的信").start}`, 100],
  ]);
  const notes = buildNotes(records, (key, start) => levels.get(`${key}@${start}`) ?? null);

  it("gives the two passages of one clue one note at the upper passage, with the reveal once", () => {
    const clue = notes.find((n) => n.key === "clue:10");
    expect(clue?.kind).toBe("clue");
    if (clue?.kind !== "clue") return;
    expect([clue.y, clue.record.anchorId, clue.passages.length]).toEqual([40, 1, 2]);
    expect(clue.reveals.map((r) => r.story.id)).toEqual([20]);
    expect(notes.map((n) => n.key).sort()).toEqual(["clue:10", "clue:11"]);
  });

  it("leaves out records that have no screen line", () => {
    expect(buildNotes(records, () => null)).toEqual([]);
  });

  it("places notes of adjacent lines 8 apart with a connector when pushed down more than 8", () => {
    const placed = placeNotes(
      buildNotes(records, (key) => (key === "clue:10" ? 20 : 30)),
      (key) => (key === "clue:10" ? 50 : undefined),
    );
    expect(placed.map((p) => [p.key, p.top, p.height, p.connector])).toEqual([
      ["clue:10", 5, 50, false],
      // 30 − 15 = 15 is taken; 5 + 50 + 8 = 63, far below its line.
      ["clue:11", 63, 64, true],
    ]);
    // The first note never stands above the lane.
    expect(
      placeNotes(
        buildNotes(records, (key) => (key === "clue:10" ? 4 : 200)),
        () => 40,
      )[0].top,
    ).toBe(0);
  });

  it("sizes the lane by the last note, the missing box and an open detail part", () => {
    const placed = placeNotes(
      buildNotes(records, (key) => (key === "clue:10" ? 20 : 200)),
      () => 40,
    );
    // The last note stands at 200 − 15 = 185.
    expect(laneHeight(placed, false, undefined, null)).toEqual({ height: 185 + 40 + 8, missingTop: 233 });
    expect(laneHeight(placed, true, undefined, null).height).toBe(233 + 38 + 8);
    expect(laneHeight(placed, true, 50, 400).height).toBe(408);
    expect(laneHeight([], true, undefined, null)).toEqual({ height: 46, missingTop: 0 });
  });
});

describe("underlines", () => {
  const area = { top: 100, left: 50, right: 650, fontSize: 18, underlineOffset: 5 };
  it.each<[string, "clue" | "reveal", number]>([
    // max(L = 100 + 0.93 × 32 = 129.76, bottom 128 + 5) − 100 + 3 = 36
    ["clue", "clue", 36],
    // a reveal sits F/4 lower
    ["reveal", "reveal", 41],
  ])("levels a %s line under its row", (_name, kind, y) => {
    const made = lineSegment("k", kind, { top: 102, bottom: 128, left: 40, right: 700, rowTop: 100, rowHeight: 32 }, area);
    expect(made?.segment).toEqual({ key: "k", kind, left: 0, right: 600, y });
    expect(made?.hit).toEqual({ key: "k", left: 0, right: 600, top: 2, bottom: y + 1 });
  });

  it("drops a line outside the writing area", () => {
    expect(lineSegment("k", "clue", { top: 102, bottom: 128, left: 660, right: 700, rowTop: 100, rowHeight: 32 }, area)).toBeNull();
  });

  it("merges touching segments of one key on one level only", () => {
    const s = (key: string, left: number, right: number, y = 10): Segment => ({ key, kind: "clue", left, right, y });
    expect(mergeSegments([s("a", 0, 10), s("a", 10, 20), s("a", 30, 40), s("b", 20, 30), s("a", 0, 10, 20)])).toEqual([
      s("a", 0, 20),
      s("a", 30, 40),
      s("a", 0, 10, 20),
      s("b", 20, 30),
    ]);
  });

  it("cuts plain underlines where a highlighted one overlaps them and draws the highlighted last", () => {
    const s = (key: string, left: number, right: number): Segment => ({ key, kind: "clue", left, right, y: 10 });
    expect(cutUnderHighlight([s("a", 0, 100), s("b", 40, 60)], new Set(["b"]))).toEqual([s("a", 0, 40), s("a", 60, 100), s("b", 40, 60)]);
    expect(
      keysAt(
        [
          { key: "a", left: 0, right: 10, top: 0, bottom: 10 },
          { key: "b", left: 5, right: 20, top: 0, bottom: 10 },
        ],
        7,
        5,
      ),
    ).toEqual(["a", "b"]);
  });
});

describe("what a note says", () => {
  const story = (id: number, title = `揭示${id}`): RevealView => reveal(id, title, null);
  const entry = (id: number, located: boolean, state: RevealEntry["state"] = located ? "normal" : null): RevealEntry => ({
    story: story(id),
    chapterId: located ? 2 : null,
    source: located ? { anchor: anchor(9, 2, CH2, "铜铃"), start: 2, end: 4, quote: "铜铃" } : null,
    state,
  });

  it.each<[string, RevealEntry[], ReturnType<typeof dueFinding>, boolean, string, string | null]>([
    ["counts located reveals of several", [entry(1, true), entry(2, false)], null, false, "揭示 1/2", null],
    ["a located reveal", [entry(1, true)], null, false, "已揭示", null],
    ["a deleted reveal passage", [entry(1, false, "deleted")], null, false, "需核对", "揭示原文已删除"],
    ["a changed reveal passage", [entry(1, false, "changed")], null, false, "需核对", "揭示原文已改动，位置待确认"],
    ["a reveal passage not found before the clue", [entry(1, false, "normal")], null, false, "需核对", "揭示原文待核对"],
    ["an overdue waiting reveal", [entry(1, false)], { kind: "overdue", by: 2 }, true, "逾期 2 章", null],
    ["due in this chapter", [entry(1, false)], { kind: "due" }, true, "本章到期", null],
    ["a waiting reveal", [entry(1, false)], null, false, "待揭示", null],
    ["no reveal", [], null, false, "待安排", null],
  ])("%s", (_name, reveals, finding, hasDate, text, check) => {
    const status = clueStatus(reveals, finding, hasDate, false, "章");
    expect([status.text, status.check]).toEqual([text, check]);
  });

  it.each<[string, RevealEntry[], boolean, boolean]>([
    ["a waiting reveal without a due date", [entry(1, false)], false, true],
    ["a due date without a reveal", [], true, true],
    ["neither reveal nor due date", [], false, false],
    ["a located reveal with a due date", [entry(1, true)], true, false],
    ["a reveal passage to check", [entry(1, false, "changed")], true, false],
  ])("offers the due control or not: %s", (_name, reveals, hasDate, reminder) => {
    expect(clueStatus(reveals, null, hasDate, false, "章").reminder).toBe(reminder);
  });

  it("titles a clue by its first located reveal, else the first needing a check", () => {
    expect(mainReveal([entry(1, false), entry(2, false, "changed"), entry(3, true)])?.story.id).toBe(3);
    expect(mainReveal([entry(1, false), entry(2, false, "changed")])?.story.id).toBe(2);
    expect(mainReveal([])).toBeNull();
  });

  it("reads due dates from the chapter being written", () => {
    const date = (chapterId: number | null, ordinal: number | null) => ({ chapterId, ordinal, source: "author" as const });
    expect(dueFinding(date(1, null), numbering, 3)).toEqual({ kind: "overdue", by: 2 });
    expect(dueFinding(date(3, null), numbering, 3)).toEqual({ kind: "due" });
    expect(dueFinding(date(null, 5), numbering, 3)).toEqual({ kind: "approaching", within: 2 });
    expect(dueFinding(date(null, 9), numbering, 3)).toBeNull();
    expect(dueLabel(date(null, 12), numbering, "章", null)).toBe("预计第 12 章揭示");
    expect(dueLabel(date(99, null), numbering, "章", null)).toBe("预计章已删除，请重新选择");
    expect(dueLabel({ chapterId: null, ordinal: null, source: "author" }, numbering, "集", null)).toBe("预计集已删除，请重新选择");
    expect(dueLabel({ chapterId: null, ordinal: null, source: null }, numbering, "章", null)).toBe("预计揭示章");
  });

  it("names the chapters of a reveal's clue passages once each, ascending", () => {
    const record = {
      story: story(1),
      anchorId: 1,
      start: 0,
      end: 1,
      changed: false,
      clues: [3, 1, 3].map((chapterId, i) => ({ clueId: i, anchorId: i, chapterId, start: 0, end: 1, quote: "x" })),
    };
    expect(revealClueChapters(record, numbering, "章")).toBe("第 1、3 章伏笔");
  });
});

describe("fresh checks of the margin's edits", () => {
  it("refuses a reveal edit when the reveal or its passage changed", () => {
    const fresh = fixture();
    expect(() => checkReveal(fresh, 20, 4)).not.toThrow();
    expect(() => checkReveal(fresh, 20, 5)).toThrow(REVEAL_CHANGED);
    expect(() => checkReveal(fresh, 99, 4)).toThrow(REVEAL_CHANGED);
  });

  it.each<[string, number, number | null, boolean]>([
    ["a row whose link holds", 10, 20, true],
    ["a row whose link is gone", 10, 21, false],
    ["a row without reveal of a clue that has links", 10, null, false],
    ["a row without reveal of a clue without links", 11, null, true],
    ["a clue that is gone", 12, null, false],
  ])("checks %s", (_name, clueId, revealId, passes) => {
    const run = () => checkClue(fixture(), { clueId, revealId });
    if (passes) expect(run).not.toThrow();
    else expect(run).toThrow(CLUE_CHANGED);
  });

  it("offers a clue only reveals it is not linked to and that come after it", () => {
    const fresh = fixture();
    expect(assignChoices(fresh, 11, numbering).map((r) => r.id)).toEqual([20, 21]);
    expect(assignChoices(fresh, 10, numbering).map((r) => r.id)).toEqual([21]);
    expect(() => checkChoice(fresh, 10, 20, numbering)).toThrow(CHOICE_CHANGED);
    // A reveal whose passage now stands before every passage of the clue is no choice.
    fresh.anchors[3] = { ...fresh.anchors[3], chapterId: 1, ...at(CH1, "她又看见") };
    expect(() => checkChoice(fresh, 11, 20, numbering)).toThrow(CHOICE_CHANGED);
  });

  describe("a confirmed text drop", () => {
    const selection = (part: string) => ({ text: CH1, ...at(CH1, part) });
    const target = { clueId: 11, anchorId: 3 };
    const fresh = () => ({ content: CH1, registry: fixture() });

    it("adds a selection that overlaps no clue, as a passage of the stored text", () => {
      expect(checkDrop(fresh(), 1, numbering, [], target, selection("风很大"), { kind: "add" })).toEqual({
        kind: "add",
        session: "a1",
        passage: { chapterId: 1, quote: "风很大", start: at(CH1, "风很大").start },
      });
    });

    it("merges the chosen clue while it still covers the selection", () => {
      expect(checkDrop(fresh(), 1, numbering, [], target, selection("铜铃在响"), { kind: "merge", sourceClueId: 10 })).toEqual({
        kind: "merge",
        session: "a1",
        sourceClueId: 10,
      });
    });

    it.each<[string, () => Parameters<typeof checkDrop>, string]>([
      [
        "the target lost its passage",
        () => [fresh(), 1, numbering, [], { clueId: 11, anchorId: 1 }, selection("风很大"), { kind: "add" }],
        DROP_TARGET_CHANGED,
      ],
      [
        "the stored text no longer holds the selection",
        () => [{ content: "全新的正文。", registry: fixture() }, 1, numbering, [], target, selection("风很大"), { kind: "add" }],
        DROP_SELECTION_CHANGED,
      ],
      ["an add over a clue's passage", () => [fresh(), 1, numbering, [], target, selection("那只铜铃"), { kind: "add" }], DROP_CLUES_CHANGED],
      [
        "a merge of a clue that no longer covers it",
        () => [fresh(), 1, numbering, [], target, selection("风很大"), { kind: "merge", sourceClueId: 10 }],
        DROP_CLUES_CHANGED,
      ],
    ])("is refused when %s", (_name, args, text) => {
      expect(() => checkDrop(...args())).toThrow(text);
    });
  });
});

// A record is what the tracking functions compute; the merge of reveal entries prefers a located one.
describe("the reveals of a clue note over several passages", () => {
  it("keeps one entry per reveal and takes the located one", () => {
    const base = computeMarginRecords(fixture(), 1, CH1, CH1, numbering, []);
    const [first, second] = base.clues.filter((c) => c.clueId === 10) as [ClueRecord, ClueRecord];
    const waiting: RevealEntry = { ...first.reveals[0], source: null, state: null };
    const records = { ...base, clues: [{ ...first, reveals: [waiting] }, second, ...base.clues.filter((c) => c.clueId !== 10)] };
    const note = buildNotes(records, () => 10).find((n) => n.key === "clue:10");
    expect(note?.kind === "clue" && note.reveals.map((r) => r.source !== null)).toEqual([true]);
  });
});
