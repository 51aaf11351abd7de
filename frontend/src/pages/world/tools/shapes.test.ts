import { describe, expect, it } from "vitest";
import type { BoardCard, Feature, Point, WorldDocument } from "../../../bridge/wireWorld";
import { blankDocument, StepRefused } from "../board";
import {
  bendAt,
  closesArea,
  drawPoint,
  drawRoute,
  finishShape,
  insertBend,
  moveVertex,
  removeShape,
  renameShape,
  routeClick,
  setTerritory,
  shapeAt,
  unfinished,
  vertexAt,
} from "./shapes";

const place = (entity: number, at: Point, since = "e1"): Feature => ({
  id: `p${entity}`,
  shape: "point",
  role: "place",
  ref: { entity },
  points: [at],
  name: "",
  since,
});

function board(): WorldDocument {
  const doc = blankDocument("e1");
  doc.eras.push({ id: "e2", title: "乱世", when: "", start: null, weaveFactIds: [] });
  doc.features.push(place(1, [100, 100]), place(2, [500, 300]));
  return doc;
}
const cards: BoardCard[] = [1, 2].map((id) => ({ id, type: "place", name: `地${id}`, aliases: [], source: "manual", parentId: null }));

describe("the route tool", () => {
  it.each([
    ["a first click off any place", null, [300, 300], 1, { kind: "refused", text: "先点起点，再点终点。" }],
    ["a first click near a place", null, [110, 108], 1, { kind: "start", from: 1 }],
    ["16 pixels counted at the zoom", null, [110, 108], 2, { kind: "refused", text: "先点起点，再点终点。" }],
    ["a click elsewhere", 1, [300, 50], 1, { kind: "bend", at: [300, 50] }],
    ["a click back on its own start", 1, [102, 101], 1, { kind: "bend", at: [102, 101] }],
    ["a click on another place", 1, [498, 302], 1, { kind: "end", to: 2 }],
  ] as const)("%s", (_, from, at, k, expected) => {
    expect(routeClick(board(), "e1", from, at as Point, k)).toEqual(expected);
  });

  it("draws a land road through its bends, and refuses a second one but not beside a water route", () => {
    const doc = drawRoute(board(), cards, 1, 2, [[300, 50]], "e2");
    const [tie] = doc.ties;
    expect(tie).toMatchObject({ kind: "links", from: 1, to: 2, mode: "road", source: "author", since: "e2" });
    expect(doc.features.find((f) => f.role === "route")!.points).toEqual([
      [100, 100],
      [300, 50],
      [500, 300],
    ]);
    expect(() => drawRoute(doc, cards, 2, 1, [], "e2")).toThrow(new StepRefused("这两处已经连好陆路。"));
    const water = structuredClone(doc);
    water.ties[0].mode = "water";
    expect(drawRoute(water, cards, 2, 1, [], "e2").ties.map((t) => t.mode)).toEqual(["water", "road"]);
  });
});

