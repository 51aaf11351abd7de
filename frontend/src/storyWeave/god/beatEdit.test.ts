import { describe, expect, it } from "vitest";
import { AT_LIMIT, BUSY_WRITE, editBeat, editHelp, OFF_ROUTE, planWrite, writeAfter, writeHelp } from "./beatEdit";
import { addCause, nextOpen, readRoute, type Route } from "./route";

const item = (title: string, extra = {}) => ({ title, summary: "", ...extra });
const five = (n: number) => ({ items: [0, 1, 2, 3, 4].map((i) => item(`${n}-${i}`)) });

/** A route of `total` beats with a pin at 5, beats 2..`upTo` chosen at slot 0 (skipping the pin) and the next open beat's candidates. */
function route(total = 8, upTo = 4): Route {
  const r: Route = { config: { total, start: "出城", end: "入城", pins: [{ at: 5, text: "夜渡" }], loose: false }, frames: {}, chosen: {} };
  for (let n = 2; n <= upTo; n++) {
    if (n === 5) continue;
    r.frames[n] = five(n);
    r.chosen[n] = { ...item(`${n}-0`), slot: 0 };
  }
  const open = nextOpen(r);
  if (open !== null) r.frames[open] = five(open);
  return r;
}

const valid = (r: Route) => readRoute({ version: 1, active: true, draft: r.config, archives: [], ...r });
const w = { title: "新拍", summary: "补上的一拍", need: "先写渡口" };

describe("writing a beat after a node", () => {
  const cases: [string, () => Route, string, { fixed: [number, string][]; chosen: Record<string, string>; total: number; next: number | null }][] = [
    [
      "inserted after beat 2 of 8 moves the pin at 5 to 6",
      () => route(),
      "2-0",
      { fixed: [[6, "夜渡"]], chosen: { 2: "2-0", 3: "新拍", 4: "3-0", 5: "4-0" }, total: 9, next: 7 },
    ],
    [
      "the next open beat takes it as a candidate and chooses it",
      () => route(8, 3),
      "3-0",
      { fixed: [[5, "夜渡"]], chosen: { 2: "2-0", 3: "3-0", 4: "新拍" }, total: 8, next: 6 },
    ],
    [
      "before a fixed beat it is inserted, the pin moving on",
      () => route(),
      "4-0",
      { fixed: [[6, "夜渡"]], chosen: { 2: "2-0", 3: "3-0", 4: "4-0", 5: "新拍" }, total: 9, next: 7 },
    ],
    [
      "an unchosen candidate of the next open beat is chosen first",
      () => route(8, 3),
      "4-2",
      { fixed: [[6, "夜渡"]], chosen: { 2: "2-0", 3: "3-0", 4: "4-2", 5: "新拍" }, total: 9, next: 7 },
    ],
    [
      "after a fixed beat the new beat fills the open one behind it",
      () => route(8, 4),
      "5-pin",
      { fixed: [[5, "夜渡"]], chosen: { 2: "2-0", 3: "3-0", 4: "4-0", 6: "新拍" }, total: 8, next: 7 },
    ],
  ];
  it.each(cases)("%s", (_name, make, origin, want) => {
    const r = make();
    const plan = planWrite(r, origin, false);
    if (typeof plan === "string") throw new Error(plan);
    writeAfter(r, plan, w);
    expect(r.config.total).toBe(want.total);
    expect(r.config.pins.map((p) => [p.at, p.text])).toEqual(want.fixed);
    expect(Object.fromEntries(Object.entries(r.chosen).map(([k, c]) => [k, c.title]))).toEqual(want.chosen);
    expect(nextOpen(r)).toBe(want.next);
    expect(valid(r)).not.toBeNull();
  });

  it("moves candidates, links and their bypassed beats up, and drops links that start at the origin", () => {
    const r = route(10, 8);
    addCause(r, 6, 8, "风起", [], 0);
    addCause(r, 2, 4, "雨停", [], 0);
    writeAfter(r, planWrite(r, "2-0", false) as never, w);
    expect(r.config.links).toEqual([expect.objectContaining({ a: "7-0", b: "9-0", lo: 7, hi: 9, removed: [{ n: 8, title: "7-0", summary: "" }] })]);
    expect(r.frames[4].items[0].title).toBe("3-0");
    expect(r.frames[3].items).toEqual([{ title: "新拍", summary: "补上的一拍", need: "先写渡口", written: true }]);
    expect(valid(r)).not.toBeNull();
  });

  it("after the last beat turns the old end into a pin and makes the new beat the end with its summary", () => {
    const r = route(6, 5);
    writeAfter(r, planWrite(r, "6-pin", false) as never, w);
    expect(r.config).toMatchObject({
      total: 7,
      end: "新拍",
      summaries: { 7: "补上的一拍" },
      pins: [
        { at: 5, text: "夜渡" },
        { at: 6, text: "入城" },
      ],
    });
    expect(nextOpen(r)).toBeNull();
    expect(valid(r)).not.toBeNull();
  });

  it("turns a two-beat route into an ordinary one", () => {
    const r: Route = { config: { total: 2, start: "出城", end: "入城", pins: [], loose: true }, frames: {}, chosen: {} };
    writeAfter(r, planWrite(r, "1-pin", false) as never, w);
    expect(r.config).toMatchObject({ total: 3, loose: false, pins: [] });
    expect(r.chosen[2].title).toBe("新拍");
    expect(valid(r)).not.toBeNull();
  });

  const refusals: [string, () => Route, string, boolean, string][] = [
    ["while a request runs", () => route(), "2-0", true, BUSY_WRITE],
    ["from a node that is not on the map", () => route(), "7-0", false, OFF_ROUTE],
    ["from a bypassed beat", () => ((r) => (addCause(r, 2, 4, "", [], 0), r))(route()), "3-0", false, OFF_ROUTE],
    ["from an old-road key", () => route(), "old-0-3", false, OFF_ROUTE],
    ["an insertion at 40 beats", () => route(40, 4), "2-0", false, AT_LIMIT],
  ];
  it.each(refusals)("refuses %s", (_name, make, origin, running, text) => {
    expect(planWrite(make(), origin, running)).toBe(text);
  });

  it("at 40 beats still fills the next open beat right after the node", () => {
    const r = route(40, 2);
    expect(planWrite(r, "2-0", false)).toMatchObject({ fills: true });
  });
});

