import { describe, expect, it } from "vitest";
import { isValidPage, normalizePage, samePlace, visitHistory, historyStep, type Page, type History } from "./pages";

const w = (chapterId: number, extra: Record<string, unknown> = {}): Page => ({
  view: "write",
  draftScope: 1,
  chapter: { chapterId, start: 0, end: 0, ...extra },
});

describe("samePlace", () => {
  it.each<[string, Page, Page, boolean]>([
    ["one chapter, another selection", w(3), w(3, { start: 5, end: 9 }), true],
    ["two chapters", w(3), w(4), false],
    ["one chapter in two drafts", w(3), { ...w(3), draftScope: 2 }, false],
    ["a card and the same card", { view: "lore", draftScope: 1, entity: 7 }, { view: "lore", draftScope: 1, entity: 7, mode: "cards" }, true],
    ["a card with and without a review", { view: "lore", draftScope: 1, entity: 7 }, { view: "lore", draftScope: 1, entity: 7, review: {} }, false],
    ["a card in another mode", { view: "lore", draftScope: 1 }, { view: "lore", draftScope: 1, mode: "tree" }, false],
    ["inspiration settings", { view: "inspiration", itemId: 1 }, { view: "inspiration", itemId: 1, settings: true }, false],
    ["overview hidden flag", { view: "overview", draftScope: 1 }, { view: "overview", draftScope: 1, hidden: false }, true],
    [
      "relation pairs by identity key",
      { view: "relations", draftScope: 1, pairIdentity: { key: "a|b", a: { entityId: 1, name: "甲" } } },
      { view: "relations", draftScope: 1, pairIdentity: { key: "a|b", a: { entityId: 1, name: "阿甲" } } },
      true,
    ],
    [
      "foreshadow scans",
      { view: "tools", tool: "foreshadow", draftScope: 1, scan: { chapterIds: [1] } },
      { view: "tools", tool: "foreshadow", draftScope: 1, scan: { chapterIds: [2] } },
      false,
    ],
    ["settings pages", { view: "settings", draftScope: 1 }, { view: "settings", draftScope: 1 }, true],
    ["two kinds", { view: "home" }, { view: "memes" }, false],
  ])("%s → %s", (_name, a, b, same) => {
    expect(samePlace(a, b)).toBe(same);
  });
});

describe("visitHistory", () => {
  const start: History = { entries: [w(1), w(2), w(3)], index: 1 };

  it("drops the entries after the current one and appends", () => {
    expect(visitHistory(start, w(9))).toEqual({ entries: [w(1), w(2), w(9)], index: 2 });
  });

  it("records nothing for the same place", () => {
    const home: History = { entries: [{ view: "home" }], index: 0 };
    expect(visitHistory(home, { view: "home" })).toBe(home);
    expect(visitHistory(start, w(2))).toBe(start);
  });

  it("replaces the entry for another selection in the same chapter", () => {
    const moved = w(2, { start: 4, end: 8 });
    expect(visitHistory(start, moved)).toEqual({ entries: [w(1), moved, w(3)], index: 1 });
  });

  it("steps to the nearest usable entry", () => {
    const h: History = { entries: [w(1), { view: "world", draftScope: 1 }, w(3)], index: 2 };
    expect(historyStep(h, -1, (p) => p.view !== "world")).toBe(0);
    expect(historyStep(h, 1, () => true)).toBeNull();
  });
});

describe("stored pages", () => {
  it.each<[string, unknown, boolean]>([
    ["a writing page", w(1), true],
    ["a draft page without its draft", { view: "write" }, false],
    ["a draft page with a fractional draft", { view: "lore", draftScope: 1.5 }, false],
    ["a global page", { view: "home" }, true],
    ["materials", { view: "materials" }, false],
    ["an unknown kind", { view: "nowhere", draftScope: 1 }, false],
    ["a chapter without an id", { view: "write", draftScope: 1, chapter: { start: 1 } }, false],
    ["a meme title of 321 characters", { view: "memes", newTitle: "梗".repeat(321) }, false],
    ["tools without a tool", { view: "tools", draftScope: 1 }, false],
    ["not an object", "write", false],
  ])("%s is valid: %s", (_name, page, valid) => {
    expect(isValidPage(page)).toBe(valid);
  });

  it("reads the older foreshadow page as the foreshadow tools", () => {
    expect(normalizePage({ view: "foreshadow", draftScope: 2, chapterIds: [4, 5] })).toEqual({
      view: "tools",
      tool: "foreshadow",
      draftScope: 2,
      scan: { chapterIds: [4, 5] },
    });
  });
});
