import { describe, expect, it } from "vitest";
import type { Feature } from "../../../bridge/wireWorld";
import { testBoard, testCards, tie } from "../fixtures";
import { factionBadges } from "../mapDraw";
import { cardIconRole, markerIcon, offeredIcons, setCardIcon, setRouteIcon, setShapeIcon } from "./icons";

const region = (more: Partial<Feature> = {}): Feature => ({
  id: "r1",
  shape: "area",
  role: "region",
  points: [
    [0, 0],
    [10, 0],
    [0, 10],
  ],
  name: "",
  since: "e1",
  ...more,
});

describe("map icons", () => {
  it("offers five per role, the current one taking the fifth place when it is not among them", () => {
    expect(offeredIcons("place", null)).toEqual(["dot", "town", "house", "tower", "port"]);
    expect(offeredIcons("place", "town")).toEqual(["dot", "town", "house", "tower", "port"]);
    expect(offeredIcons("route", "crown")).toEqual(["road", "port", "river", "horse", "crown"]);
  });

  it("chooses an item's role by its use on the board", () => {
    const doc = testBoard(["e1"], { 1: [5, 5] }, [tie("t1", "yields", 1, 2), tie("t2", "at", 3, 1)]);
    const [ore, key, loose] = testCards([
      [2, "item", "铁"],
      [3, "item", "钥匙"],
      [4, "item", "杂物"],
    ]);
    expect([cardIconRole(doc, ore), cardIconRole(doc, key), cardIconRole(doc, loose)]).toEqual(["resource", "prop", "item"]);
  });

  it("keeps one icon per card for every era, drops the key when none is left, and shows the defaults", () => {
    const doc = testBoard(["e1", "e2"], { 1: [5, 5] });
    const point = doc.features[0];
    expect(markerIcon(doc, point)).toBe("dot");
    const once = setCardIcon(doc, 1, "town");
    const twice = setCardIcon(once, 1, "port");
    expect(twice.map.icons).toEqual([{ entity: 1, icon: "port" }]);
    expect(markerIcon(twice, point)).toBe("port");
    const reset = setCardIcon(twice, 1, null);
    expect("icons" in reset.map).toBe(false);
    expect(markerIcon(reset, { ...point, icon: "tower" })).toBe("tower");
    expect(markerIcon(reset, { ...point, role: "person" })).toBe("person");
    expect(() => setCardIcon(doc, 1, "castle")).toThrow("没有这个图标。");
    expect(doc.map.icons).toBeUndefined();
  });

  it("splits a shape that began earlier but keeps a territory whole", () => {
    const doc = testBoard(["e1", "e2"]);
    doc.features.push(region());
    const split = setShapeIcon(doc, "r1", "e2", "flag");
    expect(split.features.map((f) => [f.id, f.since, f.until ?? null, f.icon ?? null, f.origin ?? null])).toEqual([
      ["r1", "e2", null, "flag", null],
      [expect.any(String), "e1", "e2", null, "r1"],
    ]);
    const land = testBoard(["e1", "e2"]);
    land.features.push(region({ ref: { entity: 1 } }));
    expect(setShapeIcon(land, "r1", "e2", "town").features).toEqual([region({ ref: { entity: 1 }, icon: "town" })]);
  });

  it("gives a route its icon from the era on, its line split with it", () => {
    const doc = testBoard(["e1", "e2"], { 1: [0, 0], 2: [50, 0] }, [tie("l1", "links", 1, 2, { mode: "road" })]);
    doc.features.push({
      id: "line",
      shape: "line",
      role: "route",
      ref: { tie: "l1" },
      points: [
        [0, 0],
        [50, 0],
      ],
      name: "",
      since: "e1",
    });
    const next = setRouteIcon(doc, "l1", "e2", "port");
    const links = next.ties.filter((t) => t.kind === "links");
    expect(links.map((t) => [t.id === "l1", t.since, t.until ?? null, t.icon ?? null])).toEqual([
      [true, "e2", null, "port"],
      [false, "e1", "e2", null],
    ]);
    const earlier = links.find((t) => t.id !== "l1")!;
    const lines = next.features.filter((f) => f.role === "route");
    expect(lines.map((f) => [f.ref, f.since, f.until ?? null])).toEqual([
      [{ tie: "l1" }, "e2", null],
      [{ tie: earlier.id }, "e1", "e2"],
    ]);
    expect(() => setRouteIcon(doc, "gone", "e2", "port")).toThrow("这条路线已变化，请重新选择。");
  });
});

describe("faction badges", () => {
  it("marks the places a faction with an icon holds in the era, and none without an icon", () => {
    const doc = testBoard(["e1", "e2"], { 1: [0, 0], 2: [50, 0] }, [
      tie("h1", "holds", 10, 1),
      tie("h2", "holds", 10, 2, { since: "e2" }),
      tie("h3", "holds", 11, 2, { until: "e2" }),
    ]);
    expect([...factionBadges(doc, "e1")]).toEqual([]);
    const marked = setCardIcon(doc, 10, "crown");
    expect([...factionBadges(marked, "e1")]).toEqual([[1, "crown"]]);
    expect([...factionBadges(marked, "e2")]).toEqual([
      [1, "crown"],
      [2, "crown"],
    ]);
  });
});
