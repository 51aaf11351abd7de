// The faction layout: one region per faction, ordered by faction id, people
// without one in "未分阵营" last and to the right. Seats fill from a region's
// centre outwards; swaps inside a region then shorten the lines.
import type { Point } from "../mapLayout";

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
  swapImprove(order, near, positions, (a, b) => regionOf.get(a) === regionOf.get(b), seatW, seatH);
  return { positions, width, regions, regionOf };
}

/**
 * Up to 8 passes in which everyone trades places with the allowed partner
 * that shortens both their lines the most. Skipped on large maps.
 */
export function swapImprove(
  order: string[],
  near: Map<string, Set<string>>,
  positions: Map<string, Point>,
  allowed: (a: string, b: string) => boolean,
  unitW: number,
  unitH: number,
): void {
  let lines = 0;
  for (const s of near.values()) lines += s.size;
  if (order.length > 160 || lines / 2 > 500) return;
  // Flat arrays: this runs n² times a pass.
  const n = order.length;
  const index = new Map(order.map((k, i) => [k, i]));
  const xs = new Float64Array(n);
  const ys = new Float64Array(n);
  const pts = order.map((k) => positions.get(k)!);
  order.forEach((k, i) => {
    const p = positions.get(k)!;
    xs[i] = p.x / unitW;
    ys[i] = p.y / unitH;
  });
  const nbs = order.map((k) => [...near.get(k)!].map((o) => index.get(o)!));
  // Who counts i among its neighbours: their sums change when i moves.
  const counting: number[][] = order.map(() => []);
  nbs.forEach((list, i) => {
    for (const o of list) counting[o].push(i);
  });
  // Each person's allowed partners in person order, asked once.
  const from = new Int32Array(n + 1);
  const partners = new Int32Array(n * Math.max(0, n - 1));
  let count = 0;
  for (let a = 0; a < n; a++) {
    from[a] = count;
    if (nbs[a].length === 0) continue;
    for (let b = 0; b < n; b++) if (order[a] !== order[b] && allowed(order[a], order[b])) partners[count++] = b;
  }
  from[n] = count;
  // The summed distance of i's lines where everyone stands now.
  const sumHere = (i: number) => {
    let sum = 0;
    for (const o of nbs[i]) {
      const dx = xs[i] - xs[o];
      const dy = ys[i] - ys[o];
      sum += Math.sqrt(dx * dx + dy * dy);
    }
    return sum;
  };
  const here = new Float64Array(n);
  for (let i = 0; i < n; i++) here[i] = sumHere(i);
  // A gain is the two sums here less the two after the exchange, taken off
  // one distance at a time. No distance is negative, so once what is left
  // cannot beat the best gain so far, the rest cannot make it.
  for (let pass = 0; pass < 8; pass++) {
    let swapped = false;
    for (let a = 0; a < n; a++) {
      const ofA = nbs[a];
      if (ofA.length === 0) continue;
      let best = -1;
      let bestGain = 0.001;
      const ax = xs[a];
      const ay = ys[a];
      for (let p = from[a], end = from[a + 1]; p < end; p++) {
        const b = partners[p];
        let left = here[a] + here[b];
        if (left <= bestGain) continue;
        const bx = xs[b];
        const by = ys[b];
        // a where b stands, b where a stands.
        let there = 0;
        for (const o of ofA) {
          const at = o === b ? a : o;
          const dx = bx - xs[at];
          const dy = by - ys[at];
          there += Math.sqrt(dx * dx + dy * dy);
        }
        left -= there;
        if (left <= bestGain) continue;
        there = 0;
        for (const o of nbs[b]) {
          const at = o === a ? b : o;
          const dx = ax - xs[at];
          const dy = ay - ys[at];
          there += Math.sqrt(dx * dx + dy * dy);
        }
        left -= there;
        if (left > bestGain) {
          best = b;
          bestGain = left;
        }
      }
      if (best >= 0) {
        xs[a] = xs[best];
        xs[best] = ax;
        ys[a] = ys[best];
        ys[best] = ay;
        const p = pts[a];
        pts[a] = pts[best];
        pts[best] = p;
        here[a] = sumHere(a);
        here[best] = sumHere(best);
        for (const i of counting[a]) here[i] = sumHere(i);
        for (const i of counting[best]) here[i] = sumHere(i);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
  order.forEach((k, i) => positions.set(k, pts[i]));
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
