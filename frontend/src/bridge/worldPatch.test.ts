import { describe, expect, it } from "vitest";
import type { Feature, Tie, WorldDocument } from "./wireWorld";
import { applyWorldPatch, sameJson, worldPatchOf } from "./worldPatch";

const f = (id: string, x = 1): Feature => ({ id, shape: "point", role: "place", points: [[x, 2]], name: "", since: "e1", ref: { entity: 1 } });
const t = (id: string, label?: string): Tie => ({ id, kind: "stance", from: 3, to: 7, source: "author", since: "e1", label });
const doc = (features: Feature[], ties: Tie[] = [t("t1")]): WorldDocument => ({
  version: 4,
  map: { width: 1000, height: 640, base: { kind: "drawn", style: "sketch", seed: 1, opacity: 1 } },
  eras: [{ id: "e1", title: "开始", weaveFactIds: [] }],
  ties,
  features,
  versions: [],
});

describe("what a step changed", () => {
  const before = doc([f("a"), f("b"), f("c")]);

  it.each([
    ["a move", doc([f("a"), f("b", 9), f("c")]), { features: { put: [f("b", 9)] } }],
    ["an added shape", doc([f("a"), f("b"), f("c"), f("d")]), { features: { put: [f("d")] } }],
    ["a removal", doc([f("a"), f("c")]), { features: { remove: ["b"] } }],
    ["a move and a removal", doc([f("a", 5), f("c")]), { features: { put: [f("a", 5)], remove: ["b"] } }],
    ["a renamed tie", doc([f("a"), f("b"), f("c")], [t("t1", "和解")]), { ties: { put: [t("t1", "和解")] } }],
    ["copies of the same records", doc([f("a"), f("b"), f("c")]), {}],
    ["a new map", { ...before, map: { ...before.map, width: 2000 } }, { map: { ...before.map, width: 2000 } }],
  ])("%s is a patch", (_, after, patch) => {
    expect(worldPatchOf(before, after)).toEqual(patch);
    expect(applyWorldPatch(before, patch)).toEqual(after);
  });

  it.each([
    ["a new order", doc([f("b"), f("a"), f("c")])],
    ["an added shape before a kept one", doc([f("a"), f("d"), f("b"), f("c")])],
    ["a shape twice", doc([f("a"), f("a"), f("b"), f("c")])],
    ["new eras", { ...before, eras: [...before.eras, { id: "e2", title: "后来", weaveFactIds: [] }] }],
    ["new kept looks", { ...before, versions: [{ id: "v1", era: "e1", title: "旧", ties: [], routes: [] }] }],
    ["no board", null],
  ])("%s needs the whole document", (_, after) => {
    expect(worldPatchOf(before, after)).toBeNull();
  });

  it("asks for nothing more than the draft when the board is the same object", () => {
    expect(worldPatchOf(before, before)).toEqual({});
    expect(worldPatchOf(null, before)).toBeNull();
  });

  it("compares as the JSON text would", () => {
    expect(sameJson({ a: 1, b: undefined }, { a: 1 })).toBe(true);
    expect(sameJson({ a: [1, 2] }, { a: [1, 2, 3] })).toBe(false);
    expect(sameJson({ a: null }, { a: undefined })).toBe(false);
    expect(sameJson([1], { 0: 1 })).toBe(false);
  });
});
