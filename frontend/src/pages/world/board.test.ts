import { describe, expect, it } from "vitest";
import type { BoardCard, Feature, WorldDocument } from "../../bridge/wireWorld";
import {
  addRoad,
  appendEra,
  canEnlarge,
  changeRoadMode,
  editEra,
  eraLinkChoices,
  endRoad,
  enlargeCanvas,
  enlargeProposal,
  blankDocument,
  cardPoint,
  cardSpot,
  chosenEra,
  defaultCarries,
  emptyHistory,
  eraStorageKey,
  HISTORY_LIMIT,
  onlyMovedEras,
  placeCard,
  rebaseSim,
  recordEntry,
  type HistoryEntry,
} from "./board";
import { inForce, tieKey } from "./model/document";
import { fitFrame, scaledSize } from "./picture";

const card = (id: number, type: string, name: string): BoardCard => ({ id, type, name, aliases: [], source: "manual", parentId: null });

/** A board of eras A, B, C. */
function threeEras(): WorldDocument {
  const doc = blankDocument("A");
  doc.eras.push({ id: "B", title: "乱世", weaveFactIds: [] }, { id: "C", title: "新朝", weaveFactIds: [] });
  return doc;
}
const points = (doc: WorldDocument, role: string, entity: number) =>
  doc.features
    .filter((f) => f.role === role && f.ref && "entity" in f.ref && f.ref.entity === entity)
    .map((f) => ({ since: f.since, until: f.until ?? null, at: f.points[0] }));

describe("a new board", () => {
  it("is the blank document a save accepts", () => {
    const doc = blankDocument("e1");
    expect(doc).toEqual({
      version: 4,
      map: { width: 1000, height: 640, scale: null, base: { kind: "none", style: "sketch", seed: 7, imageId: null, frame: null, opacity: 1 } },
      eras: [{ id: "e1", title: "故事开始", when: "", start: null, weaveFactIds: [] }],
      ties: [],
      features: [],
      versions: [],
    });
    expect("icons" in doc.map).toBe(false);
  });
});

describe("rows in force and tie keys", () => {
  it.each([
    ["A", null, ["A", "B", "C"]],
    ["B", "C", ["B"]],
    ["A", "B", ["A"]],
    ["C", null, ["C"]],
    ["gone", null, []],
  ])("a row since %s until %s holds in %j", (since, until, eras) => {
    const doc = threeEras();
    expect(doc.eras.map((e) => e.id).filter((e) => inForce({ since, until }, e, doc.eras))).toEqual(eras);
  });

  it.each([
    [{ kind: "links", from: 17, to: 3, mode: "road" }, "links:3-17:road"],
    [{ kind: "cut", from: 3, to: 17 }, "cut:3-17:"],
    [{ kind: "holds", from: 9, to: 4 }, "holds:4"],
    [{ kind: "at", from: 9, to: 4 }, "at:9"],
    [{ kind: "stance", from: 9, to: 4 }, "stance:4-9"],
    [{ kind: "yields", from: 9, to: 4 }, "yields:9-4"],
  ] as const)("%j has the key %s", (tie, key) => {
    expect(tieKey(tie)).toBe(key);
  });
});

