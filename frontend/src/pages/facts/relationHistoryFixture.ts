// A pair's relation history for the tests of the history reading: six
// written, scanned chapters and changes that each carry one state passage.
import type { FactsRelations, RelationChange, RelationEvidence, RelationTrack } from "../../bridge/wireFacts";

export const chapters = Array.from({ length: 6 }, (_, i) => ({
  id: 11 + i,
  title: `第${i + 1}章`,
  ordinal: i + 1,
  hasContent: true,
  status: "ready" as const,
}));
export const pair = { key: '["person:1","person:2"]', a: { key: "person:1", entityId: 1, name: "林舟" }, b: { key: "person:2", entityId: 2, name: "沈言" } };

export const passage = (id: number, chapterId: number, quote: string, over: Partial<RelationEvidence> = {}): RelationEvidence => ({
  id,
  chapterId,
  quote,
  start: 0,
  end: quote.length,
  ...over,
});

/** A change in chapter `chapterId` whose one passage (id chapterId × 10) states the quote. */
export const change = (
  chapterId: number,
  label: string,
  over: Partial<RelationChange> = {},
  e: Partial<RelationEvidence> = {},
  quote = "两人从此结为盟友",
): RelationChange => ({
  id: chapterId,
  chapterId,
  previousLabel: null,
  label,
  relationKey: null,
  kind: "interaction",
  direction: "mutual",
  source: "ai",
  evidence: [passage(chapterId * 10, chapterId, quote, { overview: "state", ...e })],
  ...over,
});

export const answer = (track: Partial<RelationTrack>, last: number | null = 6): FactsRelations => ({
  chapters,
  lastWrittenOrdinal: last,
  tracks: [{ pair, marks: [], ...track }],
});
