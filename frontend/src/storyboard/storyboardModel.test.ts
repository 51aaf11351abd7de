import { describe, expect, it } from "vitest";
import type { StoryboardQuote } from "../bridge/wireStoryboard";
import {
  buttonEstimate,
  clipCountText,
  headedScenes,
  initialScene,
  newRunId,
  progressText,
  sceneCopyText,
  sceneOptionLabel,
  shownScene,
  speakerLineText,
  storyboardToggleShown,
  subshotSpans,
  type PanelScene,
} from "./storyboardModel";

const scene = (id: string, heading: string, slug: PanelScene["slug"] = null): PanelScene => ({ id, heading, slug });
const headed = [scene("s1", "客栈")];

describe("when the page shows the storyboard toggle", () => {
  it.each([
    ["everything in place", { modules: {}, aiEnabled: true }, true, headed, true],
    ["no preferences read yet", null, true, headed, true],
    ["the module switched off", { modules: { storyboard: false } }, true, headed, false],
    ["AI switched off", { aiEnabled: false }, true, headed, false],
    ["an episode that cannot be edited", {}, false, headed, false],
    ["only the lines before the first heading", {}, true, [scene("unheaded", "")], false],
    ["an unheaded id that has a heading", {}, true, [scene("unheaded-2", "门外")], true],
    ["no scenes", {}, true, [], false],
  ])("%s", (_, prefs, editable, scenes, shown) => {
    expect(storyboardToggleShown({ prefs, editable, scenes })).toBe(shown);
  });

  it("keeps the headed scenes in order", () => {
    expect(headedScenes([scene("unheaded", ""), scene("a", "甲"), scene("b", "")]).map((s) => s.id)).toEqual(["a", "b"]);
  });
});

describe("the scene choice", () => {
  it.each([
    [scene("a", "客栈", { time: "夜", place: "内" }), false, "3-2 夜/内 客栈"],
    [scene("a", "客栈"), true, "3-2 客栈 · 已保存"],
    [scene("a", ""), false, "3-2 未命名场次"],
  ])("labels %o (saved %s) as %s", (s, saved, label) => {
    expect(sceneOptionLabel(3, 1, s, saved)).toBe(label);
  });

  it("starts on the editor's scene when it is headed, else the first, and falls back when the chosen one is gone", () => {
    const scenes = [scene("a", "甲"), scene("b", "乙")];
    expect(initialScene(scenes, "b")).toBe("b");
    expect(initialScene(scenes, "unheaded")).toBe("a");
    expect(initialScene(scenes, null)).toBe("a");
    expect(initialScene([], "a")).toBeNull();
    expect(shownScene(scenes, "b")).toBe("b");
    expect(shownScene([scenes[0]], "b")).toBe("a");
  });
});

describe("the buttons' estimate", () => {
  const quote: StoryboardQuote = {
    basis: "00000000000000ab",
    provider: "DeepSeek",
    characters: 12345,
    requests: 3,
    minFen: 2,
    maxFen: 7,
    sceneCount: 2,
    includeAssets: true,
  };
  const last = { quote, target: JSON.stringify({ kind: "episode" }) };

  it.each([
    ["the quote of the same target", { kind: "episode" } as const, last, { minFen: 2, maxFen: 7, basis: "2 场 · 12,345 字 · DeepSeek" }],
    [
      "an assets quote",
      { kind: "assets" } as const,
      { quote: { ...quote, sceneCount: 0 }, target: '{"kind":"assets"}' },
      { minFen: 2, maxFen: 7, basis: "本集资产 · 12,345 字 · DeepSeek" },
    ],
    ["another target: one request roughly", { kind: "scene", sceneId: "a" } as const, last, { minFen: 1, maxFen: 9, basis: "转成分镜", approximate: true }],
    [
      "the episode before any quote: one per headed scene",
      { kind: "episode" } as const,
      null,
      { minFen: 4, maxFen: 36, basis: "整集逐场转换", approximate: true },
    ],
    ["assets before any quote", { kind: "assets" } as const, null, { minFen: 1, maxFen: 9, basis: "生成资产", approximate: true }],
  ])("%s", (_, target, remembered, shown) => {
    expect(buttonEstimate(target, remembered, 4)).toEqual(shown);
  });

  it("counts at least one scene for an episode", () => {
    expect(buttonEstimate({ kind: "episode" }, null, 0)).toMatchObject({ minFen: 1, maxFen: 9 });
  });
});

describe("texts of a run and of a clip", () => {
  it.each([
    [{ phase: "scene", current: 2, total: 3, stopping: true }, "正在取消…"],
    [{ phase: "key", current: 0, total: 3, stopping: false }, "正在验证 API Key…"],
    [{ phase: "assets", current: 0, total: 3, stopping: false }, "正在生成本集资产…"],
    [{ phase: "scene", current: 2, total: 3, stopping: false }, "第 2 / 3 场正在转换…"],
    [{ phase: "saved", current: 2, total: 3, stopping: false }, "第 2 / 3 场已保存"],
    [{ phase: "saved", current: 0, total: 3, stopping: false }, "正在准备分镜…"],
  ])("progress %o reads %s", (progress, text) => {
    expect(progressText(progress)).toBe(text);
  });

  it.each([
    [{ speaker: "李四", text: "走吧" }, "李四：「走吧」"],
    [{ speaker: "李四", text: "走吧", cue: "低声", voice: "OS" }, "画外音·李四（低声）：「走吧」"],
    [{ speaker: "李四", text: "走吧", voice: "VO" }, "内心独白·李四：「走吧」"],
    [{ speaker: "李四", text: "走吧", voice: "os" }, "李四：「走吧」"],
    [{ speaker: "李四", text: "走吧", voice: null }, "李四：「走吧」"],
  ])("line %o reads %s", (line, text) => {
    expect(speakerLineText(line)).toBe(text);
  });

  it("times sub-shots within their clip", () => {
    const shots = [3, 4, 2].map((seconds) => ({ seconds, shot: "", camera: "", picture: "" }));
    expect(subshotSpans({ shots })).toEqual([
      { start: 0, end: 3 },
      { start: 3, end: 7 },
      { start: 7, end: 9 },
    ]);
    expect(subshotSpans({ shots: [] })).toEqual([]);
  });

  it.each([
    [0, 0, "共 2 个片段"],
    [1, 0, "共 2 个片段 · 1 句台词、0 个动作未进入分镜"],
    [0, 3, "共 2 个片段 · 0 句台词、3 个动作未进入分镜"],
  ])("counts clips with %i lines and %i actions left out", (omittedLines, omittedActions, text) => {
    expect(clipCountText({ clips: [{}, {}], omittedLines, omittedActions })).toBe(text);
  });

  it("copies a scene as its line and the prompts between empty lines", () => {
    expect(sceneCopyText({ number: "1-2", heading: "客栈", clips: [{ prompt: "甲\n乙" }, { prompt: "丙" }] })).toBe(
      "1-2 客栈 · 共 2 个片段 · 竖屏 9:16\n\n甲\n乙\n\n丙",
    );
  });
});

describe("a run's id", () => {
  it("is a version-4 UUID, fresh every time", () => {
    expect(newRunId(() => new Uint8Array(16).fill(255))).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
    expect(newRunId(() => new Uint8Array(16))).toBe("00000000-0000-4000-8000-000000000000");
    expect(newRunId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newRunId()).not.toBe(newRunId());
  });
});
