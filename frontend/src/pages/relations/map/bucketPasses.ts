// The automatic layout's last touches on a bucketed map: the most bridging
// person moves to a junction between cells, and members of one bucket trade
// places when that shortens and untangles their lines.
import type { Point } from "../mapLayout";
import { everyScan, gridScan } from "./grid";
import { hitsBox } from "./segments";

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

// A line's terms add in a fixed order: its length, then a 5 for each card
// it passes, then its weight for each crossing. The cards and crossings are
// alike, so finding them in any order gives the same sum to the last bit.
function addLine(sum: number, length: number, cards: number, crossings: number, weight: number): number {
  sum += length;
  for (let i = 0; i < cards; i++) sum += 5;
  for (let i = 0; i < crossings; i++) sum += weight;
  return sum;
}

/**
 * Up to three passes of trading places inside a bucket, kept when the two
 * people's lines (length, cards passed close by, crossings) cost less by
 * more than 0.01; none on big maps. `scan`
 * "every" reads every line and card for each cost instead of the grid's
 * near ones.
 */
export function swapInBuckets(b: Buckets, positions: Map<string, Point>, hero: string | null, scan: "grid" | "every" = "grid"): number {
  let count = 0;
  for (const k of b.order) for (const o of b.near.get(k)!) if (k < o) count++;
  if (count > 500 || b.order.length > 160) return 0;
  const fixed = hero !== null && bucketsLinked(b, hero) > 2 ? hero : null;
  const n = b.order.length;
  const index = new Map(b.order.map((k, i) => [k, i]));
  const pts = b.order.map((k) => positions.get(k)!);
  const xs = Float64Array.from(pts, (p) => p.x);
  const ys = Float64Array.from(pts, (p) => p.y);
  const la: number[] = [];
  const lb: number[] = [];
  // The line between people i and j at i·n + j and j·n + i.
  const lineAt = new Int32Array(n * n);
  b.order.forEach((k, i) => {
    for (const o of b.near.get(k)!) {
      if (!(k < o)) continue;
      const j = index.get(o)!;
      lineAt[i * n + j] = lineAt[j * n + i] = la.length;
      la.push(i);
      lb.push(j);
    }
  });
  // Each person's lines in the order of its neighbours: the lengths add in that order.
  const nbs = b.order.map((k) => [...b.near.get(k)!].map((o) => index.get(o)!));
  const linesOf = nbs.map((list, i) => list.map((j) => lineAt[i * n + j]));
  // On places that are halves within ±2²², every difference and product a
  // crossing test makes is exact, and a box test's ratios stay apart unless
  // equal, so both answer as the plane does: the same from either end.
  const halves = (v: number) => Number.isInteger(2 * v) && Math.abs(v) < 2 ** 22;
  const exact = xs.every(halves) && ys.every(halves);
  const groupOf = b.order.map((k) => b.group.get(k)!);
  const map = scan === "grid" ? gridScan(xs, ys, la, lb, linesOf) : everyScan(pts.length, la.length);
  const counted = new Int32Array(la.length);
  let round = 0;
  // A line's cards and crossings as seen from one end (slot 2l from la[l],
  // 2l + 1 from lb[l]); kept from the last settling on, since every trade
  // weighs the settled lines of its pair again before it tries the trade.
  const seenAt = new Int32Array(2 * la.length).fill(-1);
  const lengths = new Float64Array(4 * la.length);
  const cardsOf = new Int32Array(4 * la.length);
  const crossingsOf = new Int32Array(4 * la.length);
  let settled = 0;
  // The scan answers into the same two arrays every time.
  const foundCards = map.cards;
  const foundLines = map.lines;
  const lengthOf = (k: number, o: number) => Math.hypot((xs[k] - xs[o]) / 165, (ys[k] - ys[o]) / 90) * (groupOf[k] === groupOf[o] ? 0.16 : 0.56);
  /**
   * Counts into `slot` the other cards that line l passes close by and the
   * lines crossing it, seen from its end k, adding 5 a card and the line's
   * weight a crossing to `bound`; stops once that reaches `stop` and answers
   * the bound. The crossing test is `crosses`, written out.
   */
  const look = (l: number, k: number, slot: number, bound: number, stop: number) => {
    const o = la[l] === k ? lb[l] : la[l];
    const px = xs[k];
    const py = ys[k];
    const qx = xs[o];
    const qy = ys[o];
    let cards = 0;
    for (let i = 0, found = map.cardsOnLine(px, py, qx, qy); i < found; i++) {
      const c = foundCards[i];
      if (c !== k && c !== o && hitsBox(px, py, qx, qy, xs[c], ys[c], 52, 21)) {
        cards++;
        bound += 5;
      }
    }
    cardsOf[slot] = cards;
    if (bound >= stop) return bound;
    const weight = groupOf[k] === groupOf[o] ? 0.5 : 1;
    const dx = qx - px;
    const dy = qy - py;
    let crossings = 0;
    for (let i = 0, found = map.linesOnLine(px, py, qx, qy); i < found; i++) {
      const m = la[foundLines[i]];
      const n = lb[foundLines[i]];
      if (m === k || m === o || n === k || n === o) continue;
      const mx = xs[m];
      const my = ys[m];
      const nx = xs[n];
      const ny = ys[n];
      const s = dx * (my - py) - dy * (mx - px);
      const t = dx * (ny - py) - dy * (nx - px);
      if (!(s > 0 ? t < 0 : s < 0 && t > 0)) continue;
      const ex = nx - mx;
      const ey = ny - my;
      const u = ex * (py - my) - ey * (px - mx);
      const v = ex * (qy - my) - ey * (qx - mx);
      if (!(u > 0 ? v < 0 : u < 0 && v > 0)) continue;
      crossings++;
      bound += weight;
      if (bound >= stop) return bound;
    }
    crossingsOf[slot] = crossings;
    return bound;
  };
  /** The cost of the lines of x and y, each once, where the map stands as last settled. */
  const settledCost = (x: number, y: number) => {
    round++;
    let sum = 0;
    for (let t = 0; t < 2; t++) {
      const k = t === 0 ? x : y;
      const lines = linesOf[k];
      for (let i = 0; i < lines.length; i++) {
        const l = lines[i];
        if (counted[l] === round) continue;
        counted[l] = round;
        const slot = 2 * l + (la[l] === k ? 0 : 1);
        if (seenAt[slot] !== settled) {
          lengths[slot] = lengthOf(k, la[l] === k ? lb[l] : la[l]);
          if (exact && seenAt[slot ^ 1] === settled) {
            cardsOf[slot] = cardsOf[slot ^ 1];
            crossingsOf[slot] = crossingsOf[slot ^ 1];
          } else look(l, k, slot, 0, Infinity);
          seenAt[slot] = settled;
        }
        sum = addLine(sum, lengths[slot], cardsOf[slot], crossingsOf[slot], groupOf[la[l]] === groupOf[lb[l]] ? 0.5 : 1);
      }
    }
    return sum;
  };
  // A trial's lines, in the order the cost adds them, and their looking order.
  const trialLines = new Int32Array(2 * la.length);
  const longestFirst = new Int32Array(2 * la.length);
  const pair = [0, 0];
  /**
   * Whether the lines of x and y, as they now stand, cost less than `low`.
   * Their looks go to slots of their own, past the settled ones, which they
   * leave as they were. No term is negative, so the lengths and whatever
   * cards and crossings are found so far, added in any order, bound the
   * cost from below: once that bound passes `low` by far more than any
   * rounding, the trade is turned down before the rest is looked for, and
   * on the lengths alone before the grid is told the two stand loose. The
   * longest lines, which meet the most, are looked at first. A trade that
   * is not turned down so is judged on the cost added in its own order.
   */
  const costsLess = (x: number, y: number, low: number) => {
    round++;
    let count = 0;
    let bound = 0;
    for (let t = 0; t < 2; t++) {
      const k = t === 0 ? x : y;
      const lines = linesOf[k];
      for (let i = 0; i < lines.length; i++) {
        const l = lines[i];
        if (counted[l] === round) continue;
        counted[l] = round;
        const slot = 2 * l + (la[l] === k ? 0 : 1) + 2 * la.length;
        lengths[slot] = lengthOf(k, la[l] === k ? lb[l] : la[l]);
        bound += lengths[slot];
        trialLines[count] = slot;
        // Kept sorted by length, longest first, the earlier of equals first.
        let at = count++;
        while (at > 0 && lengths[longestFirst[at - 1]] < lengths[slot]) {
          longestFirst[at] = longestFirst[at - 1];
          at--;
        }
        longestFirst[at] = slot;
      }
    }
    const stop = low + 1e-9 * (1 + Math.abs(low));
    if (bound >= stop) return false;
    // The grid reads the loose pair until the next call; a settling takes it in.
    pair[0] = x;
    pair[1] = y;
    map.loose(pair);
    for (let i = 0; i < count; i++) {
      const slot = longestFirst[i];
      const l = (slot - 2 * la.length) >> 1;
      bound = look(l, (slot & 1) === 0 ? la[l] : lb[l], slot, bound, stop);
      if (bound >= stop) return false;
    }
    let sum = 0;
    for (let i = 0; i < count; i++) {
      const slot = trialLines[i];
      const l = (slot - 2 * la.length) >> 1;
      sum = addLine(sum, lengths[slot], cardsOf[slot], crossingsOf[slot], groupOf[la[l]] === groupOf[lb[l]] ? 0.5 : 1);
    }
    return sum < low;
  };
  // A kept trade's looks, all taken in full where the two now stand, are
  // what the settled map's looks along the same lines read.
  const keepTrial = (x: number, y: number) => {
    round++;
    for (let t = 0; t < 2; t++) {
      const k = t === 0 ? x : y;
      const lines = linesOf[k];
      for (let i = 0; i < lines.length; i++) {
        const l = lines[i];
        if (counted[l] === round) continue;
        counted[l] = round;
        const slot = 2 * l + (la[l] === k ? 0 : 1);
        const trial = slot + 2 * la.length;
        lengths[slot] = lengths[trial];
        cardsOf[slot] = cardsOf[trial];
        crossingsOf[slot] = crossingsOf[trial];
        seenAt[slot] = settled;
        if (exact) {
          const twin = slot ^ 1;
          lengths[twin] = lengthOf(la[l] === k ? lb[l] : la[l], k);
          cardsOf[twin] = cardsOf[trial];
          crossingsOf[twin] = crossingsOf[trial];
          seenAt[twin] = settled;
        }
      }
    }
  };
  // A look reads its line's two ends, the other cards near it and the lines
  // crossing it. A settled trade swaps two cards, so a line not ending at
  // either sees the same spots taken; the lines that moved lie inside the box
  // of the two and their neighbours, and a line crossing one meets that box.
  // A look whose line's box stays clear of it reads the same after the trade.
  // The every-line scan looks at every line again after each trade.
  const keepUnreached = (x: number, y: number) => {
    let x0 = Math.min(xs[x], xs[y]);
    let y0 = Math.min(ys[x], ys[y]);
    let x1 = Math.max(xs[x], xs[y]);
    let y1 = Math.max(ys[x], ys[y]);
    for (let t = 0; t < 2; t++)
      for (let i = 0, list = nbs[t === 0 ? x : y]; i < list.length; i++) {
        const o = list[i];
        x0 = Math.min(x0, xs[o]);
        y0 = Math.min(y0, ys[o]);
        x1 = Math.max(x1, xs[o]);
        y1 = Math.max(y1, ys[o]);
      }
    for (let slot = 0; slot < seenAt.length; slot++) {
      if (seenAt[slot] !== settled) continue;
      const l = slot >> 1;
      const px = xs[la[l]];
      const py = ys[la[l]];
      const qx = xs[lb[l]];
      const qy = ys[lb[l]];
      if (Math.max(px, qx) >= x0 && Math.min(px, qx) <= x1 && Math.max(py, qy) >= y0 && Math.min(py, qy) <= y1) seenAt[slot] = -1;
    }
  };
  const swap = (x: number, y: number) => {
    const p = pts[x];
    pts[x] = pts[y];
    pts[y] = p;
    const px = xs[x];
    xs[x] = xs[y];
    xs[y] = px;
    const py = ys[x];
    ys[x] = ys[y];
    ys[y] = py;
  };
  const members = b.groups.map((g) => g.map((k) => index.get(k)!));
  const still = fixed === null ? -1 : index.get(fixed)!;
  let swaps = 0;
  const none: number[] = [];
  for (let pass = 0; pass < 3; pass++) {
    let any = false;
    for (const group of members)
      for (let i = 0; i < group.length; i++)
        for (let j = i + 1; j < group.length; j++) {
          const x = group[i];
          const y = group[j];
          if (x === still || y === still) continue;
          const before = settledCost(x, y);
          swap(x, y);
          if (costsLess(x, y, before - 0.01)) {
            any = true;
            swaps++;
            if (scan === "grid") keepUnreached(x, y);
            else settled++;
            keepTrial(x, y);
            map.settle();
          } else {
            swap(x, y);
            map.loose(none);
          }
        }
    if (!any) break;
  }
  b.order.forEach((k, i) => positions.set(k, pts[i]));
  return swaps;
}