describe("editing a beat", () => {
  it("rewrites a chosen beat and its candidate, dropping the links that touch it", () => {
    const r = route(10, 8);
    addCause(r, 2, 4, "雨停", [], 0);
    addCause(r, 6, 8, "风起", [], 0);
    editBeat(r, "6-0", { title: "改过", summary: "新梗概", need: "伏笔" });
    expect(r.chosen[6]).toEqual({ title: "改过", summary: "新梗概", need: "伏笔", slot: 0 });
    expect(r.frames[6].items[0]).toEqual({ title: "改过", summary: "新梗概", need: "伏笔" });
    expect(r.config.links!.map((l) => [l.lo, l.hi])).toEqual([[2, 4]]);
  });

  it("rewrites a fixed beat's text and summary, and an unchosen candidate without touching links", () => {
    const r = route(10, 8);
    addCause(r, 4, 6, "雨停", [], 0);
    editBeat(r, "5-pin", { title: "夜渡改", summary: "" });
    expect(r.config.links).toHaveLength(1);
    editBeat(r, "1-pin", { title: "出城改", summary: "天未亮" });
    editBeat(r, "3-2", { title: "别的", summary: "" });
    expect(r.config).toMatchObject({ start: "出城改", summaries: { 1: "天未亮" }, pins: [{ at: 5, text: "夜渡改" }] });
    expect(r.frames[3].items[2].title).toBe("别的");
    expect(r.chosen[3].title).toBe("3-0");
    editBeat(r, "4-0", { title: "四", summary: "" });
    expect(r.config.links).toEqual([]);
  });
});

describe("the help of the beat form", () => {
  const plans: [string, () => Route, string, string][] = [
    ["a chosen beat before the next open one", () => route(8, 3), "3-0", "从「3-0」接出新拍。使用下一空拍。"],
    ["an unchosen candidate", () => route(8, 3), "4-1", "从「4-1」接出新拍。同时选用这个走向。已定内容保留，后续顺延。"],
    ["a beat in the middle of the road", () => route(), "2-0", "从「2-0」接出新拍。已定内容保留，后续顺延。"],
  ];
  it.each(plans)("after %s says where the beat goes", (_name, make, key, text) => {
    const r = make();
    expect(writeHelp(planWrite(r, key, false) as never, key)).toBe(text);
  });

  it("warns when an edit touches a cause's end", () => {
    const r = route(10, 8);
    addCause(r, 2, 4, "雨停", [], 0);
    expect([editHelp(r, "4-0"), editHelp(r, "3-0"), editHelp(r, "6-0")]).toEqual([
      "修改关联端点后，相关因果会随旧路保留。",
      "只改路线草稿，应用前可以核对。",
      "只改路线草稿，应用前可以核对。",
    ]);
  });
});
