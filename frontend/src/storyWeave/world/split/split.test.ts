import { describe, expect, it } from "vitest";
import type { Occurrence, Part, WorkingFact } from "../../model/types";
import { inspectCut, split, type SplitModel, type SplitTools } from "./plan";

const DAY = 1440;

function fact(over: Partial<WorkingFact>): WorkingFact {
  return { title: "", track: "t1", start: 0, end: DAY, startClock: false, endClock: false, note: "", beats: [], ...over };
}

function telling(id: string, factId: string, from: number, span: number, note = ""): Occurrence {
  return { id, factId, unitId: null, from, span, note, beats: [] };
}

function part(occurrences: Occurrence[], chapters: number | null = 50): Part {
  return { id: "p1", title: "第一篇", chapters, units: [], occurrences };
}

function model(facts: [string, WorkingFact][], occurrences: Occurrence[] = [], chapters: number | null = 50): SplitModel {
  return { events: new Map(facts), parts: [part(occurrences, chapters)], beatLinks: [] };
}

function tools(taken: string[] = []): SplitTools {
  let n = 0;
  return {
    newId: (kind) => taken.shift() ?? `${kind}-${++n}`,
    colour: () => "#4275A4",
  };
}

// An event of ten days with two scenes: days 0–3 and 5–8.
const twoScenes = (): [string, WorkingFact][] => [
  ["e", fact({ title: "夜行", end: 10 * DAY, ending: "天亮", opening: "入夜" })],
  ["s1", fact({ title: "出城", parentId: "e", end: 3 * DAY })],
  ["s2", fact({ title: "渡河", parentId: "e", start: 5 * DAY, end: 8 * DAY })],
];

describe("inspectCut", () => {
  it.each([
    { name: "an instant", facts: [["e", fact({ end: 0 })]], id: "e", cut: 0, mode: "external", allowed: false, message: "只发生在一个时刻的事件无法拆分。" },
    { name: "a missing record", facts: twoScenes(), id: "x", cut: DAY, mode: "external", allowed: false, message: "此事件已不存在。" },
    { name: "a fractional minute", facts: twoScenes(), id: "e", cut: 10.5, mode: "external", allowed: false, message: "请在事件横条上选择有效时间。" },
    { name: "an unknown mode", facts: twoScenes(), id: "e", cut: DAY, mode: "sideways", allowed: false, message: "请选择一种拆分方式。" },
    { name: "the event's start", facts: twoScenes(), id: "e", cut: 0, mode: "external", allowed: false, message: "请选事件开始和结束之间的时间。" },
    { name: "a scene's start, internally", facts: twoScenes(), id: "e", cut: 5 * DAY, mode: "internal", allowed: false, target: "s2" },
    {
      name: "inside a scene, internally",
      facts: twoScenes(),
      id: "e",
      cut: DAY,
      mode: "internal",
      allowed: true,
      target: "s1",
      message: "生成相邻的前后两段。",
    },
    {
      name: "between scenes, internally",
      facts: twoScenes(),
      id: "e",
      cut: 4 * DAY,
      mode: "internal",
      allowed: true,
      target: "e",
      message: "在原事件下新建两个子事件。",
      newRecords: 2,
    },
    { name: "a scene cut outside it", facts: twoScenes(), id: "s1", cut: 4 * DAY, mode: "internal", allowed: false, target: "s1" },
    { name: "externally through a scene", facts: twoScenes(), id: "e", cut: 6 * DAY, mode: "external", allowed: true, target: "e", pieces: 2 },
  ])("$name", ({ facts, id, cut, mode, ...want }) => {
    const m = model(facts as [string, WorkingFact][]);
    const check = inspectCut(m.events, m.parts, id, cut, mode as "external");
    expect(check.allowed).toBe(want.allowed);
    if ("message" in want) expect(check.message).toBe(want.message);
    if ("target" in want) expect(check.targetId).toBe(want.target);
    if ("newRecords" in want) expect(check.newRecords).toBe(want.newRecords);
    if ("pieces" in want) expect(check.pieces).toBe(want.pieces);
  });

  it("counts the tellings of the pieces a cut divides, not of scenes it leaves whole", () => {
    const m = model(twoScenes(), [telling("o1", "e", 0, 10), telling("o2", "s1", 10, 10), telling("o3", "s2", 20, 5)]);
    expect(inspectCut(m.events, m.parts, "e", 6 * DAY, "external").message).toBe("2 次讲述会在原处拆开，笔记和情节留在前一段。");
  });
});

