import { describe, expect, it } from "vitest";
import { checkPageDocument } from "../../../storyWeave/page/check";
import type { Document, Fact } from "../../../storyWeave/model/types";
import { allocateArcTimes, arcImportSummary, groupChaptersByArc, type ImportArc } from "./arcGroups";
import { buildArcImport } from "./arcImport";
import { dateMinutes, storyPeriod } from "./period";

const DAY = 1440;
const Y2020 = dateMinutes(2020, 0, 1);
const arc = (id: number, title: string, parentId: number | null = null, color = id): ImportArc => ({ id, parentId, title, color });
// A (1) with sub-arcs A1 (11) and A2 (12); B (2) on its own; C (3) under A1: a third level.
const ARCS = [arc(1, "甲篇"), arc(11, "甲一", 1), arc(12, "甲二", 1), arc(2, " 乙篇 "), arc(3, "丙", 11)];
const ch = (...ids: (number | null)[]) => ids.map((arcId) => ({ arcId }));
const fact = (id: string, title: string, extra: Partial<Fact> = {}): Fact => ({
  id,
  title,
  track: "track-1",
  start: Y2020,
  end: Y2020 + DAY,
  startClock: false,
  endClock: false,
  note: "",
  beats: [],
  ...extra,
});
const weave = (facts: Fact[] = [], parts: Document["parts"] = []): Document => ({
  version: 1,
  axisRange: { start: Y2020, end: Y2020 + 10 * DAY },
  tracks: [{ id: "track-1", title: "主线", color: 0, hidden: false }],
  facts,
  parts,
});
const DEFAULT = weave([fact("fact-2", "")]);
const THREE_MONTHS = storyPeriod(2020, 3, "months");

describe("grouping the catalogue by arc", () => {
  it("keeps two levels, stretches of interleaved sub-arcs and unassigned chapters", () => {
    const g = groupChaptersByArc(ARCS, ch(11, 11, 2, null, 11, 1, 3, 99, 12));
    expect(g.groups.map((x) => [x.arc.id, x.chapters, x.readings.map((r) => [r.arc.id, r.from, r.span])])).toEqual([
      [
        1,
        5,
        [
          [11, 0, 2],
          [11, 2, 1],
          [12, 4, 1],
        ],
      ],
      [2, 1, []],
    ]);
    expect(g.runs).toEqual([
      { arcId: 11, topId: 1, through: 2 },
      { arcId: 2, topId: 2, through: 3 },
      { arcId: 11, topId: 1, through: 4 },
      { arcId: 1, topId: 1, through: 5 },
      { arcId: 12, topId: 1, through: 6 },
    ]);
    expect([g.assigned, g.unassignedChapters]).toEqual([6, 3]);
  });
});

describe("sharing a period among runs", () => {
  const runs = (n: number) => groupChaptersByArc([arc(1, "甲"), arc(2, "乙")], ch(...Array.from({ length: n }, (_, i) => 1 + (i % 2))));
  it.each([
    ["3 runs in a day fall to hours", 3, { start: Y2020, end: Y2020 + DAY }, 60],
    ["100 runs in a day fall to minutes", 100, { start: Y2020, end: Y2020 + DAY }, 1],
    ["9 runs in a week fall to hours", 9, storyPeriod(2020, 7, "days"), 60],
    ["5 runs in 3 days use hours", 5, storyPeriod(2020, 3, "days"), 60],
    ["2 runs in 3 months stay in days", 2, THREE_MONTHS, 1440],
  ])("%s", (_name, n, period, unit) => {
    const times = allocateArcTimes(runs(n), period);
    expect(times.withClock).toBe(unit !== 1440);
    for (const range of times.ranges.values()) expect([(range.start - period.start) % unit, (range.end - period.start) % unit]).toEqual([0, 0]);
  });
  it("refuses more runs than minutes", () => {
    expect(() => allocateArcTimes(runs(2000), { start: Y2020, end: Y2020 + DAY })).toThrow("这个时段放不下所有篇章，请选更长的时段。");
  });
});

