import { describe, expect, it } from "vitest";
import { fromView, pick, prune, replace, roots, toggle, union } from "./selection";

const sel = (type: "occurrence" | "fact" | "part", ids: string[], primary = ids[ids.length - 1]) => replace(type, ids, primary);

describe("selection rules", () => {
  it.each([
    ["an unknown type", replace("chapter", ["a"]), null],
    ["no non-empty id", replace("fact", ["", ""]), null],
    ["ids deduplicated in order, primary the last", replace("fact", ["a", "b", "a"]), { scope: "world", type: "fact", ids: ["a", "b"], primary: "b" }],
    ["a primary that is a member", replace("occurrence", ["a", "b"], "a"), { scope: "reading", type: "occurrence", ids: ["a", "b"], primary: "a" }],
    ["a primary that is not a member", replace("occurrence", ["a", "b"], "z"), { scope: "reading", type: "occurrence", ids: ["a", "b"], primary: "b" }],
    ["a single-only type keeps its primary only", replace("part", ["a", "b"], "a"), { scope: "other", type: "part", ids: ["a"], primary: "a" }],
  ])("replace: %s", (_what, got, expected) => {
    expect(got).toEqual(expected);
  });

  it.each([
    ["the only selected id clears", sel("fact", ["a"]), "a", null],
    ["one of several selects just it", sel("fact", ["a", "b"]), "a", ["a"]],
    ["another id selects just it", sel("fact", ["a"]), "b", ["b"]],
    ["from nothing", null, "a", ["a"]],
  ])("pick: %s", (_what, current, id, ids) => {
    expect(pick(current, "fact", id)?.ids ?? null).toEqual(ids);
  });

  it.each([
    ["adds an unselected id as primary", sel("occurrence", ["a"]), "occurrence", "b", ["a", "b"], "b"],
    ["removes a selected one, keeping the primary", sel("occurrence", ["a", "b", "c"], "a"), "occurrence", "c", ["a", "b"], "a"],
    ["removes the primary, the last becomes primary", sel("occurrence", ["a", "b", "c"], "b"), "occurrence", "b", ["a", "c"], "c"],
    ["another type starts anew", sel("occurrence", ["a"]), "fact", "x", ["x"], "x"],
    ["a single-only type is never added to", sel("part", ["a"]), "part", "b", ["b"], "b"],
  ] as const)("toggle: %s", (_what, current, type, id, ids, primary) => {
    expect(toggle(current, type, id)).toMatchObject({ ids, primary });
  });

  it("toggling the last selected id away clears", () => {
    expect(toggle(sel("fact", ["a"]), "fact", "a")).toBeNull();
  });

  it("unions add to a selection of the same type", () => {
    const three = sel("occurrence", ["a", "b"]);
    expect(union(three, "occurrence", ["c", "a"], "c")).toMatchObject({ ids: ["a", "b", "c"], primary: "c" });
    expect(union(three, "fact", ["x"])).toMatchObject({ type: "fact", ids: ["x"] });
    expect(union(three, "occurrence", [])).toBe(three);
  });

  it("prunes what no longer exists", () => {
    expect(prune(sel("fact", ["a", "b", "c"], "b"), (_t, id) => id !== "b")).toMatchObject({ ids: ["a", "c"], primary: "c" });
    expect(prune(sel("fact", ["a"]), () => false)).toBeNull();
  });

  it("keeps the roots: ids whose parent is not selected", () => {
    const parents: Record<string, string> = { s1: "e1", s2: "e2" };
    expect(roots(["e1", "s1", "s2"], (id) => parents[id])).toEqual(["e1", "s2"]);
  });

  it("rebuilds a history view's selection with one id or several", () => {
    expect(fromView({ type: "part", id: "p" })).toMatchObject({ type: "part", ids: ["p"] });
    expect(fromView({ type: "fact", ids: ["a", "b"], primary: "a" })).toMatchObject({ ids: ["a", "b"], primary: "a" });
    expect(fromView({ type: "nothing", ids: ["a"] })).toBeNull();
  });
});
