import { describe, expect, it } from "vitest";
import {
  buildImportPayload,
  buildImportPayloadInSlices,
  buildVolumes,
  classifyHeading,
  countWords,
  importsAnything,
  mergeTarget,
  mergeUp,
  parseChapterNumber,
  proposeSplit,
  removeVolume,
  renamePiece,
  splitAt,
  toggleSkip,
} from "./split";

describe("classifyHeading", () => {
  it.each([
    ["第十二章 风起", "chapter"],
    ["第十二章风起云涌，他说。", null],
    ["第一章" + "长".repeat(38), null],
    ["第一章" + "长".repeat(37), "chapter"],
    ["【第一章】初见", "chapter"],
    ["正文 第1章 开端", "chapter"],
    ["第１２回 归来", "chapter"],
    ["卷一 启程", "volume"],
    ["上卷", "volume"],
    ["卷一起", null],
    ["第二部", "volume"],
    ["第三卷：风雪", "volume"],
    ["第3节 风", "chapter"],
    ["第3节风", null],
    ["序", "chapter"],
    ["楔子", "chapter"],
    ["序曲", null],
    ["Chapter 7", "chapter"],
    ["CHAPTER12", "chapter"],
    ["尾声", "chapter"],
    ["他走了，", null],
    ["第一章、", null],
  ])("%j → %j", (line, kind) => {
    expect(classifyHeading(line)).toBe(kind);
  });
});

describe("parseChapterNumber", () => {
  it.each([
    ["12", 12],
    ["０７", 7],
    ["一二三", 123],
    ["两", 2],
    ["十二", 12],
    ["二十", 20],
    ["一百零五", 105],
    ["三万五千", 35000],
    ["拾壹", 11],
    ["十x", null],
  ])("%j → %j", (numeral, value) => {
    expect(parseChapterNumber(numeral)).toBe(value);
  });
});

const body = (n: number) => Array.from({ length: n }, (_, i) => `正文第${i + 1}段。`);

/** The pieces a manuscript splits into, as "volume title/piece title" rows. */
function outline(lines: string[], hints: number[] = []): string[] {
  return buildVolumes(proposeSplit(lines, hints)).flatMap((v) => v.chapters.map((p) => `${v.title}/${p.title}`));
}

describe("proposeSplit and buildVolumes over manuscripts", () => {
  it.each<[string, string[], string[]]>([
    ["Chinese numerals", ["第一章 风起", ...body(2), "第二章 雨落", ...body(2)], ["正文/第一章 风起", "正文/第二章 雨落"]],
    ["Arabic numerals", ["第1章", ...body(1), "第2章", ...body(1)], ["正文/第1章", "正文/第2章"]],
    ["volumes", ["第一卷 启程", "第一章 出门", ...body(1), "第二卷 归途", "第一章 回家", ...body(1)], ["第一卷 启程/第一章 出门", "第二卷 归途/第一章 回家"]],
    ["a prologue and text before it", ["长夜", "作者：某", "楔子", ...body(1), "第一章 起", ...body(1)], ["正文/开头", "正文/楔子", "正文/第一章 起"]],
    ["no headings", body(3), ["正文/开头"]],
    ["bare numbers, three of them", ["1", ...body(1), "2", ...body(1), "3", ...body(1)], ["正文/1", "正文/2", "正文/3"]],
    ["bare numbers, only two", ["1", ...body(1), "2", ...body(1)], ["正文/开头"]],
    ["a repeated heading", ["第一章 起", "第一章 起", ...body(1)], ["正文/第一章 起"]],
    ["a body prefix on the title", ["正文 第1章 开端", ...body(1)], ["正文/第1章 开端"]],
  ])("%s", (_name, lines, pieces) => {
    expect(outline(lines)).toEqual(pieces);
  });

  it("keeps only the last line of a table of contents", () => {
    const toc = Array.from({ length: 20 }, (_, i) => `第${i + 1}章`);
    const volumes = buildVolumes(proposeSplit([...toc, ...body(2)]));
    const pieces = volumes.flatMap((v) => v.chapters);
    expect(pieces.map((p) => [p.title, p.start])).toEqual([
      ["开头", 0],
      ["第20章", 19],
    ]);
  });

  it("takes heading hints up to 60 characters", () => {
    const long = "甲".repeat(61);
    expect(outline(["引", "风起之时", ...body(1), long, ...body(1)], [1, 3])).toEqual(["正文/开头", "正文/风起之时"]);
  });
});

