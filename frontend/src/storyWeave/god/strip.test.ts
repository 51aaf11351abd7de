import { describe, expect, it } from "vitest";
import type { Ghost } from "./ghosts";
import { legendItems } from "./legend";
import type { CauseLink, Route } from "./route";
import { stripCells, stripMarkup } from "./strip";

const items = (n: number) => ({ items: [0, 1, 2].map((i) => ({ title: `第${n}拍走向${i}`, summary: "", ...(i === 2 ? { need: "先埋伏笔" } : {}) })) });
const pick = (r: Route, n: number, slot: number) => {
  r.frames[n] ??= items(n);
  r.chosen[n] = { ...r.frames[n].items[slot], slot };
  return r;
};
const route = (): Route => ({
  config: { total: 7, start: "起", end: "终", pins: [{ at: 4, text: "一二三四五六七八九" }], loose: false },
  frames: {},
  chosen: {},
});
const link: CauseLink = { id: 1, a: "1-pin", b: "3-0", lo: 1, hi: 3, rev: 0, story: "", gaps: [], removed: [{ n: 2, title: "", summary: "" }] };
const cells = (r: Route) => stripCells(r).map((c) => (c.kind === "rest" ? c.text : `${c.kind}${c.n}:${c.text}${c.kind === "fixed" && c.locked ? "🔒" : ""}`));

describe("the beat strip", () => {
  it.each([
    ["nothing chosen", route(), ["fixed1:起", "open2:待选", "还有 1 拍", "fixed4:一二三四五六七…🔒", "还有 2 拍", "fixed7:终🔒"]],
    [
      "two chosen reach the pin",
      pick(pick(route(), 2, 0), 3, 1),
      ["fixed1:起", "chosen2:第2拍走向0", "chosen3:第3拍走向1", "fixed4:一二三四五六七…", "open5:待选", "还有 1 拍", "fixed7:终🔒"],
    ],
    [
      "a complete route locks nothing",
      pick(pick(pick(pick(pick(route(), 2, 0), 3, 1), 5, 2), 6, 0), 3, 1),
      ["fixed1:起", "chosen2:第2拍走向0", "chosen3:第3拍走向1", "fixed4:一二三四五六七…", "chosen5:第5拍走向2", "chosen6:第6拍走向0", "fixed7:终"],
    ],
    [
      "a bypassed beat is left out",
      pick({ ...route(), config: { ...route().config, links: [link] } }, 3, 0),
      ["fixed1:起", "chosen3:第3拍走向0", "fixed4:一二三四五六七…", "open5:待选", "还有 1 拍", "fixed7:终🔒"],
    ],
  ])("%s", (_name, r, want) => expect(cells(r)).toEqual(want));

  it("makes reached beats buttons that show their node, the open beat the current group, and marks the current cell", () => {
    const box = document.createElement("div");
    box.innerHTML = stripMarkup(pick(route(), 2, 1));
    const buttons = [...box.querySelectorAll<HTMLElement>("[data-gm-strip]")].map((b) => b.dataset.gmStrip);
    expect(buttons).toEqual(["1-pin", "2-1", "current"]);
    expect(box.querySelector("[aria-current]")!.textContent).toBe("03待选");
    expect(box.querySelector("nav")!.getAttribute("aria-label")).toBe("拍序条");
  });
});

describe("the legend", () => {
  const ghost: Ghost = { fork: 2, from: "2-0", archive: 0, nodes: [] };
  it.each([
    ["a fresh route", route(), [], ["固定拍", "可选"]],
    ["a choice among others", pick(route(), 2, 0), [], ["固定拍", "主路", "可选", "可改选"]],
    ["an old road and a need", pick(route(), 2, 2), [ghost], ["固定拍", "主路", "可选", "可改选", "旧路", "待补铺垫"]],
    [
      "a bypassed beat counts as old",
      pick({ ...route(), config: { ...route().config, links: [link] } }, 3, 0),
      [],
      ["固定拍", "主路", "可选", "可改选", "旧路"],
    ],
    [
      "a complete route offers nothing more to choose",
      {
        config: { total: 3, start: "起", end: "终", pins: [], loose: false },
        frames: { 2: { items: [{ title: "唯一", summary: "" }] } },
        chosen: { 2: { title: "唯一", summary: "", slot: 0 } },
      },
      [],
      ["固定拍", "主路"],
    ],
  ] as [string, Route, Ghost[], string[]][])("%s", (_name, r, ghosts, want) => expect(legendItems(r, ghosts)).toEqual(want));
});
