import { describe, expect, it } from "vitest";
import type { ConversionProgress, ProgressChapter } from "../../bridge/wireScriptPage";
import { chapterLabel, defaultChoice, defaultThrough, forecastLines, nothingLeftText, type ConversionChoice } from "./conversionForm";
import { conversionLabel, isFixable, summaryText } from "./summary";

const ch = (id: number, wordCount: number, title = `第${id}章`): ProgressChapter => ({ id, ordinal: id, title, wordCount });
const progress = (remaining: ProgressChapter[], extra: Partial<ConversionProgress> = {}): ConversionProgress => ({
  converted: null,
  remaining,
  blocked: null,
  totalRemaining: remaining.length,
  nextEpisode: 4,
  fidelity: null,
  grouping: "story",
  reviewOutline: true,
  ...extra,
});
const choice = (extra: Partial<ConversionChoice>): ConversionChoice => ({
  fidelity: "balanced",
  grouping: "story",
  syncLore: true,
  reviewOutline: true,
  throughId: 3,
  ...extra,
});

describe("the conversion dialog's choice", () => {
  it.each([
    { title: "第3章", label: "第 3 章" },
    { title: "第三章：夜渡", label: "第 3 章《第三章：夜渡》" },
    { title: "夜渡", label: "第 3 章《夜渡》" },
    { title: "第１２章 ", label: "第 3 章" },
  ])("labels $title as $label", ({ title, label }) => {
    expect(chapterLabel(ch(3, 0, title))).toBe(label);
  });

  it.each([
    { name: "per chapter: the seventh", grouping: "perChapter" as const, words: 100, through: 7 },
    { name: "by story: where 7 episodes of text are reached", grouping: "story" as const, words: 10000, through: 4 },
    { name: "never reached: the last", grouping: "merge" as const, words: 10, through: 9 },
  ])("ends by default $name", ({ grouping, words, through }) => {
    const chapters = Array.from({ length: 9 }, (_, i) => ch(i + 1, words));
    expect(defaultThrough(chapters, grouping, "balanced")).toBe(through);
  });

  it("takes the stored fidelity, grouping and review, else its own defaults", () => {
    const chapters = [ch(1, 100)];
    expect(defaultChoice(progress(chapters))).toEqual({ fidelity: "balanced", grouping: "story", syncLore: true, reviewOutline: true, throughId: 1 });
    expect(defaultChoice(progress(chapters, { fidelity: "cinematic", grouping: "merge", reviewOutline: false }))).toMatchObject({
      fidelity: "cinematic",
      grouping: "merge",
      reviewOutline: false,
    });
  });

  it.each([
    { name: "story", c: choice({}), words: 4500, lines: ["共 3 章 · 13,500 字", "预计 2–4 集，架构确认后定集数"] },
    { name: "per chapter", c: choice({ grouping: "perChapter" }), words: 10, lines: ["共 3 章 · 30 字", "将生成第 4–6 集"] },
    { name: "one chapter", c: choice({ grouping: "perChapter", throughId: 1 }), words: 10, lines: ["共 1 章 · 10 字", "将生成第 4 集"] },
    {
      name: "a long merge",
      c: choice({ grouping: "merge" }),
      words: 12000,
      lines: ["合并这 3 章 · 36,000 字", "将生成第 4 集", "合并后的原文较长，建议改用按剧情分集。"],
    },
    {
      name: "many episodes",
      c: choice({ fidelity: "faithful" }),
      words: 25000,
      lines: ["共 3 章 · 75,000 字", "预计 29–31 集，架构确认后定集数，本批最多写 10 集"],
    },
  ])("forecasts $name", ({ c, words, lines }) => {
    expect(forecastLines(progress([ch(1, words), ch(2, words), ch(3, words)]), c)).toEqual(lines);
  });

  it.each([
    { p: progress([]), text: "小说还没有章节。" },
    { p: progress([], { converted: ch(5, 9) }), text: "已转换到最新一章。" },
    { p: progress([], { blocked: ch(6, 0, "雪") }), text: "第 6 章《雪》还没有正文，写好后可以继续。" },
    { p: progress([ch(1, 3)]), text: null },
  ])("says $text when nothing is left", ({ p, text }) => {
    expect(nothingLeftText(p)).toBe(text);
  });
});

describe("the page's texts", () => {
  it.each([
    { p: null, label: "从小说转换…", done: false },
    { p: progress([], { totalRemaining: 0 }), label: "从小说转换…", done: false },
    { p: progress([], { converted: ch(3, 1), totalRemaining: 0 }), label: "已转换到最新一章", done: true },
    { p: progress([ch(4, 1)], { converted: ch(3, 1), totalRemaining: 5 }), label: "继续转换（剩 5 章）", done: false },
  ])("the conversion entry reads $label", ({ p, label, done }) => {
    expect(conversionLabel(p)).toEqual({ label, done });
  });

  const summary = { tidied: 0, episodeIds: [11, 12, 13], synced: true, settingChanges: 0, newPeople: 0, events: 0, canUndo: true };
  it.each([
    { name: "an unbroken run", s: summary, catalogue: [10, 11, 12, 13], text: "已生成第 2–4 集 · 已同步小说设定" },
    { name: "a single episode", s: { ...summary, episodeIds: [10], synced: false }, catalogue: [10, 11], text: "已生成第 1 集" },
    { name: "a broken run", s: { ...summary, episodeIds: [10, 12], settingChanges: 3 }, catalogue: [10, 11, 12], text: "已生成2 集 · 写入 3 处设定变化" },
    {
      name: "people and events",
      s: { ...summary, synced: false, newPeople: 2, events: 4 },
      catalogue: [11, 12, 13],
      text: "已生成第 1–3 集 · 新增 2 个人物 · 已将 4 个事件排进剧集",
    },
  ])("the summary of $name", ({ s, catalogue, text }) => {
    expect(summaryText(s, catalogue)).toBe(text);
  });

  it.each([
    ["一个动作行有多个画面", true],
    ["已合并的人物名「阿照」仍在使用", true],
    ["前三集缺少核心爽点", false],
  ])("%s can be fixed in place: %s", (message, fixable) => {
    expect(isFixable(message)).toBe(fixable);
  });
});
