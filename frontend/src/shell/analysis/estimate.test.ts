import { describe, expect, it } from "vitest";
import { estimateQuote, hasWork, needsNetwork, offeredModules, quickModules } from "./estimate";
import { closeLabel, emptyLines, estimateSummary, footerText, type EstimateDialogState } from "./estimateDialog";
import { estimate, twoChapters } from "./fixtures";

describe("what an estimate says", () => {
  it.each([
    [0, null],
    [9999, "待分析正文约 9999 字，预计花费 ¥0.04–0.08。"],
    [10000, "待分析正文约 1 万字，预计花费 ¥0.04–0.08。"],
    [12345, "待分析正文约 1.2 万字，预计花费 ¥0.04–0.08。"],
    [250000, "待分析正文约 25 万字，预计花费 ¥0.04–0.08。"],
  ])("counts %i characters in the footer", (chars, text) => {
    const footer = footerText(estimate({ estimatedChars: chars, minFen: 4, maxFen: 8 }));
    expect(footer).toBe(text ?? "预计花费 ¥0.04–0.08。");
  });

  it.each([
    ["a free local run", estimate(), "本次无需付费。"],
    ["a run that must ask the service", estimate({ requiresNetwork: true }), "本次需要联网核实。"],
    ["an answer without the network flag that costs", estimate({ requiresNetwork: undefined, maxFen: 1, minFen: 0.5 }), "预计花费 ¥0.005–0.01。"],
  ])("%s", (_name, answer, text) => expect(footerText(answer)).toBe(text));

  it("tells work from none by every count, and the network need from the flag or the price", () => {
    expect(hasWork(estimate())).toBe(false);
    for (const over of [{ chapters: 1 }, { structures: 1 }, { checks: 1 }, { impactChecks: 1 }, { arcs: true }])
      expect(hasWork(estimate(over)), JSON.stringify(over)).toBe(true);
    expect(
      hasWork(
        estimate({ foreshadow: { provider: "DeepSeek", chars: 10, minFen: 0, maxFen: 0, fingerprint: "", chapterIds: [], firstTitle: "", lastTitle: "" } }),
      ),
    ).toBe(true);
    expect(needsNetwork({ requiresNetwork: false, maxFen: 5 })).toBe(false);
    expect(needsNetwork({ maxFen: 5 })).toBe(true);
    expect(needsNetwork({ maxFen: 0 })).toBe(false);
  });

  it("quotes the chapters or the moods rated again, the characters and the provider", () => {
    expect(estimateQuote(twoChapters())).toEqual({ minFen: 10, maxFen: 20, basis: "2 章 · 2.5 万字 · DeepSeek" });
    expect(estimateQuote(twoChapters({ moodRefreshChapters: 3, provider: "OpenAI" })).basis).toBe("重评 3 章读者心理 · 2.5 万字 · OpenAI");
    expect(estimateQuote(estimate()).basis).toBe("DeepSeek");
  });

  it("offers primary structure and moods only with the structure module", () => {
    const off = { modules: { structure: false } };
    expect(offeredModules(null)).toEqual(["settings", "arcs", "primary", "moods"]);
    expect(offeredModules(off)).toEqual(["settings", "arcs"]);
    expect(quickModules(null)).toBeUndefined();
    expect(quickModules(off)).toEqual(["settings", "arcs"]);
  });
});

describe("the dialog's texts", () => {
  const all = ["settings", "arcs", "primary", "moods"] as const;

  it.each([
    ["new, all modules", "new", [...all], ["目前没有需要整理的内容。新增章节或改字后可以再整理。", "标点、空白和拆合段在本机处理。"]],
    ["new, some modules", "new", ["settings"], ["所选项目没有需要整理的内容。"]],
    ["full", "full", [...all], ["目前没有需要重新整理的内容。"]],
    ["arcs ignores the modules", "arcs", ["settings"], ["目前没有需要重新整理的内容。"]],
  ] as const)("nothing to do in %s", (_name, mode, modules, lines) => {
    expect(emptyLines(mode, [...modules], [...all])).toEqual(lines);
  });

  it("summarises every kind of work in order", () => {
    const summary = estimateSummary(
      twoChapters({ arcs: true, arcChapters: 7, structures: 4, primaryStructures: 0, moods: 2, checks: 5, moodRefreshChapters: 1, impactChecks: 2 }),
      "new",
      { mode: "new", ids: [1, 2, 3], title: "3 章" },
    );
    expect(summary.lead).toBe("已选 3 章。");
    expect(summary.items).toEqual([
      "设定涉及 2 章。",
      "篇章与子篇章涉及 7 章，保留你手动设置的归属。",
      "主结构涉及 4 章，结果显示在正文左侧。",
      "读者心理涉及 2 章，结果显示在正文左侧的色带。",
      "核对 5 处资料变化。",
    ]);
    expect(summary.notes).toEqual([
      "有 1 章的旧版自动心理需要重评。会把相关正文发送给 DeepSeek，保留手工标注和可对齐的留白。",
      "有 2 章的改稿还需要判断是否影响已有分析。数量和费用为预估，确定无需更新的项目会跳过。",
    ]);
    expect(summary.closing).toEqual([
      "以各章上次分析或手动忽略的版本为准。标点、空白和拆合段在本机处理。整理时会参考已有设定和相关原文。",
      "发现的新设定和已有设定的补充、调整，都由你确认。",
      "AI 想调整以前分的篇章时，会先请你确认。",
    ]);
  });

  it("speaks of deletions when the chapters send no text, of arcs without chapters, and of one chosen chapter by its title", () => {
    const summary = estimateSummary(estimate({ chapters: 2, arcs: true }), "full", { mode: "full", ids: [9], title: "第九章 归途" });
    expect(summary.lead).toBe("所选章节为「第九章 归途」。");
    expect(summary.items).toEqual(["检查 2 章的删减对待确认设定的影响。", "检查篇章与子篇章的归属，保留你的手动设置。"]);
    expect(summary.closing).toEqual(["AI 想调整以前分的篇章时，会先请你确认。"]);
  });

  it.each([
    ["a problem", { problem: "没有打开的作品" }, null, "知道了"],
    ["nothing to do in mode new", { estimate: estimate() }, null, "完成"],
    ["a chapter choice", { mode: "full" }, { mode: "full", ids: [1], title: "一" }, "取消"],
    ["mode new", {}, null, "取消"],
    ["another mode", { mode: "arcs" }, null, "返回"],
  ] as const)("the close button after %s", (_name, over, chapter, label) => {
    const state: EstimateDialogState = { mode: "new", modules: [], estimate: twoChapters(), estimating: false, problem: null, starting: false, ...over };
    expect(closeLabel(state, chapter && { ...chapter, ids: [...chapter.ids] })).toBe(label);
  });
});
