import { describe, expect, it } from "vitest";
import { sameDocument } from "./compare";

const doc = (over: Record<string, unknown> = {}) => ({
  version: 1,
  tracks: [],
  facts: [{ id: "a", title: "x", start: 0 }],
  parts: [{ id: "p", title: "p", chapters: null }],
  ...over,
});

describe("the stable document comparison", () => {
  it.each([
    ["member order", { facts: [{ start: 0, title: "x", id: "a" }] }, true],
    ["a null axis range against none", { axisRange: null }, true],
    ["an empty fold list against none", { timeFolds: [] }, true],
    ["null parent, colour, opening and ending", { facts: [{ id: "a", title: "x", start: 0, parentId: null, color: null, opening: null, ending: null }] }, true],
    ["a null part summary", { parts: [{ id: "p", title: "p", chapters: null, summary: null }] }, true],
    ["a fold", { timeFolds: [{ start: 0, end: 1, collapsed: true }] }, false],
    ["a null chapters kept apart from none", { parts: [{ id: "p", title: "p" }] }, false],
    ["another title", { facts: [{ id: "a", title: "y", start: 0 }] }, false],
    ["an empty note against none", { facts: [{ id: "a", title: "x", start: 0, note: "" }] }, false],
  ])("%s", (_what, over, same) => {
    expect(sameDocument(doc(), doc(over))).toBe(same);
    expect(sameDocument(doc(over), doc())).toBe(same);
  });

  it("keeps list order", () => {
    const a = { id: "a", title: "x" };
    const b = { id: "b", title: "x" };
    expect(sameDocument(doc({ facts: [a, b] }), doc({ facts: [b, a] }))).toBe(false);
  });
});
