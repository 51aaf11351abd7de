import { describe, expect, it } from "vitest";
import { testBoard, tie } from "../fixtures";
import { changeEffects } from "./effects";

const NAMES: Record<number, string> = { 1: "铁矿", 2: "青石镇", 4: "北军", 5: "铁", 6: "铜镜", 7: "南军" };
const names = (id: number) => NAMES[id];

// 北军 holds 青石镇 and needs iron, mined at 铁矿 and carried to the town by road; 铜镜 lies in the town.
function board() {
  return testBoard(["e1", "e2"], { 1: [0, 0], 2: [100, 0] }, [
    tie("y", "yields", 1, 5),
    tie("l", "links", 1, 2, { mode: "road", carries: [5] }),
    tie("h", "holds", 4, 2),
    tie("n", "needs", 4, 5),
    tie("a", "at", 6, 2),
  ]);
}

describe("what a change would alter in its era", () => {
  it("lists a cut road's supply change and the wording of both ends", () => {
    const before = board();
    const after = structuredClone(before);
    after.ties.push(tie("c", "cut", 1, 2, { mode: "road", label: "山崩" }));
    const effects = changeEffects(before, after, "e1", names);
    expect(effects.others).toEqual(["北军的铁 · 能运到 → 断供"]);
    expect(effects.wording).toEqual(["铁矿 · 走不通的路 · 没写 → 青石镇 · 陆路 · 山崩", "青石镇 · 走不通的路 · 没写 → 铁矿 · 陆路 · 山崩"]);
  });

  it("tells when the holder of a prop's place changes, with 没写 for none, and lists nothing for no change", () => {
    const before = board();
    const taken = structuredClone(before);
    taken.ties.find((t) => t.id === "h")!.to = 1;
    // The mine is now 北军's own, so the iron still reaches it: only the prop's line.
    expect(changeEffects(before, taken, "e1", names).others).toEqual(["铜镜放在青石镇，这里的归属从北军变成没写。"]);
    const swapped = structuredClone(before);
    swapped.ties.find((t) => t.id === "h")!.from = 7;
    expect(changeEffects(before, swapped, "e1", names).others[0]).toBe("铜镜放在青石镇，这里的归属从北军变成南军。");
    expect(changeEffects(before, structuredClone(before), "e1", names)).toEqual({ wording: [], others: [] });
  });
});