describe("placing a card in an era", () => {
  it("gives a place that never had a point a point from the first era, even from a later era", () => {
    const doc = placeCard(threeEras(), "place", 5, "C", [100, 200]);
    expect(points(doc, "place", 5)).toEqual([{ since: "A", until: null, at: [100, 200] }]);
  });

  it("moves a placed place in place: one row over all its eras", () => {
    const once = placeCard(threeEras(), "place", 5, "A", [100, 200]);
    const moved = placeCard(once, "place", 5, "B", [300, 400]);
    expect(points(moved, "place", 5)).toEqual([{ since: "A", until: null, at: [300, 400] }]);
  });

  it("ends a person's earlier row at the era moved in and adds a row from it", () => {
    const once = placeCard(threeEras(), "person", 2, "A", [10, 10]);
    const moved = placeCard(once, "person", 2, "B", [50, 60]);
    expect(points(moved, "person", 2)).toEqual([
      { since: "A", until: "B", at: [10, 10] },
      { since: "B", until: null, at: [50, 60] },
    ]);
    // Moving again in B replaces the row that began there.
    expect(points(placeCard(moved, "person", 2, "B", [70, 80]), "person", 2)).toEqual([
      { since: "A", until: "B", at: [10, 10] },
      { since: "B", until: null, at: [70, 80] },
    ]);
  });

  it("runs a new row up to the card's next later row, and a null point takes the card off from the era on", () => {
    const inC = placeCard(threeEras(), "person", 2, "C", [1, 1]);
    const inA = placeCard(inC, "person", 2, "A", [2, 2]);
    expect(points(inA, "person", 2)).toEqual([
      { since: "C", until: null, at: [1, 1] },
      { since: "A", until: "C", at: [2, 2] },
    ]);
    const off = placeCard(inA, "person", 2, "B", null);
    expect(points(off, "person", 2)).toEqual([
      { since: "C", until: null, at: [1, 1] },
      { since: "A", until: "B", at: [2, 2] },
    ]);
    expect(cardPoint(off, "person", 2, "B")).toBeNull();
  });

  it("refuses a resource as a prop and leaves the document as it was", () => {
    const doc = threeEras();
    doc.ties.push({ id: "t", kind: "has", from: 8, to: 4, source: "author", since: "A" });
    const before = structuredClone(doc);
    expect(() => placeCard(doc, "prop", 4, "A", [1, 1])).toThrow("资源不能直接放上图，请绑定到地点或势力。");
    expect(doc).toEqual(before);
  });

  it("finds where an opened card shows: its point, a prop's place, or nowhere", () => {
    let doc = placeCard(threeEras(), "place", 5, "A", [100, 200]);
    doc = placeCard(doc, "person", 2, "B", [30, 40]);
    doc = placeCard(doc, "prop", 7, "A", [9, 9]);
    doc.ties.push({ id: "at", kind: "at", from: 6, to: 5, source: "author", since: "B" });
    const cases: [string, "place" | "person" | "prop", number, [number, number] | null][] = [
      ["C", "place", 5, [100, 200]],
      ["A", "person", 2, null],
      ["C", "person", 2, [30, 40]],
      ["A", "prop", 7, [9, 9]],
      ["B", "prop", 6, [100, 200]],
      ["A", "prop", 6, null],
      ["A", "place", 9, null],
    ];
    for (const [era, role, entity, at] of cases) expect(cardSpot(doc, role, entity, era), `${role} ${entity} in ${era}`).toEqual(at);
  });
});

describe("drawing a road", () => {
  const cards = [card(1, "place", "渡口"), card(2, "place", "青石镇"), card(3, "item", "盐"), card(4, "item", "铜铃")];
  const placed = () => placeCard(placeCard(threeEras(), "place", 1, "A", [100, 100]), "place", 2, "A", [400, 300]);

  it("adds a land road from the era with a route line over the same span", () => {
    const doc = addRoad(placed(), cards, 1, 2, "B");
    const tie = doc.ties[0];
    expect(tie).toMatchObject({ kind: "links", from: 1, to: 2, mode: "road", source: "author", since: "B", carries: [3, 4] });
    expect(tie.until).toBeUndefined();
    const line = doc.features.find((f) => f.role === "route") as Feature;
    expect(line).toMatchObject({
      shape: "line",
      ref: { tie: tie.id },
      points: [
        [100, 100],
        [400, 300],
      ],
      since: "B",
      name: "",
    });
    expect(inForce(tie, "A", doc.eras)).toBe(false);
  });

  it.each([
    ["the same pair again", (doc: WorldDocument) => addRoad(doc, cards, 1, 2, "C"), "这两处已经连好陆路。"],
    ["the other way round", (doc: WorldDocument) => addRoad(doc, cards, 2, 1, "B"), "这两处已经连好陆路。"],
  ])("refuses %s", (_, again, text) => {
    const doc = addRoad(placed(), cards, 1, 2, "B");
    expect(() => again(doc)).toThrow(text);
  });

  it("ends a new road where a later road of the same pair begins", () => {
    const later = addRoad(placed(), cards, 1, 2, "C");
    const doc = addRoad(later, cards, 1, 2, "A");
    const first = doc.ties.find((t) => t.since === "A")!;
    expect(first.until).toBe("C");
    expect(doc.features.find((f) => f.ref && "tie" in f.ref && f.ref.tie === first.id)?.until).toBe("C");
  });

  it("carries items that are not props, resources first, at most 40", () => {
    const doc = placed();
    doc.ties.push({ id: "r", kind: "needs", from: 9, to: 4, source: "author", since: "A" });
    doc.ties.push({ id: "p", kind: "at", from: 3, to: 1, source: "author", since: "A" });
    const many = [...cards, ...Array.from({ length: 45 }, (_, i) => card(100 + i, "item", `货${i}`))];
    const carries = defaultCarries(doc, many);
    expect(carries[0]).toBe(4);
    expect(carries).not.toContain(3);
    expect(carries).toHaveLength(40);
  });
});