describe("issues", () => {
  const issuesOf = (lines: string[]) => buildVolumes(proposeSplit(lines)).flatMap((v) => v.chapters.map((p) => [p.title, p.issues] as const));

  it("flags a gap in the numbers, but not a volume starting again at one", () => {
    const lines = ["第一卷", "第1章", "甲", "第2章", "乙", "第4章", "丙", "第二卷", "第一章", "丁"];
    expect(issuesOf(lines)).toEqual([
      ["第1章", []],
      ["第2章", []],
      ["第4章", ["章号接不上：上一章是第 2 章"]],
      ["第一章", []],
    ]);
  });

  it("flags text before the first heading, empty pieces and very long pieces", () => {
    const long = "字".repeat(16000);
    expect(issuesOf(["书名", "第1章", "第2章", long, "第3章", "甲乙", "第4章", "丙丁"])).toEqual([
      ["开头", ["这是第一个章节名之前的内容，常见的是书名、简介或目录"]],
      ["第1章", ["这一章没有正文"]],
      ["第2章", ["这一章特别长，可能有章节没分出来"]],
      ["第3章", []],
      ["第4章", []],
    ]);
    // Long is measured against three times the median, never below 15000.
    expect(issuesOf(["第1章", long, "第2章", long])).toEqual([
      ["第1章", []],
      ["第2章", []],
    ]);
  });
});

describe("editing the split", () => {
  const lines = ["第一卷", "第1章", "甲", "乙", "第2章", "丙"];
  const start = () => proposeSplit(lines);

  it("offers no merge for the first chapter after a volume, and merges a volume into the piece before", () => {
    const state = start();
    expect(mergeTarget(state, 1)).toBeNull();
    expect(mergeTarget(state, 4)).toBe(1);
    expect(mergeTarget(state, 0)).toBeNull();
    const merged = mergeUp(state, 4);
    expect(buildVolumes(merged)[0].chapters.map((p) => [p.title, p.end])).toEqual([["第1章", 6]]);
    const withoutVolume = removeVolume(splitAt(start(), 3, "volume"), 3);
    expect(withoutVolume.bounds.has(3)).toBe(false);
  });

  it("splits, renames and skips, and builds the payload from what is left", () => {
    let state = splitAt(start(), 3, "break");
    expect(splitAt(state, 3, "chapter")).toBe(state);
    expect(splitAt(state, 0, "chapter")).toBe(state);
    state = renamePiece(state, 4, "  新的名字 ");
    state = renamePiece(state, 3, "   ");
    state = toggleSkip(state, 1);
    const volumes = buildVolumes(state);
    expect(buildImportPayload(state, volumes)).toEqual([
      {
        title: "第一卷",
        chapters: [
          { title: "无题", content: "乙" },
          { title: "新的名字", content: "丙" },
        ],
      },
    ]);
    expect(buildImportPayload(toggleSkip(toggleSkip(toggleSkip(state, 3), 4), 0), volumes).length).toBeGreaterThan(0);
  });

  it("builds the same payload in slices, across volumes and skipped pieces, and says when nothing is left", async () => {
    // Chapters of 600,000 characters: a slice ends inside the first volume and again in the second.
    const long = (c: string) => `${c.repeat(300_000)}\n${c.repeat(300_000)}`;
    const lines = [
      "第一卷 上",
      "第1章",
      ...long("甲").split("\n"),
      "第2章",
      "乙",
      "第二卷 下",
      "第3章",
      ...long("丙").split("\n"),
      "第4章",
      "丁".repeat(300_000),
    ];
    const state = toggleSkip(proposeSplit(lines), 4);
    const volumes = buildVolumes(state);
    const sliced = await buildImportPayloadInSlices(state, volumes);
    expect(sliced).toEqual(buildImportPayload(state, volumes));
    expect(sliced.map((v) => [v.title, v.chapters.map((c) => [c.title, c.content.length])])).toEqual([
      ["第一卷 上", [["第1章", 600_001]]],
      [
        "第二卷 下",
        [
          ["第3章", 600_001],
          ["第4章", 300_000],
        ],
      ],
    ]);
    expect(importsAnything(volumes)).toBe(true);
    const none = [1, 7, 10].reduce(toggleSkip, state);
    expect(importsAnything(buildVolumes(none))).toBe(false);
    expect(await buildImportPayloadInSlices(none, buildVolumes(none))).toEqual([]);
  });

  it("a merge brings a skipped target back unless the merged piece was skipped too", () => {
    const skipped = toggleSkip(start(), 1);
    expect(mergeUp(skipped, 4).skipped.has(1)).toBe(false);
    expect(mergeUp(toggleSkip(skipped, 4), 4).skipped.has(1)).toBe(true);
  });
});

describe("countWords", () => {
  it.each([
    ["nothing", "", 0],
    ["Chinese with every kind of white space", "甲 乙\u3000丙\t丁\n戊\u00a0己\u2028庚\u200a辛", 8],
    ["only white space", " \u3000\r\n\u0085\u1680\u202f\u205f", 0],
    ["a character outside the BMP is one", "😀a𠀀", 3],
    ["a lone surrogate is one", "\ud800x\udc00", 3],
    ["joiners and marks count, as the back end counts them", "a\u200bb\u0301", 4],
  ])("%s", (_name, text, words) => {
    expect(countWords(text)).toBe(words);
  });
});
