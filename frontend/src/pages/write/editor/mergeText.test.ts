import { describe, expect, it } from "vitest";
import { mergeEdits, ownParagraphs } from "./mergeText";

const BASE = ["林照推开门。", "雨还在下。", "林照没有回头。"].join("\n");

const P = BASE.split("\n");
const lines = (...l: string[]) => l.join("\n");

describe("carrying the author's edits onto a text changed elsewhere", () => {
  it.each([
    ["no edits of the author", BASE, BASE.replaceAll("林照", "林昭"), BASE.replaceAll("林照", "林昭"), []],
    ["nothing changed elsewhere", BASE + "。", BASE, BASE + "。", []],
    [
      "edits in another paragraph",
      BASE.replace("雨还在下。", "雨还在下，风也起了。"),
      BASE.replaceAll("林照", "林昭"),
      lines("林昭推开门。", "雨还在下，风也起了。", "林昭没有回头。"),
      [],
    ],
    ["a paragraph added at the end", BASE + "\n夜深了。", BASE.replace("林照推开门。", "林昭推开门。"), lines("林昭推开门。", P[1], P[2], "夜深了。"), []],
    ["the same change on both sides", BASE.replace("雨", "雪"), BASE.replace("雨", "雪"), BASE.replace("雨", "雪"), []],
    ["a paragraph added at the end on both sides: the book's first", BASE + "\n乙段。", BASE + "\n甲段。", BASE + "\n甲段。\n乙段。", []],
    [
      "an insertion right beside a changed paragraph",
      lines(P[0], "新的一段。", P[1], P[2]),
      BASE.replace("雨还在下。", "雪停了。"),
      lines(P[0], "新的一段。", "雪停了。", P[2]),
      [],
    ],
    [
      "both changed the same paragraph: the book's stays, the author's is kept by its place",
      BASE.replace("推开门。", "推开门，走了进去。"),
      BASE.replaceAll("林照", "林昭"),
      BASE.replaceAll("林照", "林昭"),
      [{ paragraph: 1, text: "林照推开门，走了进去。" }],
    ],
    ["both typed at the end of the last paragraph", BASE + "乙。", BASE + "甲。", BASE + "甲。", [{ paragraph: 3, text: P[2] + "乙。" }]],
    [
      "one clash beside an edit of another paragraph: the edit is carried",
      lines("林照推开了门。", P[1], "林照回头了。"),
      lines(P[0], P[1], "林照没有回头，走了。"),
      lines("林照推开了门。", P[1], "林照没有回头，走了。"),
      [{ paragraph: 3, text: "林照回头了。" }],
    ],
    [
      "the place counts the author's own added paragraphs",
      lines("序一。", "序二。", P[0], P[1], "林照回头了。"),
      lines(P[0], P[1], "林照没有回头，走了。"),
      lines("序一。", "序二。", P[0], P[1], "林照没有回头，走了。"),
      [{ paragraph: 5, text: "林照回头了。" }],
    ],
    [
      "the author removed the paragraph changed elsewhere",
      lines(P[0], P[2]),
      BASE.replace("雨还在下。", "雪停了。"),
      BASE.replace("雨还在下。", "雪停了。"),
      [],
    ],
    [
      "the paragraph the author changed was removed elsewhere",
      BASE.replace("雨还在下。", "雪停了。"),
      lines(P[0], P[2]),
      lines(P[0], P[2]),
      [{ paragraph: 2, text: "雪停了。" }],
    ],
    [
      "a paragraph added inside paragraphs replaced elsewhere",
      lines(P[0], "插进来的一段。", P[1], P[2]),
      lines("门开了，雨还在下。", P[2]),
      lines("门开了，雨还在下。", P[2]),
      [{ paragraph: 2, text: "插进来的一段。" }],
    ],
    [
      "blank paragraphs of a clash are not kept",
      BASE.replace("雨还在下。", "雨停了。\n"),
      BASE.replace("雨还在下。", "雪停了。"),
      BASE.replace("雨还在下。", "雪停了。"),
      [{ paragraph: 2, text: "雨停了。" }],
    ],
  ])("%s", (_case, mine, theirs, text, kept) => {
    expect(mergeEdits(BASE, mine, theirs)).toEqual({ text, kept });
  });

  it("keeps the paragraphs between far apart changes of a long chapter", () => {
    const lines = Array.from({ length: 400 }, (_, i) => `第${i}段。`);
    const base = lines.join("\n");
    const mine = lines.map((l, i) => (i === 10 ? l + "补一句。" : l)).join("\n");
    const theirs = lines.map((l, i) => (i === 390 ? "改过的段落。" : l)).join("\n");
    const merged = mergeEdits(base, mine, theirs).text.split("\n");
    expect(merged).toHaveLength(400);
    expect(merged[10]).toBe("第10段。补一句。");
    expect(merged[390]).toBe("改过的段落。");
    expect(merged.filter((_, i) => i !== 10 && i !== 390)).toEqual(lines.filter((_, i) => i !== 10 && i !== 390));
  });
});

describe("the author's own paragraphs since the stored text", () => {
  it.each([
    ["nothing typed", BASE, []],
    ["a paragraph added at the end", BASE + "\n夜深了。", [{ paragraph: 4, text: "夜深了。" }]],
    [
      "one changed and one added before it",
      lines("序。", P[0], "雨停了。", P[2]),
      [
        { paragraph: 1, text: "序。" },
        { paragraph: 3, text: "雨停了。" },
      ],
    ],
    ["only a removal", lines(P[0], P[2]), []],
  ])("%s", (_case, mine, own) => {
    expect(ownParagraphs(BASE, mine)).toEqual(own);
  });
});