describe("the story period", () => {
  it.each([
    [2020, 3, "days", Y2020, Y2020 + 3 * DAY],
    [2020, 1, "months", Y2020, dateMinutes(2020, 1, 1)],
    [1, 1, "years", -1035593280, dateMinutes(2, 0, 1)],
    [9999, 1, "years", dateMinutes(9999, 0, 1), 4223371680],
  ] as const)("%i + %i %s", (year, amount, unit, start, end) => {
    expect(storyPeriod(year, amount, unit)).toEqual({ start, end });
  });
  it.each([
    [0, 1, "years"],
    [10000, 3, "days"],
    [9999, 2, "years"],
    [2020.5, 3, "days"],
    [NaN, 3, "days"],
  ] as const)("refuses year %s + %s %s", (year, amount, unit) => {
    expect(() => storyPeriod(year, amount, unit)).toThrow("请选择公元 1 至 9999 年内的故事时段。");
  });
});

type Expect = {
  stats?: Partial<Record<"importedArcs" | "importedEvents" | "skippedArcs" | "unassignedChapters", number>>;
  facts?: string[];
  parts?: string[];
  tracks?: string[];
  axisRange?: null | "kept";
  unchanged?: boolean;
  error?: string;
};

const IMPORTS: [string, Parameters<typeof buildArcImport>[0], Expect][] = [
  [
    "two levels over the placeholder of a new weave",
    { arcs: ARCS, chapters: ch(11, 11, 12, 2), period: THREE_MONTHS, document: DEFAULT, overwrite: new Set(), unsaved: true },
    {
      stats: { importedArcs: 2, importedEvents: 4, skippedArcs: 0, unassignedChapters: 0 },
      facts: ["manuscript-fact-1", "manuscript-fact-11", "manuscript-fact-12", "manuscript-fact-2"],
      parts: ["manuscript-part-1", "manuscript-part-2"],
      axisRange: null,
    },
  ],
  [
    "the placeholder of a saved weave stays",
    { arcs: ARCS, chapters: ch(2), period: THREE_MONTHS, document: DEFAULT, overwrite: new Set(), unsaved: false },
    { facts: ["fact-2", "manuscript-fact-2"], axisRange: "kept" },
  ],
  [
    "interleaved sub-arcs: one scene, a telling per stretch, the top event over the other arc",
    { arcs: ARCS, chapters: ch(11, 11, 2, 11), period: THREE_MONTHS, document: weave(), overwrite: new Set(), unsaved: false },
    {
      facts: ["manuscript-fact-1", "manuscript-fact-11", "manuscript-fact-2"],
      parts: ["manuscript-part-1", "manuscript-part-2"],
      tracks: ["track-1", "manuscript-track-1"],
    },
  ],
  [
    "unassigned and third-level chapters are counted",
    { arcs: ARCS, chapters: ch(null, 3, 2, 42), period: THREE_MONTHS, document: weave(), overwrite: new Set(), unsaved: false },
    { stats: { importedArcs: 1, unassignedChapters: 3 }, parts: ["manuscript-part-2"] },
  ],
  [
    "a kept conflict skips the arc; its taken id gets a suffix",
    {
      arcs: ARCS,
      chapters: ch(11, 2),
      period: THREE_MONTHS,
      document: weave([fact("manuscript-fact-1", "别的"), fact("old", "乙篇")]),
      overwrite: new Set(),
      unsaved: false,
    },
    { stats: { importedArcs: 1, skippedArcs: 1 }, facts: ["manuscript-fact-1", "old", "manuscript-fact-1-2", "manuscript-fact-11"] },
  ],
  [
    "an overwritten conflict replaces the event, its scenes, the part and its tellings",
    {
      arcs: ARCS,
      chapters: ch(2, 2),
      period: THREE_MONTHS,
      document: weave(
        [fact("old", "乙篇"), fact("old-s", "场", { parentId: "old" }), fact("other", "别的")],
        [
          { id: "p-old", title: "乙篇", chapters: 3, units: [], occurrences: [] },
          {
            id: "p-keep",
            title: "留",
            chapters: 4,
            units: [],
            occurrences: [
              { id: "o1", factId: "old-s", unitId: null, from: 0, span: 1, note: "", beats: [] },
              { id: "o2", factId: "other", unitId: null, from: 1, span: 1, note: "", beats: [] },
            ],
          },
        ],
      ),
      overwrite: new Set(["乙篇"]),
      unsaved: false,
    },
    { stats: { importedArcs: 1, skippedArcs: 0 }, facts: ["other", "manuscript-fact-2"], parts: ["manuscript-part-2", "p-keep"] },
  ],
  [
    "nothing to import leaves the document as it was",
    { arcs: ARCS, chapters: ch(2), period: THREE_MONTHS, document: weave([fact("old", "乙篇")]), overwrite: new Set(), unsaved: false },
    { stats: { importedArcs: 0, skippedArcs: 1 }, unchanged: true },
  ],
  [
    "more than 17543 chapters in all",
    {
      arcs: ARCS,
      chapters: ch(2),
      period: THREE_MONTHS,
      document: weave([], [{ id: "p", title: "满", chapters: 17543, units: [], occurrences: [] }]),
      overwrite: new Set(),
      unsaved: false,
    },
    { error: "导入后会超过故事脉络的 17543 章上限。" },
  ],
  [
    "a period too short for the runs",
    { arcs: ARCS, chapters: ch(11, 2, 11, 2), period: { start: Y2020, end: Y2020 + 3 }, document: weave(), overwrite: new Set(), unsaved: false },
    { error: "这个时段放不下所有篇章，请选更长的时段。" },
  ],
  [
    "a period outside the calendar",
    { arcs: ARCS, chapters: ch(2), period: { start: 0, end: 0 }, document: weave(), overwrite: new Set(), unsaved: false },
    { error: "请选择公元 1 至 9999 年内的故事时段。" },
  ],
];

