import { describe, expect, it } from "vitest";
import type { BoardCard, Feature, Point, Tie, WorldDocument } from "../../../bridge/wireWorld";
import { blankDocument } from "../board";
import {
  courseLength,
  cutHandles,
  cutOf,
  detour,
  moveCutEnd,
  liftCut,
  readScale,
  scaleRows,
  setCarries,
  setCut,
  spanStep,
  startingDistance,
  storyLength,
} from "./roads";

const place = (entity: number, at: Point): Feature => ({
  id: `p${entity}`,
  shape: "point",
  role: "place",
  ref: { entity },
  points: [at],
  name: "",
  since: "e1",
});
const link = (id: string, from: number, to: number, mode: "road" | "water" = "road"): Tie => ({
  id,
  kind: "links",
  from,
  to,
  mode,
  source: "author",
  since: "e1",
  carries: [],
});
const line = (tie: string, points: Point[]): Feature => ({ id: `l-${tie}`, shape: "line", role: "route", ref: { tie }, points, name: "", since: "e1" });

function board(withDetour: boolean): WorldDocument {
  const doc = blankDocument("e1");
  doc.eras.push({ id: "e2", title: "乱世", when: "", start: null, weaveFactIds: [] }, { id: "e3", title: "太平", when: "", start: null, weaveFactIds: [] });
  doc.features.push(place(1, [0, 0]), place(2, [300, 400]), place(3, [300, 0]));
  doc.ties.push(link("a", 1, 2));
  doc.features.push(
    line("a", [
      [0, 0],
      [300, 400],
    ]),
  );
  if (withDetour) {
    doc.ties.push(link("b", 1, 3), link("c", 3, 2, "water"));
    doc.features.push(
      line("b", [
        [0, 0],
        [300, 0],
      ]),
      line("c", [
        [300, 0],
        [300, 400],
      ]),
    );
  }
  return doc;
}
const cards = new Map<number, BoardCard>(
  [
    [1, "渡口"],
    [2, "青石镇"],
    [3, "雾泽"],
  ].map(([id, name]) => [id as number, { id: id as number, type: "place", name: name as string, aliases: [], source: "manual", parentId: null }]),
);
const route = (doc: WorldDocument) => doc.ties.find((t) => t.id === "a")!;
const form = { reason: "山崩", span: [0, 1] as [number, number], from: "e2", until: null };

describe("the road panel", () => {
  it("cutting the only route leaves no way round; a second way through a third place is found", () => {
    const alone = setCut(board(false), route(board(false)), form);
    expect(detour(alone, route(alone), "e2")).toBeNull();
    const round = setCut(board(true), route(board(true)), form);
    expect(detour(round, route(round), "e2")!.map((id) => cards.get(id)!.name)).toEqual(["渡口", "雾泽", "青石镇"]);
    // Before the cut's first era the road itself is open.
    expect(detour(round, route(round), "e1")).toEqual([1, 2]);
  });

  it("a cut holds from its start era until it reopens, and lifting it ends it there", () => {
    const doc = setCut(board(false), route(board(false)), { ...form, reason: "大雪", span: [0.2, 0.6], until: "e3" });
    const cut = cutOf(doc, route(doc), "e2")!;
    expect(cut).toMatchObject({ kind: "cut", from: 1, to: 2, mode: "road", label: "大雪", span: [0.2, 0.6], source: "author", since: "e2", until: "e3" });
    expect(cutOf(doc, route(doc), "e1")).toBeUndefined();
    expect(cutOf(doc, route(doc), "e3")).toBeUndefined();
    expect(liftCut(doc, route(doc), "e2").ties.some((t) => t.kind === "cut")).toBe(false);
    expect(() => setCut(board(false), route(board(false)), { ...form, span: [0.5, 0.5] })).toThrow("断路要留一段距离。");
  });

  it("new carried items set the route again from the era and keep its course", () => {
    const doc = setCarries(board(false), route(board(false)), "e2", [7]);
    const rows = doc.ties.filter((t) => t.kind === "links");
    expect(rows.map((t) => [t.since, t.until ?? null, t.carries])).toEqual([
      ["e1", "e2", []],
      ["e2", null, [7]],
    ]);
    const now = rows[1];
    expect(doc.features.find((f) => f.ref && "tie" in f.ref && f.ref.tie === now.id)!.points).toEqual([
      [0, 0],
      [300, 400],
    ]);
  });
});

describe("the scale", () => {
  it.each([
    ["0", "里", 100, null],
    ["-3", "里", 100, null],
    ["五", "里", 100, null],
    ["", "里", 100, null],
    ["20", "   ", 100, null],
    ["20", "里", 0, null],
    ["20", "九个字的单位名称啊", 100, null],
    [" 20 ", " 里 ", 100, { length: 20, unit: "里", units: 100 }],
  ] as const)("distance %j in %j over %i units reads %j", (distance, unit, measured, scale) => {
    expect(readScale(distance, unit, measured)).toEqual(scale);
  });

  it("shows lengths for the Chinese locale with at most two decimals, or that no scale is set", () => {
    expect(
      courseLength([
        [0, 0],
        [300, 400],
        [300, 500],
      ]),
    ).toBe(600);
    expect(storyLength(500, null)).toBe("未定比例");
    expect(storyLength(1000, { length: 1234.5678, units: 1, unit: "里" })).toBe("1,234,567.8 里");
    expect(storyLength(1, { length: 1, units: 3, unit: "km" })).toBe("0.33 km");
    expect(startingDistance(250, { length: 10, units: 100, unit: "里" })).toBe("25");
    expect(startingDistance(250, null)).toBe("");
    const rows = scaleRows(board(true), "e1", { length: 1, units: 5, unit: "里" }, cards);
    expect(rows.map((r) => [r.was, r.now])).toEqual([
      ["未定比例", "100 里"],
      ["未定比例", "60 里"],
      ["未定比例", "80 里"],
    ]);
  });

  it("a cut end snaps to the nearest of 101 steps along the course", () => {
    const course: Point[] = [
      [0, 0],
      [100, 0],
      [100, 100],
    ];
    expect(spanStep(course, [49.4, 8])).toBe(0.25);
    expect(spanStep(course, [130, 100])).toBe(1);
    expect(spanStep(course, [-10, 0])).toBe(0);
  });

  it("dragging a cut's end moves it along the course; past the other end it is refused and the cut stays", () => {
    const doc = setCut(board(false), route(board(false)), { ...form, from: "e1", span: [0.2, 0.6], until: "e3" });
    expect(cutHandles(doc, route(doc), "e2").map((h) => h.point)).toEqual([
      [60, 80],
      [180, 240],
    ]);
    const moved = moveCutEnd(doc, route(doc), "e2", 0, [90, 121]);
    expect(cutOf(moved, route(moved), "e2")).toMatchObject({ span: [0.3, 0.6], since: "e2", until: "e3", label: "山崩" });
    expect(cutOf(moved, route(moved), "e1")!.span).toEqual([0.2, 0.6]);
    expect(() => moveCutEnd(doc, route(doc), "e2", 0, [290, 390])).toThrow("断路要留一段距离。");
    expect(cutOf(doc, route(doc), "e2")!.span).toEqual([0.2, 0.6]);
  });
});
