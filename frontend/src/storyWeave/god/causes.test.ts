import { describe, expect, it } from "vitest";
import { checkPair, PULL_HINTS } from "./causes";
import { addCause, type Route } from "./route";

const item = (title: string) => ({ title, summary: "" });
const five = (n: number) => ({ items: [0, 1, 2, 3, 4].map((i) => item(`${n}-${i}`)) });

/** Eight beats, a pin at 5, beats 2..7 chosen at slot 0 (slot 1 at 3), a cause 6 → 8. */
function route(): Route {
  const r: Route = { config: { total: 8, start: "出城", end: "入城", pins: [{ at: 5, text: "夜渡" }], loose: false }, frames: {}, chosen: {} };
  for (const n of [2, 3, 4, 6, 7]) {
    r.frames[n] = five(n);
    r.chosen[n] = { ...item(`${n}-0`), slot: n === 3 ? 1 : 0 };
  }
  addCause(r, 6, 8, "风起", [], 0);
  return r;
}

describe("checking a pulled link", () => {
  // Each case fails only the check it names: the order decides which text wins.
  const cases: [string, string | null, string | null, string, string][] = [
    ["a missing end", "2-0", null, "missing", "拖线已取消"],
    ["the same node", "2-0", "2-0", "same", "不能连回同一拍"],
    ["an unchosen candidate", "2-0", "3-0", "offroad", "请先选定两端的节拍"],
    ["an unchosen candidate even when adjacent and reversed", "3-0", "2-0", "offroad", "请先选定两端的节拍"],
    ["neighbours", "2-0", "3-1", "adjacent", "两拍已经直接相连"],
    ["neighbours pulled backwards", "3-1", "2-0", "adjacent", "两拍已经直接相连"],
    ["a later beat first", "4-0", "2-0", "reversed", "请从较早的一拍拖向后面"],
    ["a fixed beat between", "4-0", "6-0", "fixed", "不能跳过固定拍"],
    ["a span over an existing cause", "5-pin", "8-pin", "overlap", "不能与现有关联交叠"],
  ];
  it.each(cases)("refuses %s", (_name, a, b, code, text) => {
    expect(checkPair(route(), a, b)).toEqual({ code, text });
    expect(PULL_HINTS[code as keyof typeof PULL_HINTS]).toBeTruthy();
  });

  it("shows an existing cause instead of asking again, either way round", () => {
    const r = route();
    for (const [a, b] of [
      ["6-0", "8-pin"],
      ["8-pin", "6-0"],
    ])
      expect(checkPair(r, a, b)).toEqual({ code: "exists", link: r.config.links![0] });
  });

  it("passes a pair that skips open beats, and neighbours in a loose route", () => {
    expect(checkPair(route(), "1-pin", "4-0")).toEqual({ code: "ok", lo: 1, hi: 4 });
    const loose: Route = { config: { total: 2, start: "a", end: "b", pins: [], loose: true }, frames: {}, chosen: {} };
    expect(checkPair(loose, "1-pin", "2-pin")).toEqual({ code: "ok", lo: 1, hi: 2 });
    expect(checkPair(loose, "2-pin", "1-pin").code).toBe("reversed");
  });
});
