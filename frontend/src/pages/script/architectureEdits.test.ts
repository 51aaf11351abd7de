import { describe, expect, it } from "vitest";
import type { OutlineScene, ScriptChapterInfo } from "../../bridge/wireScript";
import { outlineScene } from "./scriptPageFixture";
import { canMerge, mayBound, mergeEpisode, pointText, splitEpisode, splitPlaces, type PlannedEpisode } from "./architectureEdits";

// Two chapters of three paragraphs and one of two.
const chapters: ScriptChapterInfo[] = [
  { id: 1, title: "上山", hash: "a", paragraphs: 3, startPara: 0 },
  { id: 2, title: "练剑", hash: "b", paragraphs: 3, startPara: 0 },
  { id: 3, title: "下山", hash: "c", paragraphs: 2, startPara: 0 },
];
const at = (chapter: number, para: number) => ({ chapter, para });
const scene = (startPara: number, endPara: number, summary: string, characters: string[] = []): OutlineScene =>
  outlineScene(startPara, endPara, summary, { characters });
const episode = (from: [number, number], to: [number, number], scenes: OutlineScene[], extra: Partial<PlannedEpisode> = {}): PlannedEpisode => ({
  from: at(...from),
  to: at(...to),
  event: "事",
  payoff: "",
  hook: "钩",
  hookKind: "危机",
  scenes,
  ...extra,
});

describe("the architecture's edits", () => {
  it.each([
    { a: at(1, 1), b: at(1, 2), may: true },
    { a: at(1, 0), b: at(2, 2), may: true },
    { a: at(1, 1), b: at(2, 2), may: false },
    { a: at(1, 0), b: at(2, 1), may: false },
  ])("$a to $b may bound an episode: $may", ({ a, b, may }) => {
    expect(mayBound(a, b, chapters)).toBe(may);
  });

  it("merges an episode into the one before: scenes shifted, texts joined, its end and hook taken", () => {
    const episodes = [
      episode([1, 0], [1, 2], [scene(0, 2, "入门", ["林照"])], { payoff: "拜师", payoffCore: false }),
      episode([2, 0], [2, 2], [scene(0, 1, "练剑", ["陆衡"])], { event: "练", hook: "失踪", hookKind: "悬念", payoffCore: true }),
    ];
    expect(canMerge(episodes, 1, chapters)).toBe(true);
    const [merged] = mergeEpisode(episodes, 1, chapters);
    expect(merged).toMatchObject({ from: at(1, 0), to: at(2, 2), event: "事；练", payoff: "拜师", hook: "失踪", hookKind: "悬念", payoffCore: true });
    expect(merged.scenes.map((s) => [s.startPara, s.endPara, s.summary])).toEqual([
      [0, 2, "入门"],
      [3, 4, "练剑"],
    ]);
  });

  it("folds the last scenes of a merge while there are more than three", () => {
    const episodes = [
      episode([1, 0], [1, 2], [scene(0, 0, "一"), scene(1, 2, "二", ["甲"])]),
      episode([2, 0], [2, 2], [scene(0, 0, "三", ["乙"]), scene(1, 2, "四", ["甲", "丙"])]),
    ];
    const scenes = mergeEpisode(episodes, 1, chapters)[0].scenes;
    expect(scenes.map((s) => [s.startPara, s.endPara, s.summary, s.characters])).toEqual([
      [0, 0, "一", []],
      [1, 2, "二", ["甲"]],
      [3, 5, "三；四", ["乙", "甲", "丙"]],
    ]);
  });

  it("does not merge across what cannot bound an episode", () => {
    const episodes = [episode([1, 1], [1, 2], []), episode([2, 0], [2, 2], [])];
    expect(canMerge(episodes, 1, chapters)).toBe(false);
    expect(mergeEpisode(episodes, 1, chapters)).toBe(episodes);
  });

  it("splits where both parts may bound an episode, the scenes clipped and renumbered", () => {
    const whole = episode([1, 0], [2, 2], [scene(0, 3, "入门"), scene(4, 5, "练剑")]);
    // Inside the first chapter, the second part would run from mid-chapter into the next: only the chapter's end.
    expect(splitPlaces(whole, chapters)).toEqual([2]);
    const [first, second] = splitEpisode([whole], 0, 2, chapters);
    expect([first.to, second.from]).toEqual([at(1, 2), at(2, 0)]);
    expect(first.scenes.map((s) => [s.startPara, s.endPara])).toEqual([[0, 2]]);
    expect(second.scenes.map((s) => [s.startPara, s.endPara])).toEqual([
      [0, 0],
      [1, 2],
    ]);
    expect(splitPlaces(episode([1, 0], [1, 2], []), chapters)).toEqual([0, 1]);
  });

  it("names a position by its chapter and paragraph", () => {
    expect(pointText(at(2, 1), chapters)).toBe("练剑 · 2 段");
  });
});
