import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import type { CatalogueVolume, EntityField } from "../../bridge/api";
import { fieldGroups, fieldSections, groupValue, linkFields, nameTaken, plainFields, schemaFields, setGroupValue, timelineOf } from "./cardFields";
import schema from "./entity-schema.json";

const row = (key: string, value: string, fromChapter: number | null = null, untilChapter: number | null = null): EntityField => ({
  key,
  value,
  fromChapter,
  untilChapter,
});

// Chapters 11..14 at positions 1..4; words up to chapter 13, so the frontier is 3.
const volumes: CatalogueVolume[] = [
  {
    id: 1,
    title: "第一卷",
    chapters: [11, 12, 13, 14].map((id) => ({ id, volumeId: 1, title: `第${id - 10}章`, wordCount: id < 14 ? 100 : 0, changeStatus: "clean", arcId: null })),
  },
];
const timeline = timelineOf(volumes);

describe("the field catalogue", () => {
  it("is the same text the back end compiles in", () => {
    const cpp = fs.readFileSync(path.resolve(__dirname, "../../../../src/lore/entity_schema.cpp"), "utf8");
    const embedded = /R"json\(([\s\S]*?)\)json"/.exec(cpp);
    expect(embedded).not.toBeNull();
    expect(JSON.parse(embedded![1])).toEqual(schema);
  });

  it("splits each type into text and link fields in display order", () => {
    expect(plainFields("person").map((d) => d.key)).toEqual(["身份", "角色定位", "年龄", "外貌", "性格"]);
    expect(linkFields("person").map((d) => [d.key, d.link, d.inverse])).toEqual([
      ["势力", ["faction"], ["首领", "成员"]],
      ["关系", ["person"], ["关系"]],
    ]);
    expect(linkFields("item")[0]).toMatchObject({ key: "所有者", link: ["person", "faction"], single: true });
    for (const type of ["other", "custom:游戏项目", "", "_说明"]) expect(schemaFields(type)).toEqual([]);
  });
});

describe("field lines", () => {
  it("numbers the rows of a key within each from chapter, and every unnamed row on its own", () => {
    const fields = [row("K", "A"), row(" K ", "B", 5), row("K", "C"), row("", "x"), row("", "y", 5)];
    expect(fieldGroups(fields)).toEqual([
      { key: "K", occurrence: 0, rows: [0, 1] },
      { key: "K", occurrence: 1, rows: [2] },
      { key: "", occurrence: 0, rows: [3] },
      { key: "", occurrence: 1, rows: [4] },
    ]);
  });

  it("binds each built-in text field to the first line of its key and leaves the rest as own lines", () => {
    const fields = [row("门规", "a"), row("身份", "剑修"), row("身份", "卧底"), row("势力", "旧文字")];
    const { builtIn, own } = fieldSections("person", fields);
    expect(builtIn.map((b) => [b.def.key, b.group?.rows ?? null])).toEqual([
      ["身份", [1]],
      ["角色定位", null],
      ["年龄", null],
      ["外貌", null],
      ["性格", null],
    ]);
    expect(own.map((g) => [g.key, g.occurrence])).toEqual([
      ["门规", 0],
      ["身份", 1],
      ["势力", 0],
    ]);
  });

  it("finds the frontier at the last chapter with words", () => {
    expect([timeline.frontier, timeline.frontierChapter]).toEqual([3, 13]);
    expect(timelineOf([]).frontier).toBe(0);
  });

  it.each([
    ["an undated row", [row("K", "a")], "a"],
    ["the later start of two that hold", [row("K", "a"), row("K", "b", 12)], "b"],
    ["the later row on a tie of starts", [row("K", "a"), row("K", "b", 99)], "b"],
    ["nothing from a row that starts after the frontier", [row("K", "a", 14)], ""],
    ["nothing from a row that ended at the frontier", [row("K", "a", null, 13)], ""],
    ["a row that ends after the frontier", [row("K", "a", null, 14)], "a"],
    ["a row whose start chapter is gone, as undated", [row("K", "a", 99)], "a"],
  ])("shows %s", (_case, fields, shown) => {
    const [line] = fieldGroups(fields);
    expect(line.rows).toHaveLength(fields.length);
    expect(groupValue(fields, line, timeline).value).toBe(shown);
  });

  it("types into the row that holds and leaves the others", () => {
    const fields = [row("K", "a"), row("K", "b", 12), row("L", "c")];
    const [group] = fieldGroups(fields);
    expect(setGroupValue(fields, group, "K", "B", timeline)).toEqual([row("K", "a"), row("K", "B", 12), row("L", "c")]);
  });

  it("adds a row from the frontier when the only row has ended, keeping the ended value", () => {
    const fields = [row("年龄", "十七", null, 12), row("性格", "冷")];
    const [group] = fieldGroups(fields);
    const next = setGroupValue(fields, group, "年龄", "十九", timeline);
    expect(next).toEqual([row("年龄", "十七", null, 12), row("年龄", "十九", 13), row("性格", "冷")]);
    // The next keystroke lands in the new row, not in yet another one.
    const again = setGroupValue(next, fieldGroups(next)[0], "年龄", "十九岁", timeline);
    expect(again).toEqual([row("年龄", "十七", null, 12), row("年龄", "十九岁", 13), row("性格", "冷")]);
  });

  it("adds an undated row to a line that has none", () => {
    expect(setGroupValue([row("性格", "冷")], undefined, "身份", "剑修", timeline)).toEqual([row("性格", "冷"), row("身份", "剑修")]);
  });

  it("counts a name as taken by a built-in field of either kind or by any row's trimmed key", () => {
    const fields = [row(" 门规 ", "a")];
    expect(["身份", "关系", "门规", "门规 "].map((n) => nameTaken(n, "person", fields))).toEqual([true, true, true, true]);
    expect(nameTaken("身份", "place", fields)).toBe(false);
  });
});
