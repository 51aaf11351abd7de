// Where the most bridging person of a bucketed map goes: to a junction
// between cells, when its lines reach three buckets or more.
import type { Point } from "./geometry";

export interface Buckets {
  /** Bucket members, each bucket in person order. */
  groups: string[][];
  group: ReadonlyMap<string, number>;
  near: ReadonlyMap<string, ReadonlySet<string>>;
  /** Everyone in person order. */
  order: string[];
}

// The other buckets a person's lines reach, each counted once.
export function bucketsLinked(b: Buckets, key: string): number {
  const own = b.group.get(key)!;
  let count = 0;
  for (const o of b.near.get(key)!) {
    const g = b.group.get(o)!;
    if (g === own) continue;
    let again = false;
    for (const p of b.near.get(key)!) {
      if (p === o) break;
      if (b.group.get(p) === g) {
        again = true;
        break;
      }
    }
    if (!again) count++;
  }
  return count;
}

/** The person linked to the most other buckets, then with most links, then first in order. */
export function heroOf(b: Buckets): string | null {
  let hero: string | null = null;
  let bestLinked = -1;
  let bestLines = -1;
  for (const key of b.order) {
    const linked = bucketsLinked(b, key);
    const lines = b.near.get(key)!.size;
    if (linked > bestLinked || (linked === bestLinked && lines > bestLines)) {
      hero = key;
      bestLinked = linked;
      bestLines = lines;
    }
  }
  return hero;
}

// The summed distance from (x, y) to the places of `others`, in their order.
function sumAt(x: number, y: number, others: ReadonlySet<string>, positions: Map<string, Point>): number {
  let sum = 0;
  for (const o of others) {
    const p = positions.get(o)!;
    sum += Math.hypot((x - p.x) / 165, (y - p.y) / 90);
  }
  return sum;
}

// Whether a junction at (x, y) lies clear of every card but the hero's.
function clearOf(x: number, y: number, hero: string, positions: Map<string, Point>): boolean {
  for (const [k, p] of positions) if (k !== hero && Math.abs(p.x - x) < 144 && Math.abs(p.y - y) < 69) return false;
  return true;
}

/**
 * Moves a hero linked to three buckets or more, on a map with more than 1.4
 * lines a person, to the free cell junction nearest its neighbours, unless
 * that is much farther than where it stands.
 */
export function placeHero(b: Buckets, positions: Map<string, Point>, cols: number, rows: number, cw: number, ch: number): string | null {
  const hero = heroOf(b);
  if (hero === null) return null;
  let lines = 0;
  for (const k of b.order) lines += b.near.get(k)!.size;
  lines /= 2;
  if (bucketsLinked(b, hero) < 3 || lines <= 1.4 * b.order.length) return hero;
  const others = b.near.get(hero)!;
  let pickX = 0;
  let pickY = 0;
  let found = false;
  let low = Infinity;
  // The junctions row by row: the corners between cells, then the edge middles.
  for (let j = 1; j < rows; j++)
    for (let t = 0; t < 2; t++)
      for (let i = t === 0 ? 1 : 0; i < cols; i++) {
        const x = t === 0 ? i * cw : (i + 0.5) * cw;
        const y = j * ch;
        if (!clearOf(x, y, hero, positions)) continue;
        const c = sumAt(x, y, others, positions);
        if (c < low) {
          pickX = x;
          pickY = y;
          found = true;
          low = c;
        }
      }
  const here = positions.get(hero)!;
  if (found && low < 1.25 * sumAt(here.x, here.y, others, positions)) positions.set(hero, { x: pickX, y: pickY });
  return hero;
}