describe("drawing areas and lines", () => {
  it.each([
    ["area", [], "还差 3 个点，接着画。"],
    ["land", [[1, 1]], "还差 2 个点，接着画。"],
    [
      "grass",
      [
        [1, 1],
        [5, 5],
        [1, 1],
      ],
      "请再选一个不同的节点。",
    ],
    ["river", [[1, 1]], "还差 1 个点，接着画。"],
    [
      "ridge",
      [
        [1, 1],
        [1, 1],
      ],
      "请再选一个不同的节点。",
    ],
    [
      "ridge",
      [
        [1, 1],
        [9, 1],
      ],
      null,
    ],
  ] as const)("%s with %j: %s", (tool, points, text) => {
    expect(unfinished(tool, points as unknown as Point[])).toBe(text);
  });

  it("a point on the last one is not added, and a region point snaps to another region's vertex", () => {
    const doc = board();
    doc.features.push({
      id: "r1",
      shape: "area",
      role: "region",
      ref: null,
      points: [
        [200, 200],
        [260, 200],
        [230, 250],
      ],
      name: "",
      since: "e1",
    });
    expect(drawPoint(doc, "e1", "area", [[50, 50]], [50.5, 50.5], 1)).toBeNull();
    expect(drawPoint(doc, "e1", "area", [], [208, 205], 1)).toEqual([200, 200]);
    // Eleven pixels: at zoom 2 that is 5.5 map units.
    expect(drawPoint(doc, "e1", "area", [], [208, 205], 2)).toEqual([208, 205]);
    // Terrain does not snap, and a region being edited does not snap to itself.
    expect(drawPoint(doc, "e1", "land", [], [208, 205], 1)).toEqual([208, 205]);
    expect(drawPoint(doc, "e1", "area", [], [208, 205], 1, "r1")).toEqual([208, 205]);
  });

  it("a region whose third point is clicked next to the first closes with three points", () => {
    const points: Point[] = [
      [10, 10],
      [100, 10],
      [60, 80],
    ];
    expect(closesArea("area", points.slice(0, 2), [12, 12], 1)).toBe(false);
    expect(closesArea("area", points, [15, 15], 1)).toBe(true);
    expect(closesArea("area", points, [15, 15], 2)).toBe(false);
    expect(closesArea("river", points, [10, 10], 1)).toBe(false);
    const { world, id } = finishShape(board(), "area", points, "e2");
    expect(world.features.find((f) => f.id === id)).toMatchObject({ shape: "area", role: "region", points, name: "", since: "e2", ref: null });
    expect(world.map.base.kind).toBe("none");
  });

  it("a new river on a map without background turns the background to drawn, and keeps a picture", () => {
    const line: Point[] = [
      [0, 0],
      [50, 50],
    ];
    const { world } = finishShape(board(), "river", line, "e1");
    expect(world.map.base.kind).toBe("drawn");
    expect(world.features.at(-1)).toMatchObject({ shape: "line", role: "river" });
    const pictured = board();
    pictured.map.base.kind = "image";
    expect(finishShape(pictured, "ridge", line, "e1").world.map.base.kind).toBe("image");
    expect(() => finishShape(board(), "land", line, "e1")).toThrow("还差 1 个点，接着画。");
  });
});

