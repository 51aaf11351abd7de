import { describe, expect, it } from "vitest";
import type { Occurrence, Part } from "../model/types";
import { firstEpisodes, peopleOf, readScript, supplementCount, tellingEpisodes, tellingScenes, untold, untoldLabel } from "./script";

const scene = (id: string, people: string[], place = "渡口") => ({ id, label: `场${id}`, place, people });
const view = readScript({
  episodes: [1, 2, 3, 4, 5, 6, 7, 8].map((n) => ({ episodeId: 100 + n, ordinal: n, scenes: [scene(`${n}a`, ["沈舟", n % 2 ? "阿梨" : "老周"])] })),
  sourceRanges: { e1: "第 1–3 章", e2: "第 4 章", e3: "第 5 章", gone: "第 9 章" },
  supplementIds: ["e2"],
  anchors: [[103, "o1"]],
})!;
const telling = (id: string, factId: string, from: number, span: number): Occurrence => ({ id, factId, unitId: null, from, span, note: "", beats: [] });
const part = (id: string, chapters: number, occurrences: Occurrence[]): Part => ({ id, title: id, chapters, units: [], occurrences });
const fact = (id: string) => ({ id, title: id, track: "t", start: 0, end: 1440, startClock: false, endClock: false, note: "", beats: [] });

describe("the screenplay view of a weave", () => {
  const doc = { facts: [fact("e1"), fact("e2"), fact("e3")], parts: [part("p1", 4, [telling("o1", "e1", 0, 3)]), part("p2", 4, [])] };

  it("lists untold events that still exist, and labels them by whether the novel can supplement them", () => {
    expect(untold(doc, view)).toEqual(["e2", "e3"]);
    expect(untoldLabel(view, "e2")).toBe("第 4 章 · 待补排");
    expect(untoldLabel(view, "e3")).toBe("第 5 章 · 待转换");
  });

  it("counts supplement candidates no telling tells yet", () => {
    expect(supplementCount(doc, view)).toBe(1);
    expect(supplementCount({ parts: [part("p", 4, [telling("o9", "e2", 0, 1)])] }, view)).toBe(0);
  });

  const cases: [string, Occurrence, string, number | undefined, number[]][] = [
    ["episodes 3 to 5 of the second part", telling("o2", "e2", 2, 3), "p1", undefined, [3, 4, 5]],
    ["a pinned telling that has not moved starts at its pin", telling("o1", "e1", 0, 2), "p1", 1, [3, 4]],
    ["after moving to episode 7 the pin no longer applies", telling("o1", "e1", 6, 2), "p1", 1, [7, 8]],
    ["a part's first episode counts the parts before it", telling("o3", "e3", 1, 1), "p2", undefined, [6]],
  ];
  it.each(cases)("%s", (_name, t, partId, loaded, numbers) => {
    const first = firstEpisodes([part("p1", 4, []), part("p2", 4, [])]).get(partId)!;
    expect(tellingEpisodes(view, t, first, loaded)).toEqual(numbers);
  });

  it("gives a telling's scenes in episode order and their people by how often they appear", () => {
    const scenes = tellingScenes(view, [5, 3, 4]);
    expect(scenes.map((s) => s.id)).toEqual(["3a", "4a", "5a"]);
    expect(scenes[0].episodeId).toBe(103);
    expect(peopleOf(scenes)).toBe("沈舟、阿梨、老周");
  });

  it("reads nothing from a malformed view and leaves out malformed entries", () => {
    expect(readScript(null)).toBeNull();
    expect(readScript({ episodes: [{ episodeId: "x" }], sourceRanges: { a: 3 }, supplementIds: [1, "e"], anchors: [[1], [2, "o"]] })).toEqual({
      episodes: [],
      sourceRanges: {},
      supplementIds: ["e"],
      anchors: [[2, "o"]],
    });
  });
});
