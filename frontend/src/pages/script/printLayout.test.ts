import { describe, expect, it } from "vitest";
import type { EpisodeScene, ScriptEpisode } from "../../bridge/wireScriptPage";
import { draftSheet, episodeHeading, printScenes } from "./printLayout";

const scene = (extra: Partial<EpisodeScene>): EpisodeScene => ({
  id: "scene-1",
  heading: "客栈",
  slug: null,
  cast: [],
  blocks: [],
  source: null,
  sourceProseHash: null,
  manualEdited: false,
  ...extra,
});
const block = (type: EpisodeScene["blocks"][number]["type"], text: string, entityId: number | null = null) => ({ type, text, entityId, source: null });

describe("printing", () => {
  it("numbers the headed scenes, names the cast once each and marks the lines", () => {
    const scenes = [
      scene({ id: "unheaded", heading: "", blocks: [block("plain", "序")] }),
      scene({
        slug: { time: "夜", place: "内" },
        cast: [4, "阿照", 9, " 阿照 ", 5],
        blocks: [block("action", "推门"), block("speech", "林照：走", 5), block("transition", "快切"), block("plain", "  ")],
      }),
      scene({ id: "scene-2", heading: "", cast: Array.from({ length: 21 }, (_, i) => `人${i}`) }),
    ];
    const printed = printScenes(scenes, 3, new Map([[4, "沈砚"]]));
    expect(printed[0]).toEqual({ number: "", place: "", cast: "", lines: ["序"] });
    expect(printed[1]).toEqual({ number: "3-1", place: "地点：客栈 夜 内", cast: "人物：① 沈砚、② 阿照、③ 林照", lines: ["▲推门", "林照：走", "【快切】"] });
    expect(printed[2].place).toBe("地点：场景");
    expect(printed[2].cast.endsWith("⑳ 人19、21. 人20")).toBe(true);
  });

  it.each([
    { title: "第3集", heading: "第3集" },
    { title: "第三集 · 夜渡", heading: "第三集 · 夜渡" },
    { title: "第3集 · 夜渡", heading: "第3集 · 夜渡" },
    { title: "第9集 夜渡", heading: "第3集 · 夜渡" },
    { title: "夜渡", heading: "第3集 · 夜渡" },
  ])("heads episode 3 titled $title as $heading", ({ title, heading }) => {
    expect(episodeHeading(title, 3)).toBe(heading);
  });

  it("a whole draft opens with the plan of its first episode", () => {
    const architecture = {
      logline: "少年拜师",
      skeleton: "",
      biographyLayout: { hidden: ["fear"], custom: [{ key: "custom:1", section: "action", label: "剑法" }] },
      people: [{ name: "照", fullName: "林照", identity: "弟子", personality: "倔", fear: "黑夜", goal: "", extra: { "custom:1": "青云剑" } }],
      surgery: { cutBranches: [], merged: [] },
      episodes: [],
      complete: true,
    };
    const episode = { title: "夜渡", scenes: [scene({})], architecture } as unknown as ScriptEpisode;
    const sheet = draftSheet("长河", [episode, { ...episode, title: "雪", architecture: null }], new Map());
    expect(sheet).toMatchObject({
      title: "长河",
      logline: "少年拜师",
      people: [{ name: "林照", lines: ["外在：姓名 林照；身份 弟子；性格 倔", "行动：剑法 青云剑"] }],
    });
    expect(sheet.episodes.map((e) => e.heading)).toEqual(["第1集 · 夜渡", "第2集 · 雪"]);
    expect(sheet.episodes[1].scenes[0].number).toBe("2-1");
  });
});
