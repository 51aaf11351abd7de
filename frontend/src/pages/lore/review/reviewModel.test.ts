import { describe, expect, it } from "vitest";
import type { PendingCandidate } from "../../../bridge/api";
import { arcEntryText, buildSections, CandidateBook, changeLine, confirmInput, confirmToast, typeChange, type Decisions } from "./reviewModel";
import { arc, cand, change, field } from "./testCandidates";

const none: Decisions = { merges: new Map(), attachments: new Map(), overrides: new Map(), conflicts: new Map() };
const bookOf = (list: PendingCandidate[], d: Partial<Decisions> = {}) => new CandidateBook(list, { ...none, ...d });
const allSeen = (book: CandidateBook, picked: number[]) => ({
  candidates: new Set(picked),
  changes: new Set<number>(),
  seenSections: new Set(book.pending.map((c) => book.sectionOf(c))),
  changesSeen: false,
});

describe("sections and trees", () => {
  it("orders existing first, then the built-in types, then categories as they come, and titles them", () => {
    const book = bookOf([
      cand(1, "青云剑", { type: "item" }),
      cand(2, "魔法", { type: "custom:功法" }),
      cand(3, "林青", { existing: { id: 9, type: "person", name: "林青", newAliases: [], newFields: [], newLinks: [], conflicts: [] } }),
      cand(4, "苏白"),
      cand(5, "怪东西", { type: "odd" }),
      cand(6, "王城", { type: "place" }),
    ]);
    expect(buildSections(book).map((s) => [s.key, s.title])).toEqual([
      ["existing", "补充到已有设定"],
      ["person", "人物"],
      ["place", "地点"],
      ["item", "物品"],
      ["custom:功法", "功法"],
      ["odd", "其他"],
    ]);
  });

  it("hangs a child under the first same-type candidate of its section that goes by the parent's name, and breaks cycles", () => {
    const book = bookOf([
      cand(1, "外门", { type: "faction", parentName: "青云门" }),
      cand(2, "青云门", { type: "faction", aliases: ["青云"] }),
      cand(3, "执事堂", { type: "faction", parentName: "外门" }),
      cand(4, "甲", { type: "faction", parentName: "乙" }),
      cand(5, "乙", { type: "faction", parentName: "甲" }),
      cand(6, "路人", { type: "person", parentName: "青云门" }),
    ]);
    const rows = buildSections(book).find((s) => s.key === "faction")!.rows;
    expect(rows.map((r) => [r.candidate.name, r.depth])).toEqual([
      ["青云门", 0],
      ["外门", 1],
      ["执事堂", 2],
      ["甲", 0],
      ["乙", 0],
    ]);
    // Another type never hangs under the faction, even with the same parent name.
    expect(buildSections(book).find((s) => s.key === "person")!.rows[0]).toMatchObject({ depth: 0, parent: null });
  });

  it("caps the indent at four steps", () => {
    const chain = [cand(1, "n0", { type: "place" }), ...[1, 2, 3, 4, 5, 6].map((i) => cand(i + 1, `n${i}`, { type: "place", parentName: `n${i - 1}` }))];
    expect(buildSections(bookOf(chain))[0].rows.map((r) => r.depth)).toEqual([0, 1, 2, 3, 4, 4, 4]);
  });
});

