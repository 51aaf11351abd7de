// Where a chapter falls among the tellings of the story weave's reading
// order, computed in the editor by the same rules as the back end: first in
// the part named after the chapter's top-level arc, else by its running
// position through the parts' chapter counts.

export interface PlacedTelling {
  id: string;
  from: number;
  span: number;
}

export interface PlacementPart<T extends PlacedTelling = PlacedTelling> {
  id: string;
  chapters: number | null;
  occurrences: T[];
}

export interface PlacementAnchor {
  occurrenceId: string;
  author: boolean;
}

export interface PlacementInput<T extends PlacedTelling> {
  parts: PlacementPart<T>[];
  /** The top-level arc of each chapter of the draft, in reading order. */
  topArcs: (number | null)[];
  /** The chapter's place in `topArcs`. */
  index: number;
  anchor: PlacementAnchor | null;
  /** The telling the author picked, if any. */
  wanted: string | null;
}

export type PlacementStatus = "unplaced" | "anchor_missing" | "arc_part" | "running_position";

export interface Placement<T extends PlacedTelling> {
  status: PlacementStatus;
  /** The tellings covering the chapter, by `from` (equals in document order). */
  here: T[];
  /** The tellings told before the chapter. */
  earlier: T[];
  current: T | null;
  next: T | null;
  /** The chapter's part and its position there, when placed. */
  partIndex: number | null;
  position: number | null;
}

const covers = (t: PlacedTelling, p: number) => t.from <= p && p < t.from + t.span;

// Array.prototype.sort is stable, so equal `from` keep document order.
const byFrom = <T extends PlacedTelling>(list: T[]) => [...list].sort((a, b) => a.from - b.from);

/** "manuscript-part-{arc}" itself, or followed by "-" and ASCII digits. */
export function isArcPart(id: string, arc: number): boolean {
  const name = `manuscript-part-${arc}`;
  if (!id.startsWith(name)) return false;
  const rest = id.slice(name.length);
  return rest === "" || /^-[0-9]+$/.test(rest);
}

function firstByFrom<T extends PlacedTelling>(list: T[], keep: (t: T) => boolean): T | null {
  let best: T | null = null;
  for (const t of list) if (keep(t) && (!best || t.from < best.from)) best = t;
  return best;
}

function findPart<T extends PlacedTelling>(input: PlacementInput<T>): { at: number; position: number; status: PlacementStatus } | null {
  const { parts, topArcs, index } = input;
  const arc = topArcs[index] ?? null;
  if (arc !== null) {
    const position = topArcs.slice(0, index).filter((a) => a === arc).length;
    const at = parts.findIndex((part) => isArcPart(part.id, arc) && part.occurrences.some((t) => covers(t, position)));
    if (at >= 0) return { at, position, status: "arc_part" };
  }
  let p = index;
  for (let at = 0; at < parts.length; at++) {
    const chapters = parts[at].chapters;
    if (chapters === null) return null;
    if (p < chapters) return parts[at].occurrences.some((t) => covers(t, p)) ? { at, position: p, status: "running_position" } : null;
    p -= chapters;
  }
  return null;
}

export function placeChapter<T extends PlacedTelling>(input: PlacementInput<T>): Placement<T> {
  const nothing = (status: PlacementStatus): Placement<T> => ({ status, here: [], earlier: [], current: null, next: null, partIndex: null, position: null });
  const { parts, anchor, wanted } = input;
  if (anchor && !anchor.author && !parts.some((part) => part.occurrences.some((t) => t.id === anchor.occurrenceId))) return nothing("anchor_missing");
  const found = findPart(input);
  if (!found) return nothing("unplaced");
  const { at, position, status } = found;
  const part = parts[at];
  const here = byFrom(part.occurrences.filter((t) => covers(t, position)));
  const earlier = [...parts.slice(0, at).flatMap((p) => byFrom(p.occurrences)), ...byFrom(part.occurrences.filter((t) => t.from + t.span <= position))];
  const current = here.find((t) => wanted !== null && t.id === wanted) ?? here[0] ?? null;
  let next = firstByFrom(part.occurrences, (t) => t.from > position);
  for (let i = at + 1; i < parts.length && !next; i++) next = firstByFrom(parts[i].occurrences, () => true);
  return { status, here, earlier, current, next, partIndex: at, position };
}
