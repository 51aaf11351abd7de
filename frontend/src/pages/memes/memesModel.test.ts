import { describe, expect, it } from "vitest";
import {
  STALE_DISMISS_MS,
  STALE_KEY,
  cutTitle,
  dismissStale,
  emptyForm,
  formFromEntry,
  newFormTouched,
  savePatch,
  shownValue,
  splitList,
  staleAllowed,
  undoAdoptPatch,
  adoptWikiPatch,
} from "./memesModel";
import { view } from "./memesFixture";

describe("list texts", () => {
  it.each([
    ["mixed separators and trailing commas", "甲, 乙、丙\n丁,,", ["甲", "乙", "丙", "丁"]],
    ["full-width commas with spaces", " 甲 ， 乙 ", ["甲", "乙"]],
    ["only separators", "，、,\n", []],
    ["one name", "打工人", ["打工人"]],
  ])("%s", (_name, text, list) => expect(splitList(text)).toEqual(list));

  it("cuts a new title to 80 code points of the trimmed query", () => {
    const long = "𠀀".repeat(90);
    expect(cutTitle("  " + long + " ")).toBe("𠀀".repeat(80));
    expect(cutTitle(" 梗 ")).toBe("梗");
  });

  it.each([
    [["甲", "乙"], "甲、乙"],
    [[], "空"],
    ["", "空"],
    ["原文", "原文"],
  ])("shows %j as %s", (value, shown) => expect(shownValue(value)).toBe(shown));
});

describe("what a save sends", () => {
  it("sends nothing when the form matches the saved entry, also with the list retyped", () => {
    const entry = view();
    const form = { ...formFromEntry(entry), aliasText: " 社畜 ，", title: "打工人 " };
    expect(savePatch(form, entry)).toBeNull();
  });

  it("sends only the fields that differ, with the note, risk and the saved author state", () => {
    const entry = view({ author: { edits: { era: "2019" }, note: "记", risk: 1, starred: true, hidden: false } });
    const form = { ...formFromEntry(entry), summary: "新的释义", tagText: "职场、自嘲" };
    expect(savePatch(form, entry)).toEqual({
      edits: { summary: "新的释义", tags: ["职场", "自嘲"] },
      note: "记",
      risk: 1,
      expected: entry.author,
    });
  });

  it("sends a change of the note or the risk alone", () => {
    const entry = view();
    expect(savePatch({ ...formFromEntry(entry), risk: 0 }, entry)?.edits).toEqual({});
    expect(savePatch({ ...formFromEntry(entry), note: "x" }, entry)?.note).toBe("x");
  });

  it.each([
    ["the given title alone", {}, false],
    ["the title retyped with spaces", { title: " 梗 " }, false],
    ["a summary", { summary: "释义" }, true],
    ["a separator only in the alias text", { aliasText: "，" }, true],
    ["a risk", { risk: 0 }, true],
    ["another title", { title: "别的" }, true],
  ])("a new form with %s counts as touched: %s", (_name, change, touched) => {
    expect(newFormTouched({ ...emptyForm("梗"), ...change }, "梗")).toBe(touched);
  });
});

describe("taking the wiki's version", () => {
  it("clears every edited field, and its undo puts the earlier edits, note, risk and star back", () => {
    const before = { edits: { summary: "我的", tags: ["甲"] }, note: "记", risk: 2, starred: true, hidden: false };
    expect(adoptWikiPatch(view({ author: before }))).toEqual({ edits: { summary: null, tags: null }, expected: before });
    const now = { edits: { era: "1999" }, note: "", risk: null, starred: false, hidden: false };
    expect(undoAdoptPatch(before, now)).toEqual({
      edits: { era: null, summary: "我的", tags: ["甲"] },
      note: "记",
      risk: 2,
      starred: true,
      expected: now,
    });
  });
});

describe("the stale notice's dismissal", () => {
  const memory = () => {
    const data = new Map<string, string>();
    return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
  };

  it("hides the notice for 30 days from the dismissal", () => {
    const storage = memory();
    expect(staleAllowed(1000, storage)).toBe(true);
    dismissStale(1000, storage);
    expect(storage.data.get(STALE_KEY)).toBe(String(1000 + STALE_DISMISS_MS));
    expect(staleAllowed(1000 + STALE_DISMISS_MS - 1, storage)).toBe(false);
    expect(staleAllowed(1000 + STALE_DISMISS_MS, storage)).toBe(true);
  });

  it("allows the notice when storage holds no number or cannot be read", () => {
    expect(staleAllowed(5, { getItem: () => "abc" })).toBe(true);
    expect(
      staleAllowed(5, {
        getItem: () => {
          throw new Error("denied");
        },
      }),
    ).toBe(true);
    expect(() =>
      dismissStale(5, {
        setItem: () => {
          throw new Error("full");
        },
      }),
    ).not.toThrow();
  });
});
