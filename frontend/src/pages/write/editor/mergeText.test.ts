import { describe, expect, it } from "vitest";
import { mergeEdits } from "./mergeText";

const BASE = ["林照推开门。", "雨还在下。", "林照没有回头。"].join("\n");

describe("carrying the author's edits onto a text changed elsewhere", () => {
  it.each([
    ["no edits of the author", BASE, BASE.replaceAll("林照", "林昭"), BASE.replaceAll("林照", "林昭")],
    ["nothing changed elsewhere", BASE + "。", BASE, BASE + "。"],
    [
      "edits in another paragraph",
      BASE.replace("雨还在下。", "雨还在下，风也起了。"),
      BASE.replaceAll("林照", "林昭"),
      ["林昭推开门。", "雨还在下，风也起了。", "林昭没有回头。"].join("\n"),
    ],
    [
      "a paragraph added at the end",
      BASE + "\n夜深了。",
      BASE.replace("林照推开门。", "林昭推开门。"),
      ["林昭推开门。", "雨还在下。", "林照没有回头。", "夜深了。"].join("\n"),
    ],
    ["the same change on both sides", BASE.replace("雨", "雪"), BASE.replace("雨", "雪"), BASE.replace("雨", "雪")],
    ["both changed the same paragraph", BASE.replace("推开门。", "推开门，走了进去。"), BASE.replaceAll("林照", "林昭"), null],
    [
      "an insertion right beside a changed paragraph",
      ["林照推开门。", "新的一段。", "雨还在下。", "林照没有回头。"].join("\n"),
      BASE.replace("雨还在下。", "雪停了。"),
      null,
    ],
  ])("%s", (_case, mine, theirs, merged) => {
    expect(mergeEdits(BASE, mine, theirs)).toBe(merged);
  });

  it("keeps the paragraphs between far apart changes of a long chapter", () => {
    const lines = Array.from({ length: 400 }, (_, i) => `第${i}段。`);
    const base = lines.join("\n");
    const mine = lines.map((l, i) => (i === 10 ? l + "补一句。" : l)).join("\n");
    const theirs = lines.map((l, i) => (i === 390 ? "改过的段落。" : l)).join("\n");
    const merged = mergeEdits(base, mine, theirs)!.split("\n");
    expect(merged).toHaveLength(400);
    expect(merged[10]).toBe("第10段。补一句。");
    expect(merged[390]).toBe("改过的段落。");
    expect(merged.filter((_, i) => i !== 10 && i !== 390)).toEqual(lines.filter((_, i) => i !== 10 && i !== 390));
  });
});