describe("changing points", () => {
  const withLand = () => {
    const doc = board();
    doc.features.push({
      id: "l1",
      shape: "area",
      role: "land",
      ref: null,
      points: [
        [0, 0],
        [100, 0],
        [100, 100],
        [0, 100],
      ],
      name: "岛",
      since: "e1",
    });
    return doc;
  };

  it("a bend goes at the nearest point of the nearest segment, not near a vertex nor far off", () => {
    const square: Point[] = [
      [0, 0],
      [100, 0],
      [100, 100],
      [0, 100],
    ];
    expect(bendAt(square, true, [50, 6], 1)).toEqual({ after: 0, point: [50, 0] });
    // The closing side of an area counts; an open line has none.
    expect(bendAt(square, true, [4, 50], 1)).toEqual({ after: 3, point: [0, 50] });
    expect(bendAt(square, false, [4, 50], 1)).toBeNull();
    expect(bendAt(square, true, [50, 12], 1)).toBeNull();
    expect(bendAt(square, true, [2, 1], 1)).toBeNull();
  });

  it("changing terrain that began earlier splits it: the earlier part keeps its outline", () => {
    const moved = moveVertex(withLand(), "l1", 2, [150, 150], "e2");
    const [earlier] = moved.features.filter((f) => f.origin === "l1");
    expect(earlier).toMatchObject({ since: "e1", until: "e2", origin: "l1" });
    expect(earlier.points[2]).toEqual([100, 100]);
    const now = moved.features.find((f) => f.id === "l1")!;
    expect(now.since).toBe("e2");
    expect(now.points[2]).toEqual([150, 150]);
    // In its own first era the shape changes in place.
    const same = moveVertex(withLand(), "l1", 0, [5, 5], "e1");
    expect(same.features.filter((f) => f.role === "land")).toHaveLength(1);
    const bent = insertBend(withLand(), "l1", "e1", withLand().features.at(-1)!.points, [50, 3], 1)!;
    expect(bent.features.at(-1)!.points).toHaveLength(5);
  });

  it("removing a shape ends it from the era shown, or deletes it in its first era", () => {
    expect(removeShape(withLand(), "l1", "e2").features.find((f) => f.id === "l1")!.until).toBe("e2");
    expect(removeShape(withLand(), "l1", "e1").features.some((f) => f.id === "l1")).toBe(false);
  });

  it("a click picks a line near it, else the smallest area holding it; a press takes the nearest vertex", () => {
    const doc = withLand();
    doc.features.push({
      id: "r1",
      shape: "area",
      role: "region",
      ref: null,
      points: [
        [10, 10],
        [40, 10],
        [40, 40],
      ],
      name: "",
      since: "e1",
    });
    doc.features.push({
      id: "v1",
      shape: "line",
      role: "river",
      ref: null,
      points: [
        [0, 200],
        [100, 200],
      ],
      name: "",
      since: "e1",
    });
    expect(shapeAt(doc, "e1", [35, 20], 8)?.id).toBe("r1");
    expect(shapeAt(doc, "e1", [80, 80], 8)?.id).toBe("l1");
    expect(shapeAt(doc, "e1", [50, 205], 8)?.id).toBe("v1");
    expect(shapeAt(doc, "e1", [500, 500], 8)).toBeNull();
    const all = new Set(["l1", "r1", "v1", "rt"]);
    expect(vertexAt(doc, "e1", [98, 3], 8, all)).toEqual({ feature: "l1", index: 1 });
    // Only the chosen shapes' vertices are taken hold of; a press elsewhere pans.
    expect(vertexAt(doc, "e1", [98, 3], 8, new Set(["r1"]))).toBeNull();
    expect(vertexAt(doc, "e1", [60, 60], 8, all)).toBeNull();
    // A route's ends follow its places and are not taken hold of.
    doc.features.push({
      id: "rt",
      shape: "line",
      role: "route",
      ref: { tie: "t" },
      points: [
        [300, 300],
        [350, 260],
        [400, 300],
      ],
      name: "",
      since: "e1",
    });
    expect(vertexAt(doc, "e1", [301, 301], 8, all)).toBeNull();
    expect(vertexAt(doc, "e1", [351, 261], 8, all)).toEqual({ feature: "rt", index: 1 });
  });

  it("a new name from a later era splits the shape and keeps the earlier name", () => {
    const renamed = renameShape(withLand(), "l1", "e2", "  南岛 ");
    expect(renamed.features.filter((f) => f.role === "land").map((f) => [f.name, f.since, f.until ?? null])).toEqual([
      ["南岛", "e2", null],
      ["岛", "e1", "e2"],
    ]);
    expect(() => renameShape(withLand(), "l1", "e1", "岛".repeat(41))).toThrow("名称最多 40 个字。");
  });

  it("a region's territory set from a later era splits it, and clearing it drops the ref", () => {
    const doc = withLand();
    doc.features.push({ ...structuredClone(doc.features.find((f) => f.id === "l1")!), id: "r1", role: "region", name: "" });
    const held = setTerritory(doc, "r1", "e2", 3);
    expect(held.features.filter((f) => f.role === "region").map((f) => [f.ref ?? null, f.since, f.until ?? null])).toEqual([
      [{ entity: 3 }, "e2", null],
      [null, "e1", "e2"],
    ]);
    expect(setTerritory(held, "r1", "e2", null).features.find((f) => f.id === "r1")!.ref).toBeUndefined();
    expect(() => setTerritory(doc, "l1", "e1", 3)).toThrow(StepRefused);
  });
});
