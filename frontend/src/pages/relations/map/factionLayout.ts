// The faction layout: one region per faction, ordered by faction id, people
// without one in "未分阵营" last and to the right. Seats fill from a region's
// centre outwards; swaps inside a region then shorten the lines.
import type { Point } from "./geometry";

export const UNASSIGNED = "未分阵营";

export interface Faction {
  id: number;
  name: string;
}

export interface Region {
  /** The faction id, null for the unassigned region. */
  id: number | null;
  name: string;
  x: number;
  y: number;
  w: number;
  h: number;
  /** Where the heading ends and the seats begin. */
  seatTop: number;
  seats: Point[];
  seatW: number;
  seatH: number;
}

export interface FactionPlacement {
  positions: Map<string, Point>;
  width: number;
  regions: Region[];
  /** Each person's region, an index into `regions`. */
  regionOf: Map<string, number>;
}

/**
 * Places `order` (person order) by faction. `near` holds each person's
 * neighbours; `factionOf` the first faction of a person's membership.
 */
export function factionLayout(order: string[], near: Map<string, Set<string>>, factionOf: ReadonlyMap<string, Faction>, compact: 0 | 1 | 2): FactionPlacement {
  const n = order.length;
  const narrow = compact === 2;
  const crowded = n > 60;
  const [seatW, seatH] = n < 10 ? [211, 146] : narrow ? [161, crowded ? 119 : 121] : [178, 107];
  const heading = narrow || crowded ? 114 : 78;
  const gap = narrow ? 27 : 36;

  const byFaction = new Map<number, { faction: Faction; members: string[] }>();
  const unassigned: string[] = [];
  for (const key of order) {
    const f = factionOf.get(key);
    if (!f) {
      unassigned.push(key);
      continue;
    }
    const group = byFaction.get(f.id) ?? { faction: f, members: [] };
    group.members.push(key);
    byFaction.set(f.id, group);
  }
  const groups = [...byFaction.values()].sort((a, b) => a.faction.id - b.faction.id);
  const factions = groups.length;
  const largest = Math.max(0, ...groups.map((g) => g.members.length));
  const factionCols = narrow && !crowded && factions >= 3 ? 2 : Math.max(2, Math.ceil(Math.sqrt((largest + 1) * (narrow ? 0.84 : 1))));
  const looseCols =
    factions > 0
      ? Math.max(2, Math.ceil(unassigned.length / (crowded ? 10 : 6)))
      : Math.max(2, Math.ceil(Math.sqrt((unassigned.length + 1) * (narrow ? 0.51 : 1.42))));
  const perRow = Math.max(1, factions > 4 ? (narrow ? 2 : 3) : Math.min(2, factions));

  const blocks = groups.map((g) => ({ id: g.faction.id as number | null, name: g.faction.name, members: g.members, cols: factionCols }));
  if (unassigned.length > 0) blocks.push({ id: null, name: UNASSIGNED, members: unassigned, cols: looseCols });

  const regions: Region[] = [];
  const regionOf = new Map<string, number>();
  const positions = new Map<string, Point>();
  let top = 0;
  let width = 0;
  for (let start = 0; start < blocks.length; start += perRow) {
    // The unassigned region closes the last row, so it stands to the right.
    const row = blocks.slice(start, start + perRow);
    const rowsOf = (b: (typeof blocks)[number]) => Math.max(1, Math.ceil(b.members.length / b.cols));
    const rowHeight = heading + Math.max(...row.map(rowsOf)) * seatH;
    let left = 0;
    for (const block of row) {
      const w = block.cols * seatW;
      const rows = rowsOf(block);
      const seats: Point[] = [];
      for (let r = 0; r < rows; r++) for (let c = 0; c < block.cols; c++) seats.push({ x: left + (c + 0.5) * seatW, y: top + heading + (r + 0.5) * seatH });
      const centre = { x: left + w / 2, y: top + heading + (rows * seatH) / 2 };
      const closeness = (p: Point) => Math.abs(p.y - centre.y) + 0.61 * Math.abs(p.x - centre.x);
      seats.sort((a, b) => closeness(a) - closeness(b) || a.y - b.y || a.x - b.x);
      const index = regions.length;
      regions.push({ id: block.id, name: block.name, x: left, y: top, w, h: rowHeight, seatTop: top + heading, seats, seatW, seatH });
      // The best-linked take the middle seats.
      const ranked = [...block.members].sort((a, b) => near.get(b)!.size - near.get(a)!.size || order.indexOf(a) - order.indexOf(b));
      ranked.forEach((key, i) => {
        positions.set(key, { ...seats[i] });
        regionOf.set(key, index);
      });
      left += w + gap;
    }
    width = Math.max(width, left - gap);
    top += rowHeight + gap;
  }
  swapImprove(order, near, positions, [Int32Array.from(order, (k) => regionOf.get(k)!)], seatW, seatH);
  return { positions, width, regions, regionOf };
}