describe("split", () => {
  it("cuts an event between its scenes into two events", () => {
    const m = model(twoScenes(), [telling("o1", "e", 0, 10, "要点"), telling("o2", "s1", 10, 10), telling("o3", "s2", 20, 5)]);
    const result = split(m, "e", 4 * DAY, "external", tools());
    expect(result).toEqual({ ok: true, targetName: "夜行", firstNew: "fact-1" });
    expect([...m.events.keys()]).toEqual(["e", "fact-1", "s1", "s2"]);
    const front = m.events.get("e")!;
    const back = m.events.get("fact-1")!;
    expect([front.start, front.end, front.ending, front.opening]).toEqual([0, 4 * DAY, null, "入夜"]);
    expect([back.start, back.end, back.opening, back.ending, back.title, back.color]).toEqual([4 * DAY, 10 * DAY, null, "天亮", "夜行（后段）", "#4275A4"]);
    expect(m.events.get("s2")!.parentId).toBe("fact-1");
    expect(m.events.get("s1")!.parentId).toBe("e");
    // The whole-event telling is divided; the back half goes to the back event's scene.
    const tellings = m.parts[0].occurrences.map((o) => [o.id, o.factId, o.from, o.span, o.note]);
    expect(tellings).toEqual([
      ["o1", "e", 0, 5, "要点"],
      ["occ-2", "s2", 5, 5, ""],
      ["o2", "s1", 10, 10, ""],
      ["o3", "s2", 20, 5, ""],
    ]);
  });

  it("moves beat links with the scenes that went to the back event", () => {
    const m = model([...twoScenes(), ["f", fact({ start: 20 * DAY, end: 21 * DAY })], ["f1", fact({ parentId: "f", start: 20 * DAY, end: 21 * DAY })]]);
    m.events.set("s2", { ...m.events.get("s2")!, beats: [{ id: "b2", text: "" }] });
    m.events.set("f1", { ...m.events.get("f1")!, beats: [{ id: "b9", text: "" }] });
    m.beatLinks = [{ id: "l1", from: { event: "e", scene: "s2", beat: "b2" }, to: { event: "f", scene: "f1", beat: "b9" } }];
    expect(split(m, "e", 4 * DAY, "external", tools()).ok).toBe(true);
    expect(m.beatLinks).toEqual([{ id: "l1", from: { event: "fact-1", scene: "s2", beat: "b2" }, to: { event: "f", scene: "f1", beat: "b9" } }]);
  });

  it("keeps a one-chapter telling on its chapter in both halves", () => {
    const m = model([["e", fact({ title: "雨", end: 2 * DAY })]], [telling("o1", "e", 7, 1)]);
    expect(split(m, "e", DAY, "external", tools()).ok).toBe(true);
    expect(m.parts[0].occurrences.map((o) => [o.factId, o.from, o.span])).toEqual([
      ["e", 7, 1],
      ["fact-1", 7, 1],
    ]);
  });

  it("fills a bare event with two scenes and divides its tellings between them", () => {
    const m = model([["e", fact({ title: "雨", end: 2 * DAY, color: "#397D65" })]], [telling("o1", "e", 0, 4)], null);
    const result = split(m, "e", DAY + 90, "internal", tools());
    expect(result.ok).toBe(true);
    const scenes = [...m.events].filter(([, f]) => f.parentId === "e");
    expect(scenes.map(([, f]) => [f.title, f.start, f.end, f.startClock, f.endClock, f.color])).toEqual([
      ["雨（前段）", 0, DAY + 90, false, true, null],
      ["雨（后段）", DAY + 90, 2 * DAY, true, false, null],
    ]);
    // A sizeless part: both start at 0, the second spans one chapter.
    expect(m.parts[0].occurrences.map((o) => [o.id, o.factId, o.from, o.span])).toEqual([
      ["o1", scenes[0][0], 0, 4],
      ["occ-3", scenes[1][0], 0, 1],
    ]);
  });

  it("refuses an id already in use and leaves everything as it was", () => {
    const m = model(twoScenes(), [telling("o1", "e", 0, 10)]);
    const before = structuredClone({ events: [...m.events], parts: m.parts });
    expect(split(m, "e", 4 * DAY, "external", tools(["fact-9", "o1"]))).toEqual({ ok: false, message: "拆分时未能分配新编号。" });
    expect({ events: [...m.events], parts: m.parts }).toEqual(before);
  });

  it("refuses a cut the planner refuses, changing nothing", () => {
    const m = model(twoScenes());
    expect(split(m, "e", 10 * DAY, "external", tools())).toEqual({ ok: false, message: "请选事件开始和结束之间的时间。" });
    expect(m.events.size).toBe(3);
  });
});