describe("what merges, attachments and type changes make of a candidate", () => {
  it("merged names, aliases to send and merged data take the absorbed candidates in, each once", () => {
    const a = cand(1, "阿青", {
      aliases: ["小青"],
      fields: [field("身份", "弟子"), field("年龄", "十六")],
      links: [{ field: "势力", name: "青云门", label: "" }],
    });
    const b = cand(2, "林青", { aliases: ["青儿"], fields: [field("身份", "掌门")], parentName: "阿青" });
    const c = cand(3, "青哥", { type: "place", fields: [field("地貌", "山")] });
    const book = bookOf([a, b, c], {
      merges: new Map([
        [1, 2],
        [3, 2],
      ]),
    });
    expect(book.pending.map((p) => p.id)).toEqual([2]);
    expect(book.mergedNames(b)).toEqual(["林青", "青儿", "阿青", "小青", "青哥"]);
    expect(book.aliasesToSend(b)).toEqual(["青儿", "阿青", "小青", "青哥"]);
    const data = book.mergedData(b);
    // Its own 身份 wins; 年龄 comes from a; the place's fields stay out; a parent that is one of its names is none.
    expect(data.fields.map((f) => `${f.key}=${f.value}`)).toEqual(["身份=掌门", "年龄=十六"]);
    expect(data.links).toEqual([{ field: "势力", name: "青云门", label: "" }]);
    expect(data.parent).toBe("");
    expect(book.count(b)).toBe(9);
  });

  it("drops links to one of its own names, and takes the first parent of a merged candidate when it has none", () => {
    const a = cand(1, "甲", { links: [{ field: "师父", name: "乙", label: "" }] });
    const b = cand(2, "乙", { parentName: "丙门" });
    const book = bookOf([a, b], { merges: new Map([[2, 1]]) });
    expect(book.mergedData(a)).toMatchObject({ links: [], parent: "丙门" });
  });

  it("a candidate of an existing card sends the card's type and new data, without its own name among the aliases", () => {
    const c = cand(1, "林青", {
      aliases: ["青儿"],
      brief: "少年剑客",
      existing: { id: 7, type: "person", name: "林青", newAliases: ["林青", "青儿"], newFields: [field("年龄", "十六")], newLinks: [], conflicts: [] },
    });
    const book = bookOf([c]);
    expect(book.effective(c)).toMatchObject({ type: "person", notes: "", fields: [field("年龄", "十六")] });
    expect(book.aliasesToSend(c)).toEqual(["青儿"]);
  });

  it("a type change writes fields and grouped links into the notes and sends none of them", () => {
    const c = cand(1, "林青", {
      brief: "少年剑客",
      fields: [field("身份", "弟子"), field("空", "  ")],
      links: [{ field: "势力", name: "青云门", label: "" }],
    });
    const over = typeChange(bookOf([c]).effective(c), "place");
    expect(over).toEqual({ type: "place", notes: "少年剑客\n身份：弟子；势力：青云门", fields: [], links: [] });
    const input = confirmInput(bookOf([c], { overrides: new Map([[1, over]]) }), allSeen(bookOf([c]), [1]), []);
    expect(input.accept[0]).toMatchObject({ type: "place", notes: "少年剑客\n身份：弟子；势力：青云门", fields: [], links: [], parent: "" });
  });

  it.each([
    ["blank notes take the lines alone", [field("身份", " 弟子 ")], [], "", "身份：弟子"],
    ["a field without key gives its value", [field(" ", "剑")], [], "备注", "备注\n剑"],
    [
      "links of one field join with 、 and keep their label",
      [],
      [
        { field: "师承", name: "甲", label: "师父" },
        { field: "师承", name: "乙", label: " " },
      ],
      "",
      "师承：甲（师父）、乙",
    ],
    ["nothing to write leaves the notes", [], [], "原样", "原样"],
  ])("%s", (_, fields, links, notes, expected) => {
    expect(typeChange({ type: "person", notes, fields, links }, "item").notes).toBe(expected);
  });
});