// The exchanges on flat arrays alone, so that every layout runs the same
// code, kept optimised from one layout to the next. `nb*` hold each
// person's neighbours, `by*` who counts each person among theirs, `partner*`
// each one's allowed partners in person order, all from/to runs.
class Exchanges {
  private readonly n: number;
  // The summed distance of each one's lines where everyone stands now.
  private readonly here: Float64Array;
  private readonly linked: Uint8Array;
  // Each one's neighbours' distance to another's place, kept until that
  // one or a neighbour moves: `stamp` against the moves' clock in `rowAt`
  // (a neighbour moved) and `placeAt` (the other moved).
  private readonly kept: Float64Array;
  private readonly stamp: Int32Array;
  private readonly rowAt: Int32Array;
  private readonly placeAt: Int32Array;
  private clock = 1;
  // The centre of each one's neighbours, and the farthest any coordinate lies.
  private readonly cx: Float64Array;
  private readonly cy: Float64Array;
  private readonly span: number;

  constructor(
    readonly xs: Float64Array,
    readonly ys: Float64Array,
    private readonly nbFrom: Int32Array,
    private readonly nbList: Int32Array,
    private readonly byFrom: Int32Array,
    private readonly byList: Int32Array,
    private readonly partnerFrom: Int32Array,
    private readonly partners: Int32Array,
    /** Whose first place each one holds. */
    readonly seat: Int32Array,
  ) {
    const n = xs.length;
    this.n = n;
    this.here = new Float64Array(n);
    this.linked = new Uint8Array(n * n);
    this.kept = new Float64Array(n * n);
    this.stamp = new Int32Array(n * n);
    this.rowAt = new Int32Array(n);
    this.placeAt = new Int32Array(n);
    this.cx = new Float64Array(n);
    this.cy = new Float64Array(n);
    let span = 0;
    for (let i = 0; i < n; i++) {
      for (let k = nbFrom[i]; k < nbFrom[i + 1]; k++) this.linked[i * n + nbList[k]] = 1;
      this.here[i] = this.sumHere(i);
      this.centre(i);
      span = Math.max(span, Math.abs(xs[i]), Math.abs(ys[i]));
    }
    this.span = span;
  }

  private sumHere(i: number): number {
    const { xs, ys, nbList } = this;
    let sum = 0;
    for (let k = this.nbFrom[i], end = this.nbFrom[i + 1]; k < end; k++) {
      const o = nbList[k];
      const dx = xs[i] - xs[o];
      const dy = ys[i] - ys[o];
      sum += Math.sqrt(dx * dx + dy * dy);
    }
    return sum;
  }

  private centre(i: number) {
    const { xs, ys, nbList } = this;
    let sx = 0;
    let sy = 0;
    for (let k = this.nbFrom[i], end = this.nbFrom[i + 1]; k < end; k++) {
      sx += xs[nbList[k]];
      sy += ys[nbList[k]];
    }
    const count = Math.max(1, this.nbFrom[i + 1] - this.nbFrom[i]);
    this.cx[i] = sx / count;
    this.cy[i] = sy / count;
  }

