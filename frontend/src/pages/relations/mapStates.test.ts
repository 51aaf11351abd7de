import { expect, it } from "vitest";
import { chapter, historyRead, link, mapRead, packBounded } from "./relationFixture";
import { installFakeIpc } from "../../test/fakeIpc";
import { readRelationMap, withHistory } from "../../bridge/relationColumns";
import type { RelationChange, RelationsRead } from "../../bridge/wireRelations";

const lin = { key: "person:1", entityId: 1, name: "林远" };
const su = { key: "person:2", entityId: 2, name: "苏晚" };
const zhou = { key: "person:3", entityId: 3, name: "周岚" };
const identity = (id: number, chapterId: number, label: string, confirmed = true): RelationChange => ({
  id,
  chapterId,
  label,
  kind: "identity",
  direction: "mutual",
  source: "ai",
  evidence: [{ id, chapterId, quote: `${label}之句`, ...(confirmed ? { start: 0, end: 4 } : {}) }],
});
// Chapters 10, 20, 30, 40 at ordinals 1-4, the last written 3; 林远 and 苏晚 change at each of 1, 3 and 4,
// the one at 2 unconfirmed; 苏晚 and 周岚 hold a card link besides their change.
const read: RelationsRead = {
  chapters: [chapter(10, 1), chapter(20, 2), chapter(30, 3), chapter(40, 4)],
  cutoffChapterId: null,
  latestChapterId: 30,
  lastWrittenOrdinal: 3,
  people: [lin, su, zhou],
  pairs: [
    {
      key: "pair:1",
      a: lin,
      b: su,
      changes: [identity(1, 10, "师父"), identity(2, 20, "朋友", false), identity(3, 30, "盟友"), identity(4, 40, "仇人")],
      authorEdits: [],
    },
    {
      key: "pair:2",
      a: su,
      b: zhou,
      changes: [identity(5, 20, "同门")],
      authorEdits: [{ id: 9, chapterId: null, label: "旧识", affinity: null, links: [{ ...link("旧识", null), entityId: 2, targetId: 3 }] } as never],
    },
  ],
  plannedPairs: [],
  pending: [],
  undated: [],
};
const read$ = (answer: unknown) => {
  installFakeIpc({ relations_read_map: () => answer });
  return readRelationMap("/书/长河.dirad", { wholeBook: true });
};
const labels = (r: RelationsRead) => r.pairs.map((p) => p.changes.map((c) => `${c.label}@${c.chapterId}`));

it("unpacks each pair's state dated to the chapters it holds at, a pair with author edits whole", async () => {
  const atTwo = await read$(mapRead(read, { states: true, stateAtChapterId: 20 }));
  expect(atTwo.stateAt).toEqual([20, 30]);
  // At chapter 2 the teacher holds (the friend there is unconfirmed); at 3 the allies; the enemy after both comes with the history.
  expect(labels(atTwo)).toEqual([["师父@20", "盟友@30"], ["同门@20"]]);
  const atLatest = await read$(mapRead(read, { states: true }));
  expect(atLatest.stateAt).toEqual([30]);
  expect(labels(atLatest)).toEqual([["盟友@30"], ["同门@20"]]);
});

it("puts a read of states and its history together into the whole read", async () => {
  const whole = await read$(mapRead(read));
  expect(whole.stateAt).toBeUndefined();
  const states = await read$(mapRead(read, { states: true, stateAtChapterId: 10 }));
  expect(withHistory(states, historyRead(read))).toEqual(whole);
  expect(labels(whole)).toEqual([["师父@10", "朋友@20", "盟友@30", "仇人@40"], ["同门@20"]]);
});

it("takes no history of other pairs or changes than the read's", async () => {
  const states = await read$(mapRead(read, { states: true }));
  const other: RelationsRead = { ...read, pairs: [{ ...read.pairs[0], changes: read.pairs[0].changes.slice(0, 2) }, read.pairs[1]] };
  expect(withHistory(states, historyRead(other))).toBeNull();
  expect(withHistory(states, null)).toBeNull();
  // A history whose stamp agrees but whose columns count other pairs is refused.
  const short = { ...historyRead(read), changeColumns: historyRead({ ...read, pairs: [read.pairs[0]] }).changeColumns };
  expect(() => withHistory(states, short)).toThrow("关系数据的身份变化列不完整");
});

it.each([
  ["without the dated chapters", (a: ReturnType<typeof mapRead>) => ({ ...a, changeColumns: { ...a.changeColumns, datedAt: undefined } })],
  [
    "with a dated chapter past the states",
    (a: ReturnType<typeof mapRead>) => ({ ...a, changeColumns: { ...a.changeColumns, datedAt: packBounded([0, 1], 2) } }),
  ],
  [
    "with dated chapters for too few changes",
    (a: ReturnType<typeof mapRead>) => ({ ...a, changeColumns: { ...a.changeColumns, datedAt: packBounded([], 1) } }),
  ],
  ["with a state at a chapter it does not list", (a: ReturnType<typeof mapRead>) => ({ ...a, stateAt: [99] })],
  ["with no stamp", (a: ReturnType<typeof mapRead>) => ({ ...a, historyStamp: undefined })],
  ["with dated chapters in a read of histories", (a: ReturnType<typeof mapRead>) => ({ ...a, stateAt: [] })],
])("refuses a read of states %s", async (_, breakIt) => {
  await expect(read$(breakIt(mapRead(read, { states: true })))).rejects.toThrow("关系数据的身份变化列不完整");
});