describe("a road's mode and taking it off", () => {
  const cards = [card(1, "place", "渡口"), card(2, "place", "青石镇")];
  const withRoad = () => addRoad(placeCard(placeCard(threeEras(), "place", 1, "A", [100, 100]), "place", 2, "A", [400, 300]), cards, 1, 2, "A");
  const inEra = (doc: WorldDocument, era: string) =>
    doc.ties.filter((t) => inForce(t, era, doc.eras)).map((t) => `${t.kind}:${t.mode}${t.label ? `:${t.label}` : ""}`);

  it("switches to water from the era on, keeping the course and setting the cut again with the new mode", () => {
    const doc = withRoad();
    const road = doc.ties[0];
    doc.features.find((f) => f.role === "route")!.points = [
      [100, 100],
      [250, 50],
      [400, 300],
    ];
    doc.ties.push({ id: "cut", kind: "cut", from: 1, to: 2, mode: "road", label: "山崩", span: [0, 1], source: "author", since: "A", until: "C" });
    const water = changeRoadMode(doc, road.id, "B", "water");
    expect(inEra(water, "A")).toEqual(["links:road", "cut:road:山崩"]);
    expect(inEra(water, "B")).toEqual(["links:water", "cut:water:山崩"]);
    expect(inEra(water, "C")).toEqual(["links:water"]);
    const line = water.features.find((f) => f.role === "route" && f.since === "B")!;
    expect(line.points[1]).toEqual([250, 50]);
    expect(water.ties.find((t) => t.id === (line.ref as { tie: string }).tie)?.mode).toBe("water");
  });

  it("refuses a mode that another road of the same two places already has, changing nothing", () => {
    const doc = withRoad();
    doc.ties.push({ id: "w", kind: "links", from: 2, to: 1, mode: "water", carries: [], source: "author", since: "A" });
    const before = structuredClone(doc);
    expect(() => changeRoadMode(doc, doc.ties[0].id, "B", "water")).toThrow("这条路已经有了。");
    expect(doc).toEqual(before);
  });

  it("takes a road off from the era on, or drops it with its line when it began there", () => {
    const doc = withRoad();
    const ended = endRoad(doc, doc.ties[0].id, "B");
    expect(ended.ties[0].until).toBe("B");
    expect(ended.features.find((f) => f.role === "route")?.until).toBe("B");
    const gone = endRoad(doc, doc.ties[0].id, "A");
    expect(gone.ties).toEqual([]);
    expect(gone.features.some((f) => f.role === "route")).toBe(false);
  });
});

describe("the canvas", () => {
  it("offers 1500 × 960 for 1000 × 640, refuses the current size, and never goes past 8000 × 5120", () => {
    const doc = threeEras();
    expect(enlargeProposal(doc)).toEqual([1500, 960]);
    expect(canEnlarge(doc, 1000, 640)).toBe(false);
    expect(canEnlarge(doc, 1000, 641)).toBe(true);
    expect(canEnlarge(doc, 999, 900)).toBe(false);
    expect(canEnlarge(doc, 1200.5, 900)).toBe(false);
    expect(canEnlarge(doc, 8001, 640)).toBe(false);
    const big = enlargeCanvas(placeCard(doc, "place", 1, "A", [10, 20]), 8000, 5120);
    expect(big.map).toMatchObject({ width: 8000, height: 5120 });
    expect(big.features[0].points).toEqual([[10, 20]]);
    expect(enlargeProposal(big)).toEqual([8000, 5120]);
  });
});

