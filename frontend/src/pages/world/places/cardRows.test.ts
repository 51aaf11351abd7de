import { describe, expect, it } from "vitest";
import type { BoardCard } from "../../../bridge/wireWorld";
import { testBoard, testCards, tie } from "../fixtures";
import type { Feature } from "../model/document";
import { type CardFilter, type CardRow, cardRows, foldSearch } from "./cardRows";

const region = (id: string, rules: number[], since = "e1"): Feature => ({
  id,
  shape: "area",
  role: "region",
  points: [
    [0, 0],
    [10, 0],
    [0, 10],
  ],
  name: "",
  since,
  rules,
});

// Places 1 (on the map from e1) and 2 (only from e2); person 3 off the map;
// faction 4; item 5 a resource (yielded by 1), item 6 a prop lying at 1 in
// e1 only, item 7 unused; rule 8 on place 1 and a region, rule 9 on nothing;
// an event 10 the board does not show.
function board() {
  const doc = testBoard(["e1", "e2"], { 1: [5, 5] }, [tie("t1", "yields", 1, 5), tie("t2", "at", 6, 1, { until: "e2" }), tie("t3", "applies", 8, 1)]);
  doc.features.push({ id: "p2", shape: "point", role: "place", points: [[50, 50]], name: "", since: "e2", ref: { entity: 2 } }, region("a1", [8]));
  doc.map.icons = [{ entity: 1, icon: "town" }];
  const cards = testCards([
    [10, "event", "大水"],
    [9, "rule", "宵禁"],
    [7, "item", "杂物"],
    [6, "item", "钥匙"],
    [5, "item", "铁"],
    [4, "faction", "北军"],
    [3, "person", "林舟"],
    [2, "place", "青石镇"],
    [1, "place", "渡口"],
    [8, "rule", "过路税"],
  ]);
  return { doc, cards };
}

const shown = (rows: CardRow[]) => rows.map((r) => (r.kind === "group" ? `[${r.label} ${r.count}]` : `${r.card.name}${r.note ? ` ${r.note}` : ""}`));

describe("the world page's card list", () => {
  // Each filter's rows in the first era, and what the next era (where the second
  // place stands and the prop no longer lies anywhere) shows and leaves out.
  it.each<[string, CardFilter, string[], string[], string[]]>([
    [
      "全部 groups every card by its use in the board's order, with each row's note for the era shown",
      "all",
      [
        "[地点 2]",
        "青石镇 放上图",
        "渡口 已在图上",
        "[角色 1]",
        "林舟 放上图",
        "[势力 1]",
        "北军",
        "[资源 1]",
        "铁",
        "[规矩 2]",
        "宵禁 拖到图上",
        "过路税 2 处",
        "[道具 1]",
        "钥匙 已在图上",
        "[物品 1]",
        "杂物 放上图",
      ],
      ["青石镇 已在图上", "钥匙 放上图"],
      [],
    ],
    [
      "没上图 keeps only cards without a point or an at tie in the era, and rules without targets",
      "unplaced",
      ["[地点 1]", "青石镇 放上图", "[角色 1]", "林舟 放上图", "[势力 1]", "北军", "[资源 1]", "铁", "[规矩 1]", "宵禁 拖到图上", "[物品 1]", "杂物 放上图"],
      ["钥匙 放上图"],
      ["青石镇 放上图", "青石镇 已在图上"],
    ],
  ])("%s", (_, filter, first, laterHas, laterLacks) => {
    const { doc, cards } = board();
    expect(shown(cardRows(doc, "e1", cards, "", filter))).toEqual(first);
    const later = shown(cardRows(doc, "e2", cards, "", filter));
    for (const row of laterHas) expect(later).toContain(row);
    for (const row of laterLacks) expect(later).not.toContain(row);
  });

  it("keeps the card's own icon and leaves the others to their use's symbol", () => {
    const { doc, cards } = board();
    const icons = cardRows(doc, "e1", cards, "", "all").flatMap((r) => (r.kind === "card" ? [[r.card.id, r.icon]] : []));
    expect(icons.filter(([, icon]) => icon !== null)).toEqual([[1, "town"]]);
  });

  it.each([
    ["a full-width needle finds a half-width name", "ＢＡＹ", ["Bay Port"]],
    ["a half-width kana needle finds its full-width alias", "ｶﾞﾗｽ", ["玻璃城"]],
    ["an alias is searched as the name is", "老渡", ["渡口"]],
    ["spaces around the needle are dropped", "  渡口 ", ["渡口"]],
    ["a needle matching nothing leaves no group", "无此名", []],
  ])("searches names and aliases with NFKC folding: %s", (_, search, names) => {
    const doc = testBoard(["e1"]);
    const cards: BoardCard[] = [
      ...testCards([
        [1, "place", "渡口"],
        [2, "place", "Bay Port"],
      ]),
      { id: 3, type: "place", name: "玻璃城", aliases: ["ガラス"], source: "manual", parentId: null },
    ];
    cards[0].aliases = ["老渡"];
    const rows = cardRows(doc, "e1", cards, search, "all");
    expect(rows.flatMap((r) => (r.kind === "card" ? [r.card.name] : []))).toEqual(names);
    expect(rows.filter((r) => r.kind === "group")).toHaveLength(names.length ? 1 : 0);
  });

  it("folds compatibility forms and case", () => {
    expect(foldSearch("ＡＢｃ①")).toBe("abc1");
  });
});