  // i's summed distance were it standing where j stands and j where i stands.
  private away(i: number, j: number): number {
    const { xs, ys, nbList } = this;
    const e = i * this.n + j;
    const x = xs[j];
    const y = ys[j];
    let sum = 0;
    if (this.linked[e] === 1) {
      for (let k = this.nbFrom[i], end = this.nbFrom[i + 1]; k < end; k++) {
        const o = nbList[k];
        const at = o === j ? i : o;
        const dx = x - xs[at];
        const dy = y - ys[at];
        sum += Math.sqrt(dx * dx + dy * dy);
      }
      return sum;
    }
    const stamp = this.stamp[e];
    if (stamp > this.rowAt[i] && stamp > this.placeAt[j]) return this.kept[e];
    for (let k = this.nbFrom[i], end = this.nbFrom[i + 1]; k < end; k++) {
      const o = nbList[k];
      const dx = x - xs[o];
      const dy = y - ys[o];
      sum += Math.sqrt(dx * dx + dy * dy);
    }
    this.kept[e] = sum;
    this.stamp[e] = this.clock;
    return sum;
  }

  /**
   * a's partner whose exchange gains the most beyond 0.001, first in order
   * among equals; -1 if none. The sum of the distances from a place to
   * one's neighbours is at least their count times the distance to their
   * centre: such a bound keeps a partner out only with room to spare far
   * beyond any rounding, so every partner that could win is weighed in
   * full. No distance is negative, so once what is left of a gain cannot
   * beat the best, taking off the partner's distances cannot make it.
   */
  bestFor(a: number): number {
    const { xs, ys, cx, cy, here, linked, nbFrom, partners, n } = this;
    const na = nbFrom[a + 1] - nbFrom[a];
    const ax = xs[a];
    const ay = ys[a];
    let best = -1;
    let bestGain = 0.001;
    for (let p = this.partnerFrom[a], end = this.partnerFrom[a + 1]; p < end; p++) {
      const b = partners[p];
      const both = here[a] + here[b];
      if (linked[a * n + b] === 0 && linked[b * n + a] === 0) {
        const nb = nbFrom[b + 1] - nbFrom[b];
        let dx = xs[b] - cx[a];
        let dy = ys[b] - cy[a];
        let low = na * Math.sqrt(dx * dx + dy * dy);
        dx = ax - cx[b];
        dy = ay - cy[b];
        low += nb * Math.sqrt(dx * dx + dy * dy);
        if (both - low + 1e-7 * (1 + both + low + this.span * (na + nb)) <= bestGain) continue;
      }
      let left = both - this.away(a, b);
      if (left <= bestGain) continue;
      left -= this.away(b, a);
      if (left > bestGain) {
        best = b;
        bestGain = left;
      }
    }
    return best;
  }

  exchange(a: number, b: number) {
    const { xs, ys, seat, byList, byFrom } = this;
    const x = xs[a];
    xs[a] = xs[b];
    xs[b] = x;
    const y = ys[a];
    ys[a] = ys[b];
    ys[b] = y;
    const s = seat[a];
    seat[a] = seat[b];
    seat[b] = s;
    const clock = ++this.clock;
    this.placeAt[a] = clock;
    this.placeAt[b] = clock;
    this.here[a] = this.sumHere(a);
    this.here[b] = this.sumHere(b);
    for (let side = 0; side < 2; side++) {
      const moved = side === 0 ? a : b;
      for (let k = byFrom[moved], end = byFrom[moved + 1]; k < end; k++) {
        const i = byList[k];
        this.rowAt[i] = clock;
        this.here[i] = this.sumHere(i);
        this.centre(i);
      }
    }
    this.clock++;
  }

  /** Up to 8 passes, each person in order taking its best partner. */
  run() {
    for (let pass = 0; pass < 8; pass++) {
      let swapped = false;
      for (let a = 0; a < this.n; a++) {
        if (this.nbFrom[a + 1] === this.nbFrom[a]) continue;
        const best = this.bestFor(a);
        if (best >= 0) {
          this.exchange(a, best);
          swapped = true;
        }
      }
      if (!swapped) break;
    }
  }
}

