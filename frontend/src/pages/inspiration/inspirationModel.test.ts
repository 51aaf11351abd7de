import { describe, expect, it } from "vitest";
import type { InspirationCatalog } from "../../bridge/wireInspiration";
import { item } from "./inspirationFixture";
import {
  bookChoices,
  bookLabel,
  cardLines,
  elsewhereQuery,
  emptyNotice,
  initialScope,
  listQuery,
  mainText,
  placeOfUse,
  rangeText,
  splitTags,
  type Filters,
} from "./inspirationModel";

const catalog: InspirationCatalog = {
  books: [
    { uid: "u1", title: "长河" },
    { uid: "u2", title: "  " },
  ],
  currentBook: { uid: "u3", title: "雾港" },
  inbox: 2,
  tags: ["海"],
  recovered: null,
};

const filters = (f: Partial<Filters> = {}): Filters => ({ scope: "all", bookUid: "", kind: "", tag: "", ...f });

describe("the page's start and its range", () => {
  it.each([
    [7, true, "all"],
    [7, false, "all"],
    [null, true, "current"],
    [null, false, "inbox"],
  ] as const)("item %s, book open %s: the scope %s", (id, hasBook, scope) => {
    expect(initialScope(id, hasBook)).toBe(scope);
  });

  it.each([
    [null, "收件箱"],
    ["u1", "《长河》"],
    ["u3", "《雾港》"],
    ["u2", "已分配作品"],
    ["gone", "已分配作品"],
  ])("the book %s is named %s", (uid, label) => {
    expect(bookLabel(catalog, uid)).toBe(label);
  });

  it.each([
    [filters({ scope: "current" }), "本书和收件箱"],
    [filters({ scope: "book", bookUid: "u1", tag: "海", kind: "image" }), "《长河》 · #海 · 图片"],
    [filters({ scope: "trash", kind: "note" }), "回收站 · 随手记"],
  ])("range %#", (f, text) => {
    expect(rangeText(f, catalog)).toBe(text);
  });
});

describe("the books an item can be given to", () => {
  it.each([
    [
      null,
      [
        ["", "收件箱"],
        ["u1", "长河"],
        ["u2", "未命名"],
      ],
    ],
    [
      "u1",
      [
        ["", "收件箱"],
        ["u1", "长河"],
        ["u2", "未命名"],
      ],
    ],
    [
      "u3",
      [
        ["", "收件箱"],
        ["u1", "长河"],
        ["u2", "未命名"],
        ["u3", "《雾港》"],
      ],
    ],
  ])("for the book %s", (uid, choices) => {
    expect(bookChoices(catalog, uid)).toEqual(choices);
  });

  it("keeps the item's book without a catalogue", () => {
    expect(bookChoices(null, "u9")).toEqual([
      ["", "收件箱"],
      ["u9", "已分配作品"],
    ]);
  });
});

describe("the list's questions", () => {
  it("asks for a page of 60, with the offset only when loading more", () => {
    expect(listQuery(filters({ scope: "inbox" }), "雾")).toEqual({ scope: "inbox", bookUid: "", kind: "", tag: "", text: "雾", limit: 60 });
    expect(listQuery(filters(), "", 60).offset).toBe(60);
  });

  it.each([
    ["current", { scope: "all", bookUid: "", kind: "image", tag: "海", text: "雾", limit: 1 }],
    ["book", { scope: "all", bookUid: "", kind: "image", tag: "海", text: "雾", limit: 1 }],
    ["all", null],
    ["trash", null],
  ] as const)("an empty %s asks about the rest as %o", (scope, asked) => {
    expect(elsewhereQuery(filters({ scope, bookUid: "u1", kind: "image", tag: "海" }), "雾")).toEqual(asked);
  });
});

describe("what a card shows", () => {
  it.each([
    [{ body: "  江上  ", note: "备注" }, "江上"],
    [{ note: " 只有备注 " }, "只有备注"],
    [{ kind: "file" as const }, "文件"],
    [{ kind: "image" as const, ocr: " 识别的字 " }, "识别的字"],
    [{ kind: "image" as const, source: { app: "浏览器", title: "渡口", url: "" } }, "渡口"],
    [{ kind: "image" as const, source: { app: "", title: "区域截图", url: "" } }, ""],
  ])("main text %#", (fields, text) => {
    expect(mainText(item(fields))).toBe(text);
  });

  it("names the source, the book, the star and the uses", () => {
    const lines = cardLines(
      item({
        body: "江上",
        bookUid: "u1",
        starred: true,
        tags: ["海", "雾"],
        source: { app: "", title: "渡口", url: "" },
        uses: [{ id: 1, bookPath: "/b", draftId: 1, target: "chapter:1", label: "一" }],
      }),
      catalog,
    );
    expect(lines).toEqual({ main: "江上", meta: "文字 · 《长河》 · ★ · 已用", source: "渡口 · 3月5日 14:07", tags: "#海  #雾" });
  });

  it("falls back to the program or 截图 with the seconds for a picture without words", () => {
    expect(cardLines(item({ kind: "image" }), catalog).main).toBe("截图 · 3月5日 14:07:09");
    expect(cardLines(item({ kind: "image", source: { app: "看图", title: "截图", url: "" } }), catalog).main).toBe("看图 · 3月5日 14:07:09");
  });
});

describe("the empty list", () => {
  it.each([
    [filters({ scope: "current" }), "雾", false, "在「R」中没有找到符合条件的灵感。", false],
    [filters({ scope: "all", tag: "海" }), "", true, "在「R」中没有找到符合条件的灵感。", false],
    [filters({ scope: "trash" }), "", true, "回收站是空的。", false],
    [filters({ scope: "current" }), "", true, "「R」里还没有灵感。", true],
    [filters({ scope: "inbox" }), "", false, "灵感库还是空的。点「记一条」写下第一个想法。", false],
  ])("%o with search %j, elsewhere %s", (f, search, elsewhere, text, toAll) => {
    expect(emptyNotice(f, search, elsewhere, "R")).toEqual({ text, toAll });
  });
});

describe("the tags field", () => {
  it.each([
    ["#海, 雾，，  #渡口 ", ["海", "雾", "渡口"]],
    ["", []],
    [" ， , ", []],
    ["##双", ["#双"]],
  ])("%j gives %j", (text, tags) => {
    expect(splitTags(text)).toEqual(tags);
  });
});

describe("where a use leads", () => {
  it.each([
    ["chapter:12", { view: "chapter", chapterId: 12 }],
    ["script:4", { view: "chapter", chapterId: 4 }],
    ["plan:ev:1:node9", { view: "plan", eventId: "ev:1", nodeId: "node9" }],
    ["plan:ev1", null],
    ["plan::node", null],
    ["event:ev1", { view: "event", eventId: "ev1" }],
    ["chapter:", null],
    ["nothing", null],
  ])("%s", (target, place) => {
    expect(placeOfUse(target)).toEqual(place);
  });
});
