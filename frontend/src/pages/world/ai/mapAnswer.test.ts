import { describe, expect, it } from "vitest";
import type { BoardCard } from "../../../bridge/wireWorld";
import { SUGGESTION_BROKEN } from "../model/steps";
import { initialTicks, layoutDocument, layoutHasShape, readMapAnswer } from "./mapAnswer";

const card = (id: number, name: string, type = "place"): BoardCard => ({ id, type, name, aliases: [], source: "manual", parentId: null });
const cards = [card(3, "渡口"), card(4, "青石镇"), card(9, "铁剑", "item")];

const good = () => ({
  places: [
    { entity: 3, name: "渡口", cell: [2, 5], near: ["青石镇"] },
    { entity: null, name: "青石镇", cell: [10, 5], near: [] },
    { entity: null, name: "雾泽", cell: [10, 5], near: [] },
  ],
  terrain: [
    {
      role: "land",
      name: "东陆",
      cells: [
        [0, 0],
        [19, 0],
        [19, 11],
        [0, 11],
      ],
    },
    {
      role: "river",
      name: "",
      cells: [
        [3, 3],
        [12, 8],
      ],
    },
  ],
  unsure: ["雾泽大概在东边"],
});

describe("the model's first map", () => {
  it("reads places against the cards and lays them out, the second in a taken cell pushed clear", () => {
    const layout = readMapAnswer(good(), cards);
    expect(layout.places.map((p) => [p.name, p.card])).toEqual([
      ["渡口", 3],
      ["青石镇", 4],
      ["雾泽", null],
    ]);
    expect(layout.places[0].point).toEqual([125, 293]);
    expect(layout.places[1].point).toEqual([525, 293]);
    const [x, y] = layout.places[2].point;
    expect(Math.hypot(x - 525, y - 293)).toBeGreaterThanOrEqual(46);
    expect(layout.terrain[1]).toEqual({
      role: "river",
      name: "",
      points: [
        [175, 187],
        [625, 453],
      ],
    });
    expect(layout.unsure).toEqual(["雾泽大概在东边"]);
  });

  const broken: [string, (a: ReturnType<typeof good>) => unknown][] = [
    ["not an object", () => [1, 2]],
    ["nothing at all", () => ({ places: [], terrain: [] })],
    ["an unknown card number", (a) => ((a.places[0].entity = 77), a)],
    ["a number that is not a place card", (a) => ((a.places[0] = { ...a.places[0], entity: 9, name: "铁剑" }), a)],
    ["a number whose name belongs to another card", (a) => ((a.places[0].name = "青石镇"), a)],
    ["a new name that is an item's", (a) => ((a.places[2].name = "铁剑"), a)],
    ["the same card twice", (a) => ((a.places[1].entity = 3 as never), (a.places[1].name = "渡口"), a)],
    ["the same new name twice", (a) => (a.places.push({ ...a.places[2] }), a)],
    ["a blank name", (a) => ((a.places[2].name = "  "), a)],
    ["a name of 21 characters", (a) => ((a.places[2].name = "泽".repeat(21)), a)],
    ["a cell off the grid", (a) => ((a.places[2].cell = [20, 0]), a)],
    ["a cell with a fraction", (a) => ((a.places[2].cell = [1.5, 0]), a)],
    ["five neighbours", (a) => ((a.places[0].near = ["a", "b", "c", "d", "e"]), a)],
    [
      "land of two distinct cells",
      (a) => (
        (a.terrain[0].cells = [
          [0, 0],
          [1, 1],
          [0, 0],
        ]),
        a
      ),
    ],
    [
      "a river of one cell",
      (a) => (
        (a.terrain[1].cells = [
          [3, 3],
          [3, 3],
        ]),
        a
      ),
    ],
    ["grass, which the model may not draw", (a) => ((a.terrain[1].role = "grass"), a)],
    ["61 places", (a) => ((a.places = Array.from({ length: 61 }, (_, i) => ({ entity: null, name: `地${i}`, cell: [0, 0], near: [] }))), a)],
    ["eleven unsure points", (a) => ((a.unsure = Array.from({ length: 11 }, (_, i) => `疑${i}`)), a)],
  ];
  it.each(broken)("refuses %s", (_, spoil) => {
    expect(() => readMapAnswer(spoil(good()), cards)).toThrow(SUGGESTION_BROKEN);
  });

  it("ticks the existing cards only, and builds a drawn board with the ticked places as new cards", () => {
    const layout = readMapAnswer(good(), cards);
    const ticks = initialTicks(layout);
    expect([...ticks]).toEqual([0, 1]);
    ticks.add(2);
    const { world, create } = layoutDocument(layout, ticks, "paper", 20);
    expect(world.map.base).toMatchObject({ kind: "drawn", style: "paper" });
    expect(create).toEqual([{ id: 20, type: "place", name: "雾泽" }]);
    const first = world.eras[0].id;
    expect(world.features.map((f) => [f.shape, f.role, f.since === first])).toEqual([
      ["area", "land", true],
      ["line", "river", true],
      ["point", "place", true],
      ["point", "place", true],
      ["point", "place", true],
    ]);
    expect(world.features.slice(2).map((f) => f.ref)).toEqual([{ entity: 3 }, { entity: 4 }, { entity: 20 }]);
    // Without terrain and without a ticked place there is nothing to keep.
    const placesOnly = readMapAnswer({ places: [{ entity: null, name: "雾泽", cell: [1, 1] }] }, cards);
    expect(layoutHasShape(placesOnly, initialTicks(placesOnly))).toBe(false);
  });
});