describe("the confirmation record", () => {
  it("merging a into b after c went into a sends both as absorbed of b, with their names as aliases", () => {
    const list = [cand(1, "a"), cand(2, "b"), cand(3, "c")];
    // c into a, then a into b: the page keeps every merge pointing at the final target.
    const book = bookOf(list, {
      merges: new Map([
        [3, 2],
        [1, 2],
      ]),
    });
    const input = confirmInput(book, allSeen(book, [2]), []);
    expect(input.accept).toHaveLength(1);
    expect(input.accept[0]).toMatchObject({ candidateId: 2, absorbed: [1, 3], aliases: ["a", "c"], entityId: null, name: "b" });
  });

  it("an attached candidate goes to the card with its own name first among the aliases and the card's type", () => {
    const c = cand(1, "青儿", { aliases: ["小青"], type: "item" });
    const book = bookOf([c], { attachments: new Map([[1, { id: 40, name: "林青", type: "person" }]]) });
    expect(book.sectionOf(c)).toBe("existing");
    expect(confirmInput(book, allSeen(book, [1]), []).accept[0]).toMatchObject({ entityId: 40, type: "person", aliases: ["青儿", "小青"] });
  });

  it("sends replace only for ticked conflicts, with the new value", () => {
    const existing = {
      id: 7,
      type: "person",
      name: "林青",
      newAliases: [],
      newFields: [],
      newLinks: [],
      conflicts: [
        { key: "年龄", old: "十五", new: "十六" },
        { key: "身份", old: "弟子", new: "掌门" },
      ],
    };
    const c = cand(1, "林青", { existing });
    const ticked = bookOf([c], { conflicts: new Map([[1, ["年龄"]]]) });
    expect(confirmInput(ticked, allSeen(ticked, [1]), []).accept[0].replace).toEqual([{ key: "年龄", value: "十六" }]);
    const unticked = bookOf([c], { conflicts: new Map([[1, []]]) });
    expect("replace" in confirmInput(unticked, allSeen(unticked, [1]), []).accept[0]).toBe(false);
  });

  it("rejects unticked candidates of seen sections only, and unticked changes only once their group was opened", () => {
    const book = bookOf([cand(1, "甲"), cand(2, "乙", { type: "place" }), cand(3, "丙")], { merges: new Map([[3, 1]]) });
    const changes = [change(10), change(11)];
    const picks = { candidates: new Set<number>(), changes: new Set([10]), seenSections: new Set(["person"]), changesSeen: false };
    expect(confirmInput(book, picks, changes)).toEqual({ accept: [], reject: [1, 3], acceptChanges: [10], rejectChanges: [] });
    expect(confirmInput(book, { ...picks, changesSeen: true }, changes).rejectChanges).toEqual([11]);
  });
});

describe("same-group suggestion", () => {
  it("points at the most found member of the group, the lower id on a tie, and not at itself", () => {
    const list = [
      cand(1, "甲", { sameGroup: 4, count: 5 }),
      cand(2, "乙", { sameGroup: 4, count: 9 }),
      cand(3, "丙", { sameGroup: 4, count: 9 }),
      cand(4, "丁", { sameGroup: 8 }),
    ];
    const book = bookOf(list);
    const groups = book.groups();
    expect(book.sameGroupSuggestion(list[0], groups)?.id).toBe(2);
    expect(book.sameGroupSuggestion(list[2], groups)?.id).toBe(2);
    expect(book.sameGroupSuggestion(list[1], groups)).toBeNull();
    // A group of one suggests nothing.
    expect(book.sameGroupSuggestion(list[3], groups)).toBeNull();
  });
});

describe("texts", () => {
  it.each([
    [arc([1]), "第一章", "「没有篇章」改成「初入江湖」"],
    [arc([1, 2, 3], { fromLabel: "旧篇", toSub: "下山" }), "第一章 — 第三章（3 章）", "「旧篇」改成「初入江湖 · 下山」"],
  ])("arc entry %#", (p, range, move) => expect(arcEntryText(p)).toEqual({ range, move }));

  it("change lines carry the target only when there is one", () => {
    expect(changeLine(change(1))).toBe("身份：弟子 → 掌门（第五章起）");
    expect(changeLine(change(1, { field: "关系", target: "苏白" }))).toBe("关系（苏白）：弟子 → 掌门（第五章起）");
  });

  it.each([
    [{ created: 2, updated: 0, changes: 1, arcs: 0 }, null, "已加入了 2 个设定，记下了 1 处资料变化"],
    [{ created: 0, updated: 3, changes: 0, arcs: 4 }, null, "已补充了 3 个已有设定，调整了 4 章的篇章"],
    [{ created: 0, updated: 0, changes: 0, arcs: 0 }, "篇章已被删除", "这次没有加入设定；篇章调整没改成：篇章已被删除"],
  ])("confirm toast %#", (counts, err, text) => expect(confirmToast(counts, err)).toBe(text));
});