/**
 * Up to 8 passes in which everyone trades places with the allowed partner
 * that shortens both their lines the most. Skipped on large maps. Two people
 * are partners when one of `kinds`, a value per person in order, gives both
 * the same value, and that not below 0.
 */
export function swapImprove(
  order: string[],
  near: Map<string, Set<string>>,
  positions: Map<string, Point>,
  kinds: readonly Int32Array[],
  unitW: number,
  unitH: number,
): void {
  let lines = 0;
  for (const s of near.values()) lines += s.size;
  if (order.length > 160 || lines / 2 > 500) return;
  const n = order.length;
  const index = new Map(order.map((k, i) => [k, i]));
  const xs = new Float64Array(n);
  const ys = new Float64Array(n);
  const pts = order.map((k) => positions.get(k)!);
  for (let i = 0; i < n; i++) {
    xs[i] = pts[i].x / unitW;
    ys[i] = pts[i].y / unitH;
  }
  const nbFrom = new Int32Array(n + 1);
  const nbList = new Int32Array(lines);
  const byCount = new Int32Array(n + 1);
  for (let i = 0, at = 0; i < n; i++) {
    nbFrom[i] = at;
    for (const o of near.get(order[i])!) {
      const j = index.get(o)!;
      nbList[at++] = j;
      byCount[j + 1]++;
    }
    nbFrom[i + 1] = at;
  }
  const byFrom = new Int32Array(n + 1);
  for (let i = 0; i < n; i++) byFrom[i + 1] = byFrom[i] + byCount[i + 1];
  const byList = new Int32Array(lines);
  const fill = byFrom.slice(0, n);
  for (let i = 0; i < n; i++) for (let k = nbFrom[i]; k < nbFrom[i + 1]; k++) byList[fill[nbList[k]]++] = i;
  // Each one's allowed partners, asked once per pair.
  const partnerFrom = new Int32Array(n + 1);
  const partners = new Int32Array(n * Math.max(0, n - 1));
  let count = 0;
  for (let a = 0; a < n; a++) {
    partnerFrom[a] = count;
    if (nbFrom[a + 1] === nbFrom[a]) continue;
    for (let b = 0; b < n; b++) if (order[a] !== order[b] && sharesKind(kinds, a, b)) partners[count++] = b;
  }
  partnerFrom[n] = count;
  const seat = Int32Array.from({ length: n }, (_, i) => i);
  new Exchanges(xs, ys, nbFrom, nbList, byFrom, byList, partnerFrom, partners, seat).run();
  for (let i = 0; i < n; i++) positions.set(order[i], pts[seat[i]]);
}

function sharesKind(kinds: readonly Int32Array[], a: number, b: number): boolean {
  for (let i = 0; i < kinds.length; i++) if (kinds[i][a] >= 0 && kinds[i][a] === kinds[i][b]) return true;
  return false;
}

/** Where a card dragged in the faction layout may stand: inside its own region. */
export function clampToRegion(p: Point, region: Region, cardW: number, cardH: number): Point {
  const minX = region.x + cardW / 2;
  const maxX = Math.max(minX, region.x + region.w - cardW / 2);
  const minY = region.seatTop + cardH / 2;
  const maxY = Math.max(minY, region.y + region.h - cardH / 2);
  return { x: Math.min(maxX, Math.max(minX, p.x)), y: Math.min(maxY, Math.max(minY, p.y)) };
}

/** The free seat of the region nearest to a point; null when every seat is taken. */
export function nearestSeat(p: Point, region: Region, taken: (q: Point) => boolean): Point | null {
  let best: Point | null = null;
  let low = Infinity;
  for (const s of region.seats) {
    if (taken(s)) continue;
    const d = Math.hypot(s.x - p.x, s.y - p.y);
    if (d < low) [best, low] = [s, d];
  }
  return best;
}