describe("the arc import", () => {
  it.each(IMPORTS)("%s", (_name, input, want) => {
    const before = JSON.stringify(input.document);
    if (want.error) {
      expect(() => buildArcImport(input)).toThrow(want.error);
      expect(JSON.stringify(input.document)).toBe(before);
      return;
    }
    const { document, stats } = buildArcImport(input);
    expect(JSON.stringify(input.document)).toBe(before);
    if (want.unchanged) expect(document).toBe(input.document);
    expect(checkPageDocument(document)).toBe(true);
    if (want.stats) expect(stats).toMatchObject(want.stats);
    if (want.facts) expect(document.facts.map((f) => f.id)).toEqual(want.facts);
    if (want.parts) expect(document.parts.map((p) => p.id)).toEqual(want.parts);
    if (want.tracks) expect(document.tracks.map((t) => t.id)).toEqual(want.tracks);
    if (want.axisRange === null) expect(document.axisRange).toBeNull();
    if (want.axisRange === "kept") expect(document.axisRange).toEqual(input.document.axisRange);
  });

  it("times the interleaved arc by its first stretch and tells each stretch", () => {
    const { document } = buildArcImport({
      arcs: ARCS,
      chapters: ch(11, 11, 2, 11),
      period: THREE_MONTHS,
      document: weave(),
      overwrite: new Set(),
      unsaved: false,
    });
    const byId = new Map(document.facts.map((f) => [f.id, f]));
    const [top, scene, other] = ["manuscript-fact-1", "manuscript-fact-11", "manuscript-fact-2"].map((id) => byId.get(id)!);
    expect([top.start, scene.start, scene.end <= other.start, top.end > other.end, scene.parentId, top.color]).toEqual([
      THREE_MONTHS.start,
      THREE_MONTHS.start,
      true,
      true,
      "manuscript-fact-1",
      "#6B93DF",
    ]);
    expect(top.end).toBe(THREE_MONTHS.end);
    expect(document.parts[0].occurrences.map((o) => [o.id, o.factId, o.from, o.span])).toEqual([
      ["manuscript-occ-11", "manuscript-fact-11", 0, 2],
      ["manuscript-occ-11-2", "manuscript-fact-11", 2, 1],
    ]);
  });

  it("summarises the conflicts of the same trimmed title once, naming what bears it", () => {
    const arcs = [arc(1, "乙篇"), arc(2, " 乙篇")];
    const document = weave([fact("old", "乙篇 ")], [{ id: "p", title: "乙篇", chapters: 2, units: [], occurrences: [] }]);
    expect(arcImportSummary(arcs, ch(1, 2, null), document)).toEqual({
      arcCount: 2,
      unassignedChapters: 1,
      conflicts: [{ title: "乙篇", facts: ["old"], parts: ["p"] }],
    });
  });
});
