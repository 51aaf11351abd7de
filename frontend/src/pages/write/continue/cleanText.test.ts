import { describe, expect, it } from "vitest";
import { cleanGenerated, mergeNote, splitAtCut } from "./cleanText";

describe("cleanGenerated", () => {
  it.each([
    ["line breaks and blank lines", "风起。\r\n\r\n雨落。\r灯灭。", "风起。\n雨落。\n灯灭。"],
    ["control characters", "他\u0007走了\u0000。\t", "他走了。"],
    ["line and paragraph separators split lines", "甲\u2028乙\u2029丙", "甲\n乙\n丙"],
    ["fences and rules", "```\n正文\n```\n---\n* * *\n___\n尾", "正文\n尾"],
    ["headings, quotes, bullets", "## 第一段\n> 她说\n- 一\n* 二\n+ 三", "第一段\n她说\n一\n二\n三"],
    ["numbering and circled numbers", "1. 起\n2）承\n3、转\n④ 合", "起\n承\n转\n合"],
    ["links and emphasis", "[灯影](http://x)里有**风**、__雨__、~~雪~~、`霜`和*露*", "灯影里有风、雨、雪、霜和露"],
    ["a preamble", "好的，以下是为您续写的正文：\n风吹过窗前。", "风吹过窗前。"],
    ["a preamble on the same line", "以下是续写内容：风吹过。", "风吹过。"],
    ["an outline preamble", "以下是情节提纲\n一、见面", "一、见面"],
    ["续写如下", "续写如下：\n门开了。", "门开了。"],
    ["a first line of only 好的", "好的！\n门开了。", "门开了。"],
    ["好的 inside prose stays", "他说好的。\n门开了。", "他说好的。\n门开了。"],
    ["a star inside a word stays", "2*3 等于六", "2*3 等于六"],
  ])("%s", (_name, raw, clean) => {
    expect(cleanGenerated(raw)).toBe(clean);
  });
});

describe("splitAtCut", () => {
  it.each([
    ["no cut", "甲乙\n丙丁", null, "甲乙\n丙丁", ""],
    ["a cut inside", "甲乙\n丙丁", 3, "甲乙", "丙丁"],
    ["a cut past the end", "甲乙", 9, "甲乙", ""],
    ["code points, not units", "😀😀\n乙", 2, "😀😀", "乙"],
  ])("%s", (_name, raw, cutAt, body, extra) => {
    expect(splitAtCut(raw, cutAt)).toEqual({ body, extra });
  });
});

describe("mergeNote", () => {
  it.each([
    ["an empty note takes the points", "", "见面\n争吵\n和好", "见面\n争吵\n和好"],
    ["points that hold every old line replace the note", " 见面 \n\n争吵", "他们见面\n争吵\n和好", "他们见面\n争吵\n和好"],
    ["otherwise old lines joined, then new lines", "见面\n下雨", "见面\n争吵\n和好", "见面 · 下雨\n争吵\n和好"],
    ["at most five new lines", "旧", "一\n二\n三\n四\n五\n六", "旧\n一\n二\n三\n四\n五"],
  ])("%s", (_name, old, points, note) => {
    expect(mergeNote(old, points)).toBe(note);
  });
});
