// The automatic layout's last touches on a bucketed map: the most bridging
// person moves to a junction between cells, and members of one
// bucket trade places when that shortens and untangles their lines.
import { bucketsLinked, type Buckets } from "./bucketHero";
import type { Point } from "./geometry";
import { everyScan, gridScan, type Scan } from "./grid";
import { hitsBox } from "./segments";

export { heroOf, placeHero, type Buckets } from "./bucketHero";

// A line's terms add in a fixed order: its length, then a 5 for each card
// it passes, then its weight for each crossing. The cards and crossings are
// alike, so finding them in any order gives the same sum to the last bit.
function addLine(sum: number, length: number, cards: number, crossings: number, weight: number): number {
  sum += length;
  for (let i = 0; i < cards; i++) sum += 5;
  for (let i = 0; i < crossings; i++) sum += weight;
  return sum;
}

// The trades on flat arrays in one object whose methods every layout runs
// again, so that their optimised code is kept from one layout to the next.
// Slot 2l holds line l's cards and crossings as seen from la[l], 2l + 1 as
// seen from lb[l]; the slots past 2 · lines hold a trial's looks.
class Trades {
  readonly lines: number;
  private readonly counted: Int32Array;
  private round = 0;
  // Kept from the last settling on, since every trade weighs the settled
  // lines of its pair again before it tries the trade.
  private readonly seenAt: Int32Array;
  private readonly lengths: Float64Array;
  private readonly cardsOf: Int32Array;
  private readonly crossingsOf: Int32Array;
  settled = 0;
  // The scan answers into the same two arrays every time.
  private readonly foundCards: ArrayLike<number>;
  private readonly foundLines: ArrayLike<number>;
  // A trial's lines, in the order the cost adds them, and their looking order.
  private readonly trialLines: Int32Array;
  private readonly longestFirst: Int32Array;
  private readonly pair = [0, 0];
  private readonly none: number[] = [];

  constructor(
    private readonly xs: Float64Array,
    private readonly ys: Float64Array,
    private readonly pts: Point[],
    private readonly la: number[],
    private readonly lb: number[],
    private readonly nbs: number[][],
    private readonly linesOf: number[][],
    private readonly groupOf: Int32Array,
    private readonly exact: boolean,
    private readonly map: Scan,
    private readonly grid: boolean,
  ) {
    const lines = la.length;
    this.lines = lines;
    this.counted = new Int32Array(lines);
    this.seenAt = new Int32Array(2 * lines).fill(-1);
    this.lengths = new Float64Array(4 * lines);
    this.cardsOf = new Int32Array(4 * lines);
    this.crossingsOf = new Int32Array(4 * lines);
    this.foundCards = map.cards;
    this.foundLines = map.lines;
    this.trialLines = new Int32Array(2 * lines);
    this.longestFirst = new Int32Array(2 * lines);
  }

  private lengthOf(k: number, o: number): number {
    const xs = this.xs;
    const ys = this.ys;
    return Math.hypot((xs[k] - xs[o]) / 165, (ys[k] - ys[o]) / 90) * (this.groupOf[k] === this.groupOf[o] ? 0.16 : 0.56);
  }

  private weightOf(l: number): number {
    return this.groupOf[this.la[l]] === this.groupOf[this.lb[l]] ? 0.5 : 1;
  }