describe("eras and history", () => {
  it("edits the chosen era's title and year", () => {
    const doc = editEra(threeEras(), "B", "大乱", "永和三年", null);
    expect(doc.eras[1]).toMatchObject({ id: "B", title: "大乱", when: "永和三年" });
    expect(() => editEra(threeEras(), "B", " ", "", null)).toThrow("请写时代名。");
  });

  it("links an era to one weave event, or to none, and keeps a link no longer among the events", () => {
    const linked = appendEra(threeEras(), "北伐", "", "f1");
    expect(linked.eras.at(-1)!.weaveFactIds).toEqual(["f1"]);
    const era = linked.eras.at(-1)!.id;
    expect(editEra(linked, era, "北伐", "", "f2").eras.at(-1)!.weaveFactIds).toEqual(["f2"]);
    expect(editEra(linked, era, "北伐", "", null).eras.at(-1)!.weaveFactIds).toEqual([]);
    const facts = [{ id: "f2", title: "赤壁" }];
    expect(eraLinkChoices(facts, null)).toEqual([
      { value: "", label: "先不关联" },
      { value: "f2", label: "赤壁" },
    ]);
    expect(eraLinkChoices(facts, "f1").at(-1)).toEqual({ value: "f1", label: "保留原关联" });
    expect(eraLinkChoices(facts, "f2")).toHaveLength(2);
  });

  it("appends an era and checks its texts", () => {
    const doc = appendEra(threeEras(), "  北伐  ", "建安五年");
    expect(doc.eras.at(-1)).toMatchObject({ title: "北伐", when: "建安五年", start: null, weaveFactIds: [] });
    expect(() => appendEra(threeEras(), "   ", "")).toThrow("请写时代名。");
    expect(() => appendEra(threeEras(), "长".repeat(41), "")).toThrow();
  });

  it("keeps only the last 40 entries and empties redo on a new one", () => {
    const entry = (n: number): HistoryEntry => ({
      before: { world: null, sim: null, remove: [] },
      after: { world: null, sim: null, restore: [] },
      beforeRevision: n,
      afterRevision: n + 1,
      keepEra: false,
      era: null,
      next: null,
    });
    let history = emptyHistory();
    for (let n = 0; n < 41; n++) history = recordEntry(history, entry(n));
    expect(history.undo).toHaveLength(HISTORY_LIMIT);
    expect(history.undo[0].beforeRevision).toBe(1);
    history = { undo: history.undo.slice(0, -1), redo: [history.undo.at(-1)!] };
    expect(recordEntry(history, entry(99)).redo).toEqual([]);
  });

  it("tells an era move from other steps", () => {
    const doc = threeEras();
    const moved = structuredClone(doc);
    moved.eras = [doc.eras[0], doc.eras[2], doc.eras[1]];
    expect(onlyMovedEras(doc, moved)).toBe(true);
    expect(onlyMovedEras(doc, structuredClone(doc))).toBe(false);
    expect(onlyMovedEras(doc, appendEra(doc, "后来", ""))).toBe(false);
  });

  it("chooses the remembered era while the document has it, else the last", () => {
    expect(chosenEra(threeEras(), "B")).toBe("B");
    expect(chosenEra(threeEras(), "gone")).toBe("C");
    expect(chosenEra(threeEras(), null)).toBe("C");
    expect(chosenEra(null, "B")).toBeNull();
    expect(eraStorageKey("/书/长河.dirad", 1)).toBe('world-era:["/书/长河.dirad",1]');
  });

  it("gives a re-sent draft made on the step's revision the revision the save produces", () => {
    const sim = { id: "s", version: 1 as const, change: { ops: [] }, branches: [], baseRevision: 4 };
    expect(rebaseSim(sim, 4, 6, true)?.baseRevision).toBe(7);
    expect(rebaseSim(sim, 4, 6, false)?.baseRevision).toBe(6);
    expect(rebaseSim(sim, 3, 6, true)).toBe(sim);
  });
});

describe("a picture on the map", () => {
  it.each([
    [2000, 640, { x: 0, y: 160, width: 1000, height: 320 }],
    [500, 1000, { x: 340, y: 0, width: 320, height: 640 }],
  ])("a %i × %i picture is centred without distortion", (w, h, frame) => {
    expect(fitFrame({ width: 1000, height: 640 }, w, h)).toEqual(frame);
  });
  it("is scaled so its longer side is at most 2600 pixels", () => {
    expect(scaledSize(5200, 1300)).toEqual([2600, 650]);
    expect(scaledSize(800, 600)).toEqual([800, 600]);
  });
});
