import type { RelationAuthorEdit, RelationCastEntry, RelationPairState } from "../../bridge/wire";
import { clip } from "./model";

// The relations between two people as the companion tells the model: the
// last changes and the author's own frames, each said as a sentence.

const NO_GROUNDS = "未有依据";
const LAST_SHOWN = 3;

type Person = Pick<RelationCastEntry, "entityId" | "name">;

/** "B是A的师父" for A's link towards B; without a label, that the two have no grounds yet. */
export function relationStatement(holder: Person | undefined, other: Person | undefined, label: string): string {
  const text = label.trim();
  if (!holder || !other) return text || NO_GROUNDS;
  return text ? other.name + "是" + holder.name + "的" + text : holder.name + "与" + other.name + "（" + NO_GROUNDS + "）";
}

/** The grounds of a labelled statement, or the mark that it has none. */
const grounds = (label: string, basis: unknown) => (label.trim() ? { basis: basis ?? null } : { status: NO_GROUNDS });

function frameStatements(pair: RelationPairState, frame: RelationAuthorEdit) {
  if (!frame.links || frame.links.length === 0) return [{ text: clip(frame.label.trim() || NO_GROUNDS, 100), ...grounds(frame.label, frame.basis) }];
  const people = [pair.a, pair.b];
  return frame.links.map((link) => {
    const holder = people.find((p) => p.entityId === link.entityId);
    const other = holder ? people.find((p) => p !== holder) : undefined;
    return { text: clip(relationStatement(holder, other, link.label), 100), untilChapterId: link.untilChapter, ...grounds(link.label, link.relationBasis) };
  });
}

export function pairRecord(pair: RelationPairState) {
  return {
    pairKey: pair.key,
    people: [pair.a, pair.b].map((p) => ({ entityId: p.entityId, name: clip(p.name, 60) })),
    changes: pair.changes.slice(-LAST_SHOWN).map((c) => ({
      chapterId: c.chapterId,
      label: clip(c.label.trim() || NO_GROUNDS, 100),
      direction: c.direction,
      affinity: c.affinity ?? null,
    })),
    authorFrames: pair.authorEdits
      .slice(-LAST_SHOWN)
      .map((f) => ({ chapterId: f.chapterId, affinity: f.affinity ?? null, statements: frameStatements(pair, f) })),
  };
}

export type PairRecord = ReturnType<typeof pairRecord>;

/** The chapters the shown changes and frames were set in. */
export function pairChapters(pairs: readonly PairRecord[]): number[] {
  const ids = pairs.flatMap((p) => [...p.changes.map((c) => c.chapterId), ...p.authorFrames.map((f) => f.chapterId)]);
  return ids.filter((id): id is number => typeof id === "number");
}
