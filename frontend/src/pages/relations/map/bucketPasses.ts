// The automatic layout's last touches on a bucketed map: the most bridging
// person moves to a junction between cells, and members of one bucket trade
// places when that shortens and untangles their lines.
import type { Point } from "../mapLayout";
import { segmentHitsBox, segmentsCross } from "./segments";

const dist = (a: Point, b: Point) => Math.hypot((a.x - b.x) / 165, (a.y - b.y) / 90);

export interface Buckets {
  /** Bucket members, each bucket in person order. */
  groups: string[][];
  group: ReadonlyMap<string, number>;
  near: ReadonlyMap<string, ReadonlySet<string>>;
  /** Everyone in person order. */
  order: string[];
}

const bucketsLinked = (b: Buckets, key: string) => new Set([...b.near.get(key)!].map((o) => b.group.get(o)!).filter((g) => g !== b.group.get(key))).size;

/** The person linked to the most other buckets, then with most links, then first in order. */
export function heroOf(b: Buckets): string | null {
  let hero: string | null = null;
  let best = [-1, -1];
  for (const key of b.order) {
    const score = [bucketsLinked(b, key), b.near.get(key)!.size];
    if (score[0] > best[0] || (score[0] === best[0] && score[1] > best[1])) [hero, best] = [key, score];
  }
  return hero;
}

/**
 * Moves a hero linked to three buckets or more, on a map with more than 1.4
 * lines a person, to the free cell junction nearest its neighbours, unless
 * that is much farther than where it stands.
 */
export function placeHero(b: Buckets, positions: Map<string, Point>, cols: number, rows: number, cw: number, ch: number): string | null {
  const hero = heroOf(b);
  if (hero === null) return null;
  const lines = b.order.reduce((s, k) => s + b.near.get(k)!.size, 0) / 2;
  if (bucketsLinked(b, hero) < 3 || lines <= 1.4 * b.order.length) return hero;
  const spots: Point[] = [];
  for (let j = 1; j < rows; j++) {
    for (let i = 1; i < cols; i++) spots.push({ x: i * cw, y: j * ch });
    for (let i = 0; i < cols; i++) spots.push({ x: (i + 0.5) * cw, y: j * ch });
  }
  const sumAt = (p: Point) => [...b.near.get(hero)!].reduce((s, o) => s + dist(p, positions.get(o)!), 0);
  const free = spots.filter((s) => [...positions].every(([k, p]) => k === hero || Math.abs(p.x - s.x) >= 144 || Math.abs(p.y - s.y) >= 69));
  let pick: Point | null = null;
  let low = Infinity;
  for (const s of free) {
    const c = sumAt(s);
    if (c < low) [pick, low] = [s, c];
  }
  if (pick && low < 1.25 * sumAt(positions.get(hero)!)) positions.set(hero, pick);
  return hero;
}

/** The cost of one person's lines where they stand: length, cards passed close by, crossings. */
export function linesCost(b: Buckets, positions: ReadonlyMap<string, Point>, keys: string[], all: [string, string][]): number {
  const counted = new Set<string>();
  let sum = 0;
  for (const k of keys)
    for (const o of b.near.get(k)!) {
      const id = k < o ? k + "\n" + o : o + "\n" + k;
      if (counted.has(id)) continue;
      counted.add(id);
      const [p, q] = [positions.get(k)!, positions.get(o)!];
      const inside = b.group.get(k) === b.group.get(o);
      sum += dist(p, q) * (inside ? 0.16 : 0.56);
      for (const [c, at] of positions) if (c !== k && c !== o && segmentHitsBox(p, q, at, 52, 21)) sum += 5;
      for (const [m, n] of all) {
        if (m === k || m === o || n === k || n === o) continue;
        if (segmentsCross(p, q, positions.get(m)!, positions.get(n)!)) sum += inside ? 0.5 : 1;
      }
    }
  return sum;
}

/**
 * Up to three passes of trading places inside a bucket, kept when the two
 * people's lines cost less by more than 0.01; none on big maps.
 */
export function swapInBuckets(b: Buckets, positions: Map<string, Point>, hero: string | null): number {
  const all: [string, string][] = [];
  for (const k of b.order) for (const o of b.near.get(k)!) if (k < o) all.push([k, o]);
  if (all.length > 500 || b.order.length > 160) return 0;
  const fixed = hero !== null && bucketsLinked(b, hero) > 2 ? hero : null;
  let swaps = 0;
  for (let pass = 0; pass < 3; pass++) {
    let any = false;
    for (const members of b.groups)
      for (let i = 0; i < members.length; i++)
        for (let j = i + 1; j < members.length; j++) {
          const [x, y] = [members[i], members[j]];
          if (x === fixed || y === fixed) continue;
          const before = linesCost(b, positions, [x, y], all);
          const [px, py] = [positions.get(x)!, positions.get(y)!];
          positions.set(x, py);
          positions.set(y, px);
          if (linesCost(b, positions, [x, y], all) < before - 0.01) {
            any = true;
            swaps++;
          } else {
            positions.set(x, px);
            positions.set(y, py);
          }
        }
    if (!any) break;
  }
  return swaps;
}
