import { describe, expect, it } from "vitest";
import type { Occurrence, Part, Track, WorkingFact } from "../../model/types";
import { CHANGED, deleteLabel, deleteRecords, impactOf, planDeletion, type DeletionModel } from "./deletion";

const fact = (title: string, track: string, parentId?: string): WorkingFact => ({
  title,
  track,
  parentId: parentId ?? null,
  start: 0,
  end: 1440,
  startClock: false,
  endClock: false,
  note: "",
  beats: [],
});
const telling = (id: string, factId: string, from: number, note = ""): Occurrence => ({ id, factId, unitId: null, from, span: 10, note, beats: [] });
const track = (id: string, title: string): Track => ({ id, title, color: 0, hidden: false });

function weave(): DeletionModel {
  const parts: Part[] = [
    { id: "p1", title: "上篇", chapters: 50, units: [], occurrences: [telling("o1", "a", 0, "笔记"), telling("o2", "b1", 10), telling("o3", "c", 20)] },
    { id: "p2", title: "", chapters: 50, units: [], occurrences: [telling("o4", "x", 0)] },
  ];
  return {
    tracks: [track("t1", "主线"), track("t2", "")],
    events: new Map([
      ["a", fact("出发", "t1")],
      ["a1", fact("", "t1", "a")],
      ["b", fact("争吵", "t2")],
      // A scene drawn on t1 whose event lies on t2, and a scene on t2 of an event on t1.
      ["b1", fact("夜谈", "t1", "b")],
      ["a2", fact("回望", "t2", "a")],
      ["c", fact("归来", "t2")],
    ]),
    parts,
  };
}

describe("planDeletion", () => {
  it.each([
    {
      name: "a story line takes its events, their scenes and scenes drawn on it",
      kind: "track" as const,
      id: "t1",
      records: ["a", "a1", "b1", "a2"],
      noun: "故事线",
    },
    { name: "an event takes its scenes", kind: "fact" as const, id: "b", records: ["b", "b1"], noun: "事件" },
    { name: "a scene goes alone", kind: "fact" as const, id: "a2", records: ["a2"], noun: "子事件" },
  ])("$name", ({ kind, id, records, noun }) => {
    const plan = planDeletion(weave(), kind, id)!;
    expect(plan.records).toEqual(records);
    expect(plan.noun).toBe(noun);
  });

  it("shows the impact with the tellings that carry notes", () => {
    const m = weave();
    const plan = planDeletion(m, "track", "t1")!;
    expect(impactOf(m, plan)).toEqual({
      lines: ["将移除 4 个事件来源和 2 次讲述。", "其中 1 次含独立笔记或情节。"],
      details: [
        "事件「出发」 · 主线",
        "子事件「未命名子事件」 · 主线",
        "子事件「夜谈」 · 主线",
        "子事件「回望」 · 未命名故事线",
        "《上篇》中的 2 次讲述，其中 1 次含笔记或情节",
      ],
    });
    expect(deleteLabel(plan, true)).toBe("确认删除故事线");
  });

  it("shows no impact for a lone untold record", () => {
    const m = weave();
    expect(impactOf(m, planDeletion(m, "fact", "a2")!)).toEqual({ lines: [], details: [] });
  });
});

describe("deleteRecords", () => {
  it("deletes a story line with its tellings, closing the part up", () => {
    const m = weave();
    const plan = planDeletion(m, "track", "t1")!;
    const result = deleteRecords(m, "track", "t1", plan.stamp);
    expect(result).toEqual({ ok: true, message: "已删除故事线「主线」及其 2 次讲述。可撤销。", removed: ["a", "a1", "b1", "a2"] });
    expect([...m.events.keys()]).toEqual(["b", "c"]);
    expect(m.tracks.map((t) => t.id)).toEqual(["t2"]);
    expect(m.parts[0].occurrences.map((o) => [o.id, o.from])).toEqual([["o3", 0]]);
  });

  it("refuses once when a note was added after the impact was shown, then deletes", () => {
    const m = weave();
    const shown = planDeletion(m, "fact", "b")!.stamp;
    m.parts[0].occurrences[1] = { ...m.parts[0].occurrences[1], note: "新笔记" };
    expect(deleteRecords(m, "fact", "b", shown)).toEqual({ ok: false, message: CHANGED });
    expect(m.events.has("b")).toBe(true);
    const again = planDeletion(m, "fact", "b")!;
    expect(impactOf(m, again).lines).toEqual(["将移除 2 个事件来源和 1 次讲述。", "其中 1 次含独立笔记或情节。"]);
    expect(deleteRecords(m, "fact", "b", again.stamp)).toMatchObject({ ok: true, message: "已删除事件「争吵」及其 1 次讲述。可撤销。" });
  });

  it("runs the caller's changes just before removing", () => {
    const m = weave();
    const order: string[] = [];
    const result = deleteRecords(m, "fact", "a2", planDeletion(m, "fact", "a2")!.stamp, () => order.push(String(m.events.has("a2"))));
    expect(result).toMatchObject({ ok: true, message: "已删除子事件「回望」。可撤销。" });
    expect(order).toEqual(["true"]);
  });
});
