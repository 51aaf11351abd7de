import { describe, expect, it } from "vitest";
import { worldEraOf } from "./useContinuePanel";

const board = { eras: [{ id: "e1" }, { id: "e2" }, { id: "e3" }] };

describe("the world era a prose request carries", () => {
  it.each<[string, unknown, string | null, string | null]>([
    ["the remembered era while the board has it", board, "e2", "e2"],
    ["the last era once the remembered one is gone", board, "gone", "e3"],
    ["the last era when none was remembered", board, null, "e3"],
    ["none without a board", null, "e2", null],
    ["none on a board without eras", { eras: [] }, "e2", null],
    ["none on a board it cannot read", { eras: [{ name: "无名" }] }, null, null],
  ])("%s", (_name, world, remembered, era) => {
    expect(worldEraOf(world, remembered)).toBe(era);
  });
});
