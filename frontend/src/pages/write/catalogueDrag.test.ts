import { describe, expect, it } from "vitest";
import type { CatalogueVolume } from "../../bridge/api";
import { dropMarkFor, dropResult, type DragSource } from "./catalogueDrag";

const volume = (id: number | null, ids: number[]): CatalogueVolume => ({
  id,
  title: "卷",
  chapters: ids.map((c) => ({ id: c, volumeId: id, title: `第${c}章`, wordCount: 0, changeStatus: "clean", arcId: null })),
});

describe("dragging chapters inside a volume", () => {
  const fromFirst: DragSource = { id: 1, volumeId: 10 };

  it.each([
    ["no drag in progress", null, 2, 10, false, null],
    ["a row of another volume", fromFirst, 4, 20, true, null],
    ["the dragged row itself", fromFirst, 1, 10, true, null],
    ["the upper half of a row", fromFirst, 3, 10, false, { id: 3, after: false }],
    ["the lower half of a row", fromFirst, 3, 10, true, { id: 3, after: true }],
    ["a row of the unassigned chapters", { id: 5, volumeId: null }, 6, null, true, { id: 6, after: true }],
  ])("marks %s", (_name, drag, target, volumeId, after, mark) => {
    expect(dropMarkFor(drag, target, volumeId, after)).toEqual(mark);
  });

  it.each([
    ["after the last row", fromFirst, 3, true, [2, 3, 1]],
    ["before the second row", { id: 3, volumeId: 10 }, 2, false, [1, 3, 2]],
    ["in its own place", fromFirst, 2, false, null],
    ["on itself", fromFirst, 1, true, null],
    ["from another volume", { id: 4, volumeId: 20 }, 2, false, null],
    ["with no drag", null, 2, false, null],
  ])("drops %s", (_name, drag, target, after, order) => {
    expect(dropResult(drag, volume(10, [1, 2, 3]), target, after)).toEqual(order);
  });
});
