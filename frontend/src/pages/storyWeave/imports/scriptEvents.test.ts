import { describe, expect, it } from "vitest";
import type { ScriptWeaveSuggestion } from "../../../bridge/wireScriptWeave";
import { checkPageDocument } from "../../../storyWeave/page/check";
import type { Document } from "../../../storyWeave/model/types";
import { dateMinutes } from "./period";
import { placeScriptEvents } from "./scriptEvents";

const DAY = 1440;
const START = dateMinutes(2024, 0, 1);
const days = (n: number) => ({ start: START, end: START + n * DAY });
const episodes = (n: number) => Array.from({ length: n }, (_, i) => ({ ordinal: i + 1, episodeId: 100 + i + 1 }));
const s = (title: string, fromEpisode: number, toEpisode: number, track = "track-1"): ScriptWeaveSuggestion => ({
  title,
  fromEpisode,
  toEpisode,
  track,
  summary: title + "的梗概",
});
const weave = (parts: Document["parts"] = [{ id: "part-1", title: "第一季", chapters: 10, units: [], occurrences: [] }]): Document => ({
  version: 1,
  tracks: [{ id: "track-1", title: "主线", color: 0, hidden: false }],
  facts: [{ id: "script-ai-event-2", title: "旧", track: "track-1", start: START, end: START + DAY, startClock: false, endClock: false, note: "", beats: [] }],
  parts,
});

type Want = { imported: number; events?: [string, number, number][]; tellings?: [string, string, number, number][]; parts?: [string, number | null][] };

const CASES: [string, Document, ScriptWeaveSuggestion[], number, number, Want][] = [
  [
    "30 days over 10 episodes: episode 3 from day 6 to day 9",
    weave(),
    [s("夜袭", 3, 3)],
    10,
    30,
    { imported: 1, events: [["script-ai-event-3", 6, 9]], tellings: [["part-1", "episode-telling-103-script-ai-event-3", 2, 1]] },
  ],
  ["7 days over 30 episodes: episode 1 still lasts a day", weave([]), [s("开场", 1, 1)], 30, 7, { imported: 1, events: [["script-ai-event-3", 0, 1]] }],
  [
    "episodes beyond the parts get a part 剧本",
    weave(),
    [s("结局", 11, 12)],
    12,
    30,
    {
      imported: 1,
      tellings: [["script-ai-part", "episode-telling-111-script-ai-event-3", 0, 2]],
      parts: [
        ["part-1", 10],
        ["script-ai-part", 2],
      ],
    },
  ],
  [
    "an event across two parts is told in each",
    weave([
      { id: "script-ai-part", title: "甲", chapters: 2, units: [], occurrences: [] },
      {
        id: "b",
        title: "乙",
        chapters: null,
        units: [],
        occurrences: [{ id: "t", factId: "script-ai-event-2", unitId: null, from: 0, span: 3, note: "", beats: [] }],
      },
    ]),
    [s("长线", 2, 4)],
    6,
    60,
    {
      imported: 1,
      tellings: [
        ["script-ai-part", "episode-telling-102-script-ai-event-3", 1, 1],
        ["b", "episode-telling-103-script-ai-event-3", 0, 2],
      ],
      parts: [
        ["script-ai-part", 2],
        ["b", 3],
        ["script-ai-part-2", 1],
      ],
    },
  ],
  [
    "skipped: empty title, episodes out of range or reversed, a deleted line",
    weave(),
    [s("", 1, 1), s("零", 0, 1), s("超", 1, 11), s("反", 3, 2), s("删", 1, 1, "track-gone")],
    10,
    30,
    { imported: 0 },
  ],
];

describe("placing screenplay events", () => {
  it.each(CASES)("%s", (_name, document, suggestions, count, length, want) => {
    const before = JSON.stringify(document);
    const result = placeScriptEvents(document, suggestions, episodes(count), days(length));
    expect(JSON.stringify(document)).toBe(before);
    expect(result.imported).toBe(want.imported);
    if (want.imported === 0) return expect(result.document).toBe(document);
    const out = result.document;
    expect(checkPageDocument(out, true)).toBe(true);
    expect(out.axisRange).toEqual(days(length));
    const added = out.facts.slice(document.facts.length);
    if (want.events) expect(added.map((f) => [f.id, (f.start - START) / DAY, (f.end - START) / DAY])).toEqual(want.events);
    if (want.tellings)
      expect(out.parts.flatMap((p) => p.occurrences.filter((o) => added.some((f) => f.id === o.factId)).map((o) => [p.id, o.id, o.from, o.span]))).toEqual(
        want.tellings,
      );
    if (want.parts) expect(out.parts.map((p) => [p.id, p.chapters])).toEqual(want.parts);
  });

  it("orders each part's tellings by unit, then position, and takes the next free event ids", () => {
    const document = weave([
      {
        id: "part-1",
        title: "第一季",
        chapters: 10,
        units: [{ id: "u1", title: "上" }],
        occurrences: [{ id: "late", factId: "script-ai-event-2", unitId: "u1", from: 8, span: 1, note: "", beats: [] }],
      },
    ]);
    const { document: out } = placeScriptEvents(document, [s("甲", 5, 5), s("乙", 1, 1), s("甲", 5, 5)], episodes(10), days(10));
    expect(out.parts[0].occurrences.map((o) => o.id)).toEqual([
      "late",
      "episode-telling-101-script-ai-event-4",
      "episode-telling-105-script-ai-event-3",
      "episode-telling-105-script-ai-event-5",
    ]);
  });
});