  /**
   * Counts into `slot` the other cards that line l passes close by and the
   * lines crossing it, seen from its end k, adding 5 a card and the line's
   * weight a crossing to `bound`; stops once that reaches `stop` and answers
   * the bound. The crossing test is `crosses`, written out.
   */
  private look(l: number, k: number, slot: number, bound: number, stop: number): number {
    const la = this.la;
    const lb = this.lb;
    const xs = this.xs;
    const ys = this.ys;
    const o = la[l] === k ? lb[l] : la[l];
    const px = xs[k];
    const py = ys[k];
    const qx = xs[o];
    const qy = ys[o];
    const foundCards = this.foundCards;
    let cards = 0;
    for (let i = 0, found = this.map.cardsOnLine(px, py, qx, qy); i < found; i++) {
      const c = foundCards[i];
      if (c !== k && c !== o && hitsBox(px, py, qx, qy, xs[c], ys[c], 52, 21)) {
        cards++;
        bound += 5;
      }
    }
    this.cardsOf[slot] = cards;
    if (bound >= stop) return bound;
    const weight = this.groupOf[k] === this.groupOf[o] ? 0.5 : 1;
    const dx = qx - px;
    const dy = qy - py;
    const foundLines = this.foundLines;
    let crossings = 0;
    for (let i = 0, found = this.map.linesOnLine(px, py, qx, qy); i < found; i++) {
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
    this.crossingsOf[slot] = crossings;
    return bound;
  }

  /** Adds k's lines not yet counted this round to the settled cost `sum`. */
  private settledOf(k: number, sum: number): number {
    const la = this.la;
    const lb = this.lb;
    const lines = this.linesOf[k];
    const seenAt = this.seenAt;
    const settled = this.settled;
    for (let i = 0; i < lines.length; i++) {
      const l = lines[i];
      if (this.counted[l] === this.round) continue;
      this.counted[l] = this.round;
      const slot = 2 * l + (la[l] === k ? 0 : 1);
      if (seenAt[slot] !== settled) {
        this.lengths[slot] = this.lengthOf(k, la[l] === k ? lb[l] : la[l]);
        if (this.exact && seenAt[slot ^ 1] === settled) {
          this.cardsOf[slot] = this.cardsOf[slot ^ 1];
          this.crossingsOf[slot] = this.crossingsOf[slot ^ 1];
        } else this.look(l, k, slot, 0, Infinity);
        seenAt[slot] = settled;
      }
      sum = addLine(sum, this.lengths[slot], this.cardsOf[slot], this.crossingsOf[slot], this.weightOf(l));
    }
    return sum;
  }

  /** The cost of the lines of x and y, each once, where the map stands as last settled. */
  settledCost(x: number, y: number): number {
    this.round++;
    return this.settledOf(y, this.settledOf(x, 0));
  }

  /** Files k's trial lines not yet counted this round after the first `count`; answers the new count. */
  private trialOf(k: number, count: number): number {
    const la = this.la;
    const lb = this.lb;
    const lines = this.linesOf[k];
    const lengths = this.lengths;
    const longestFirst = this.longestFirst;
    for (let i = 0; i < lines.length; i++) {
      const l = lines[i];
      if (this.counted[l] === this.round) continue;
      this.counted[l] = this.round;
      const slot = 2 * l + (la[l] === k ? 0 : 1) + 2 * this.lines;
      lengths[slot] = this.lengthOf(k, la[l] === k ? lb[l] : la[l]);
      this.trialLines[count] = slot;
      // Kept sorted by length, longest first, the earlier of equals first.
      let at = count++;
      while (at > 0 && lengths[longestFirst[at - 1]] < lengths[slot]) {
        longestFirst[at] = longestFirst[at - 1];
        at--;
      }
      longestFirst[at] = slot;
    }
    return count;
  }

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
  costsLess(x: number, y: number, low: number): boolean {
    this.round++;
    const count = this.trialOf(y, this.trialOf(x, 0));
    const lengths = this.lengths;
    const two = 2 * this.lines;
    // The lengths add in the order the lines were filed.
    let bound = 0;
    for (let i = 0; i < count; i++) bound += lengths[this.trialLines[i]];
    const stop = low + 1e-9 * (1 + Math.abs(low));
    if (bound >= stop) return false;
    // The grid reads the loose pair until the next call; a settling takes it in.
    this.pair[0] = x;
    this.pair[1] = y;
    this.map.loose(this.pair);
    for (let i = 0; i < count; i++) {
      const slot = this.longestFirst[i];
      const l = (slot - two) >> 1;
      bound = this.look(l, (slot & 1) === 0 ? this.la[l] : this.lb[l], slot, bound, stop);
      if (bound >= stop) return false;
    }
    let sum = 0;
    for (let i = 0; i < count; i++) {
      const slot = this.trialLines[i];
      sum = addLine(sum, lengths[slot], this.cardsOf[slot], this.crossingsOf[slot], this.weightOf((slot - two) >> 1));
    }
    return sum < low;
  }

  // A kept trade's looks, all taken in full where the two now stand, are
  // what the settled map's looks along the same lines read.
  private keepTrialOf(k: number): void {
    const la = this.la;
    const lb = this.lb;
    const lines = this.linesOf[k];
    const settled = this.settled;
    for (let i = 0; i < lines.length; i++) {
      const l = lines[i];
      if (this.counted[l] === this.round) continue;
      this.counted[l] = this.round;
      const slot = 2 * l + (la[l] === k ? 0 : 1);
      const trial = slot + 2 * this.lines;
      this.lengths[slot] = this.lengths[trial];
      this.cardsOf[slot] = this.cardsOf[trial];
      this.crossingsOf[slot] = this.crossingsOf[trial];
      this.seenAt[slot] = settled;
      if (this.exact) {
        const twin = slot ^ 1;
        this.lengths[twin] = this.lengthOf(la[l] === k ? lb[l] : la[l], k);
        this.cardsOf[twin] = this.cardsOf[trial];
        this.crossingsOf[twin] = this.crossingsOf[trial];
        this.seenAt[twin] = settled;
      }
    }
  }

  // A look reads its line's two ends, the other cards near it and the lines
  // crossing it. A settled trade swaps two cards, so a line not ending at
  // either sees the same spots taken; the lines that moved lie inside the box
  // of the two and their neighbours, and a line crossing one meets that box.
  // A look whose line's box stays clear of it reads the same after the trade.
  // The every-line scan looks at every line again after each trade.
  private keepUnreached(x: number, y: number): void {
    const xs = this.xs;
    const ys = this.ys;
    let x0 = Math.min(xs[x], xs[y]);
    let y0 = Math.min(ys[x], ys[y]);
    let x1 = Math.max(xs[x], xs[y]);
    let y1 = Math.max(ys[x], ys[y]);
    for (let t = 0; t < 2; t++)
      for (let i = 0, list = this.nbs[t === 0 ? x : y]; i < list.length; i++) {
        const o = list[i];
        x0 = Math.min(x0, xs[o]);
        y0 = Math.min(y0, ys[o]);
        x1 = Math.max(x1, xs[o]);
        y1 = Math.max(y1, ys[o]);
      }
    const seenAt = this.seenAt;
    const settled = this.settled;
    const la = this.la;
    const lb = this.lb;
    for (let slot = 0; slot < seenAt.length; slot++) {
      if (seenAt[slot] !== settled) continue;
      const l = slot >> 1;
      const px = xs[la[l]];
      const py = ys[la[l]];
      const qx = xs[lb[l]];
      const qy = ys[lb[l]];
      if (Math.max(px, qx) >= x0 && Math.min(px, qx) <= x1 && Math.max(py, qy) >= y0 && Math.min(py, qy) <= y1) seenAt[slot] = -1;
    }
  }

  private swap(x: number, y: number): void {
    const pts = this.pts;
    const p = pts[x];
    pts[x] = pts[y];
    pts[y] = p;
    const xs = this.xs;
    const px = xs[x];
    xs[x] = xs[y];
    xs[y] = px;
    const ys = this.ys;
    const py = ys[x];
    ys[x] = ys[y];
    ys[y] = py;
  }

  /** Tries x and y in each other's places; keeps the trade when it pays. */
  trade(x: number, y: number): boolean {
    const before = this.settledCost(x, y);
    this.swap(x, y);
    if (this.costsLess(x, y, before - 0.01)) {
      if (this.grid) this.keepUnreached(x, y);
      else this.settled++;
      this.round++;
      this.keepTrialOf(x);
      this.keepTrialOf(y);
      this.map.settle();
      return true;
    }
    this.swap(x, y);
    this.map.loose(this.none);
    return false;
  }

  /** One pass over a bucket's pairs, `still` not trading; answers the trades kept. */
  pass(group: Int32Array, still: number): number {
    let swaps = 0;
    for (let i = 0; i < group.length; i++) {
      const x = group[i];
      if (x === still) continue;
      for (let j = i + 1; j < group.length; j++) {
        const y = group[j];
        if (y !== still && this.trade(x, y)) swaps++;
      }
    }
    return swaps;
  }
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
  const index = new Map<string, number>();
  for (let i = 0; i < n; i++) index.set(b.order[i], i);
  const pts: Point[] = [];
  const xs = new Float64Array(n);
  const ys = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const p = positions.get(b.order[i])!;
    pts.push(p);
    xs[i] = p.x;
    ys[i] = p.y;
  }
  const la: number[] = [];
  const lb: number[] = [];
  // The line between people i and j at i·n + j and j·n + i.
  const lineAt = new Int32Array(n * n);
  // Each person's neighbours in the order of its set, and its lines in that
  // order: the lengths add in that order.
  const nbs: number[][] = [];
  for (let i = 0; i < n; i++) {
    const k = b.order[i];
    const list: number[] = [];
    for (const o of b.near.get(k)!) {
      const j = index.get(o)!;
      list.push(j);
      if (!(k < o)) continue;
      lineAt[i * n + j] = lineAt[j * n + i] = la.length;
      la.push(i);
      lb.push(j);
    }
    nbs.push(list);
  }
  const linesOf: number[][] = [];
  for (let i = 0; i < n; i++) {
    const list = nbs[i];
    const mine: number[] = [];
    for (let j = 0; j < list.length; j++) mine.push(lineAt[i * n + list[j]]);
    linesOf.push(mine);
  }
  // On places that are halves within ±2²², every difference and product a
  // crossing test makes is exact, and a box test's ratios stay apart unless
  // equal, so both answer as the plane does: the same from either end.
  let exact = true;
  for (let i = 0; i < n && exact; i++) exact = halves(xs[i]) && halves(ys[i]);
  const groupOf = new Int32Array(n);
  for (let i = 0; i < n; i++) groupOf[i] = b.group.get(b.order[i])!;
  const map = scan === "grid" ? gridScan(xs, ys, la, lb, linesOf) : everyScan(n, la.length);
  const trades = new Trades(xs, ys, pts, la, lb, nbs, linesOf, groupOf, exact, map, scan === "grid");
  const members: Int32Array[] = [];
  for (const g of b.groups) {
    const list = new Int32Array(g.length);
    for (let i = 0; i < g.length; i++) list[i] = index.get(g[i])!;
    members.push(list);
  }
  const still = fixed === null ? -1 : index.get(fixed)!;
  let swaps = 0;
  for (let pass = 0; pass < 3; pass++) {
    let kept = 0;
    for (let g = 0; g < members.length; g++) kept += trades.pass(members[g], still);
    swaps += kept;
    if (kept === 0) break;
  }
  for (let i = 0; i < n; i++) positions.set(b.order[i], pts[i]);
  return swaps;
}

const halves = (v: number) => Number.isInteger(2 * v) && Math.abs(v) < 2 ** 22;
