import { describe, expect, it } from "vitest";
import { testBoard, testCards, tie } from "../fixtures";
import { differenceCounts, eraDifferences } from "./differences";

const cards = new Map(
  testCards([
    [1, "place", "京城"],
    [2, "place", "渡口"],
    [3, "faction", "青云门"],
    [6, "item", "玉佩"],
    [8, "person", "阿青"],
  ]).map((c) => [c.id, c]),
);

describe("differences between eras", () => {
  it("two eras with the same content differ in nothing", () => {
    const doc = testBoard(["e1", "e2"], { 1: [100, 100] }, [tie("h", "holds", 3, 1)]);
    expect(eraDifferences(doc, "e1", "e2", cards)).toEqual([]);
  });

  it("lists a moved person, a new holder, a prop laid at a place and a vanished road", () => {
    const doc = testBoard(["e1", "e2"], { 1: [100, 100], 2: [300, 100] }, [
      tie("h", "holds", 3, 1, { since: "e2" }),
      tie("a", "at", 6, 2, { since: "e2" }),
      tie("r", "links", 1, 2, { mode: "road", carries: [], until: "e2" }),
    ]);
    doc.features.push(
      { id: "q1", shape: "point", role: "person", points: [[10.123, 20]], name: "", since: "e1", until: "e2", ref: { entity: 8 } },
      { id: "q2", shape: "point", role: "person", points: [[40, 50.5]], name: "", since: "e2", ref: { entity: 8 } },
    );
    const list = eraDifferences(doc, "e1", "e2", cards);
    expect(list.map(({ title, was, now, state }) => [state, title, was, now])).toEqual([
      ["更改", "角色 · 阿青", "图上 10.12，20", "图上 40，50.5"],
      ["新增", "道具 · 玉佩", "还没有", "渡口"],
      ["新增", "归属", "还没有", "青云门 · 京城"],
      ["消失", "路线", "京城 · 渡口 · 陆路", "已消失"],
    ]);
    expect(list[1].at).toEqual([300, 100]);
    expect(differenceCounts(list)).toEqual({ 新增: 2, 更改: 1, 消失: 1 });
  });

  it("a shape matched by its history tells a changed outline", () => {
    const doc = testBoard(["e1", "e2"]);
    const area = { shape: "area" as const, role: "land", name: "东洲", rules: [], ref: null };
    doc.features.push(
      {
        ...area,
        id: "s1",
        points: [
          [0, 0],
          [10, 0],
          [10, 10],
        ],
        since: "e1",
        until: "e2",
      },
      {
        ...area,
        id: "s2",
        origin: "s1",
        points: [
          [0, 0],
          [20, 0],
          [20, 20],
        ],
        since: "e2",
      },
    );
    expect(eraDifferences(doc, "e1", "e2", cards).map((d) => [d.state, d.title, d.now])).toEqual([["更改", "东洲", "东洲 · 轮廓已改"]]);
  });
});
