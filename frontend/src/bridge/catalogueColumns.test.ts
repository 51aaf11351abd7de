import { describe, expect, it } from "vitest";
import { catalogueColumnsOf } from "../test/catalogueColumns";
import { unpackCatalogue } from "./catalogueColumns";
import type { CatalogueChapter, CatalogueVolume } from "./wireChapters";

const chapter = (id: number, volumeId: number | null, title: string, over: Partial<CatalogueChapter> = {}): CatalogueChapter => ({
  id,
  volumeId,
  title,
  wordCount: id * 37,
  changeStatus: "clean",
  arcId: null,
  ...over,
});

// Volumes with an empty one, ids out of order, every kind of title, a stray of a gone volume.
const BOOK: CatalogueVolume[] = [
  {
    id: 3,
    title: "上卷「风」",
    chapters: [
      chapter(9, 3, "第一章"),
      chapter(4, 3, "𠀀😀 e\u0301", { changeStatus: "new", arcId: 12, hasAdaptations: true }),
      chapter(40_000, 3, "", { wordCount: 123_456_789, changeStatus: "modified" }),
    ],
  },
  { id: 8, title: "空卷", chapters: [] },
  {
    id: null,
    title: "未分卷",
    chapters: [chapter(5, null, '"\\\n\u2028\u0001'), chapter(6, 77, "孤章", { hasAdaptations: true })],
  },
];

describe("the catalogue in columns", () => {
  it("unpacks to the very volumes and chapters the whole catalogue lists", () => {
    expect(unpackCatalogue(JSON.parse(JSON.stringify(catalogueColumnsOf(BOOK))))).toStrictEqual(BOOK);
    expect(unpackCatalogue(catalogueColumnsOf([]))).toStrictEqual([]);
  });

  it("keeps a screenplay draft's scenes, empty lists included", () => {
    const episodes: CatalogueVolume[] = [
      {
        id: 50,
        title: "剧本",
        chapters: [chapter(1, 50, "第1集", { scriptScenes: [{ id: "scene-1", title: "日/内" }] }), chapter(2, 50, "第2集", { scriptScenes: [] })],
      },
    ];
    expect(unpackCatalogue(catalogueColumnsOf(episodes))).toStrictEqual(episodes);
  });

  it("unpacks a long book's ten thousand chapters in order", () => {
    const long: CatalogueVolume[] = Array.from({ length: 20 }, (_, v) => ({
      id: v + 1,
      title: `第${v + 1}卷`,
      chapters: Array.from({ length: 500 }, (_, i) => chapter(v * 500 + i + 1, v + 1, `第${v * 500 + i + 1}章`, { arcId: i % 7 === 0 ? 3 : null })),
    }));
    expect(unpackCatalogue(catalogueColumnsOf(long))).toStrictEqual(long);
  });

  const good = () => catalogueColumnsOf(BOOK) as unknown as Record<string, unknown>;
  const refusals: [string, (a: Record<string, unknown>) => void, string][] = [
    ["an unknown member", (a) => (a.extra = 1), "字段"],
    ["a missing member", (a) => delete a.scenes, "字段"],
    ["a volume count past its chapters", (a) => ((a.volumes as { count: number }[])[1].count = 1), "章节编号"],
    ["a negative volume count", (a) => ((a.volumes as { count: number }[])[1].count = -1), "分卷"],
    ["a volume with a member more", (a) => ((a.volumes as Record<string, unknown>[])[0].sort = 1), "分卷"],
    ["a repeated chapter id", (a) => (a.ids = [9, -5, 0, -3, 1]), "章节编号"],
    ["an id step with a fraction", (a) => (a.ids = [9, -5, 0.5, -3, 1]), "章节编号"],
    ["an id column of text", (a) => (a.ids = "9,4"), "章节编号"],
    ["a title more", (a) => (a.titles = [...(a.titles as string[]), "多"]), "章名"],
    ["a title that is no text", (a) => ((a.titles as unknown[])[2] = 3), "章名"],
    ["a status outside the three", (a) => (a.statuses = "01232"), "修改状态"],
    ["one status too few", (a) => (a.statuses = "0122"), "修改状态"],
    ["a negative word count", (a) => (a.wordCounts = [1, -1, 2, 3, 4]), "字数"],
    ["a negative arc", (a) => (a.arcIds = [0, -1, 0, 0, 0]), "情节线"],
    ["an adapted index past the chapters", (a) => (a.adapted = [1, 9]), "改编标记"],
    ["an adapted index twice", (a) => (a.adapted = [1, 1]), "改编标记"],
    ["a stray inside a named volume", (a) => (a.strays = [[0, 77]]), "未分卷章节"],
    ["scenes of the wrong count", (a) => (a.scenes = [[]]), "场景"],
    ["a scene with a member more", (a) => (a.scenes = Array.from({ length: 5 }, () => [{ id: "s", title: "t", x: 1 }])), "场景"],
  ];
  it.each(refusals)("refuses %s whole, with a clear text", (_, spoil, what) => {
    const answer = good();
    spoil(answer);
    expect(() => unpackCatalogue(answer)).toThrow(`目录数据有误（${what}），无法显示目录`);
  });

  it("refuses what is no object at all", () => {
    for (const answer of [null, [], "目录", 3]) expect(() => unpackCatalogue(answer)).toThrow("目录数据有误（字段），无法显示目录");
  });
});
