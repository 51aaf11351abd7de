// The automatic layout: close-knit groups in buckets, each bucket in a cell
// of a grid, the hero placed and swaps and nudges improving the whole.
import { placeHero } from "./bucketHero";
import { swapInBuckets } from "./bucketPasses";
import { nudge } from "./nudge";
import { searchCells } from "./cellSearch";
import { CARD_W, WORLD_WIDTH, type Point } from "./geometry";

// Each person's neighbours as numbers in person order, in the order of its
// set: nbList[nbFrom[i] … nbFrom[i + 1]].
interface Neighbours {
  index: Map<string, number>;
  nbFrom: Int32Array;
  nbList: Int32Array;
}

function numbered(order: string[], near: Map<string, Set<string>>): Neighbours {
  const n = order.length;
  const index = new Map<string, number>();
  for (let i = 0; i < n; i++) index.set(order[i], i);
  const nbFrom = new Int32Array(n + 1);
  for (let i = 0; i < n; i++) nbFrom[i + 1] = nbFrom[i] + near.get(order[i])!.size;
  const nbList = new Int32Array(nbFrom[n]);
  for (let i = 0, at = 0; i < n; i++) for (const o of near.get(order[i])!) nbList[at++] = index.get(o)!;
  return { index, nbFrom, nbList };
}

// The weight of every line, seen from each end in person order: 1 and twice
// the shared neighbours over one less than the smaller degree.
function lineWeights(nb: Neighbours, n: number, weights: Float64Array, from: Int32Array, to: Int32Array): void {
  const { nbFrom, nbList } = nb;
  const mark = new Int32Array(n).fill(-1);
  for (let a = 0, e = 0; a < n; a++) {
    for (let i = nbFrom[a]; i < nbFrom[a + 1]; i++) mark[nbList[i]] = a;
    const da = nbFrom[a + 1] - nbFrom[a];
    for (let i = nbFrom[a]; i < nbFrom[a + 1]; i++, e++) {
      const b = nbList[i];
      let common = 0;
      for (let j = nbFrom[b]; j < nbFrom[b + 1]; j++) if (mark[nbList[j]] === a) common++;
      from[e] = a;
      to[e] = b;
      weights[e] = 1 + (2 * common) / Math.max(1, Math.min(da, nbFrom[b + 1] - nbFrom[b]) - 1);
    }
  }
}

/**
 * One round of merging: the pair of buckets best joined, as ga · n + gb, or
 * -1. Each pair's sum adds its lines' weights in line order, and the pairs
 * are weighed in the order their first line comes.
 */
function bestMerge(
  from: Int32Array,
  to: Int32Array,
  weights: Float64Array,
  at: Int32Array,
  size: Int32Array,
  sums: Float64Array,
  pairs: Int32Array,
  n: number,
): number {
  let count = 0;
  for (let e = 0; e < weights.length; e++) {
    const ga = at[from[e]];
    const gb = at[to[e]];
    if (ga >= gb) continue;
    const k = ga * n + gb;
    if (sums[k] === 0) pairs[count++] = k;
    sums[k] += weights[e];
  }
  let best = -1;
  let bestScore = -Infinity;
  for (let i = 0; i < count; i++) {
    const k = pairs[i];
    const sum = sums[k];
    sums[k] = 0;
    const ga = Math.floor(k / n);
    const gb = k % n;
    const sa = size[ga];
    const sb = size[gb];
    if (sa + sb > 8) continue;
    const single = sa === 1 || sb === 1;
    const score = sum / (sa * sb) + (single ? 0.15 : 0);
    if (score < 0.69 && !single) continue;
    if (score > bestScore) {
      best = k;
      bestScore = score;
    }
  }
  return best;
}

/** Groups of close-knit people, at most 8 to a group, ordered by their first person. */
export function buckets(order: string[], near: Map<string, Set<string>>): string[][] {
  return bucketsOf(order, numbered(order, near)).map((g) => g.map((i) => order[i]));
}

// The buckets as lists of person numbers, each list and the lists in person order.
function bucketsOf(order: string[], nb: Neighbours): number[][] {
  const n = order.length;
  const { nbFrom, nbList } = nb;
  const at = new Int32Array(n);
  const groups: (number[] | null)[] = [];
  for (let i = 0; i < n; i++) {
    at[i] = i;
    groups.push([i]);
  }
  // Someone with one line joins that neighbour's bucket.
  for (let i = 0; i < n; i++) {
    if (nbFrom[i + 1] - nbFrom[i] !== 1) continue;
    const target = at[nbList[nbFrom[i]]];
    const mine = at[i];
    if (target === mine || groups[target]!.length >= 8 || groups[mine]!.length > 1) continue;
    groups[target]!.push(i);
    groups[mine] = null;
    at[i] = target;
  }
  const lines = nbFrom[n];
  const from = new Int32Array(lines);
  const to = new Int32Array(lines);
  const weights = new Float64Array(lines);
  lineWeights(nb, n, weights, from, to);
  // The sizes apart from the lists: the rounds below read them for every pair.
  const size = new Int32Array(n);
  for (let g = 0; g < n; g++) size[g] = groups[g] === null ? 0 : groups[g]!.length;
  const sums = new Float64Array(n * n);
  const pairs = new Int32Array(lines);
  for (;;) {
    const best = bestMerge(from, to, weights, at, size, sums, pairs, n);
    if (best < 0) break;
    const ga = Math.floor(best / n);
    const gb = best % n;
    const into = groups[ga]!;
    const gone = groups[gb]!;
    for (let i = 0; i < gone.length; i++) {
      at[gone[i]] = ga;
      into.push(gone[i]);
    }
    size[ga] += size[gb];
    groups[gb] = null;
  }
  const out: number[][] = [];
  for (let g = 0; g < n; g++) if (groups[g] !== null) out.push(groups[g]!.sort(byNumber));
  return out.sort(byFirst);
}

const byNumber = (a: number, b: number) => a - b;
const byFirst = (a: number[], b: number[]) => a[0] - b[0];

const OFFSETS: Record<string, [number, number][]> = {
  1: [[0, 0]],
  2: [
    [-86, 0],
    [86, 0],
  ],
  3: [
    [0, -54],
    [-103, 54],
    [103, 54],
  ],
  4: [
    [-100, -58],
    [100, -58],
    [-100, 58],
    [100, 58],
  ],
  loose: [
    [0, 0],
    [-153, -80],
    [153, 80],
    [153, -80],
    [-153, 80],
    [0, 100],
  ],
  5: [
    [-152, -80],
    [152, -80],
    [0, 0],
    [152, 80],
    [-152, 80],
  ],
  "6c": [
    [-153, -100],
    [153, -100],
    [-72, -10],
    [72, 10],
    [-153, 100],
    [153, 100],
  ],
  6: [
    [-177, -89],
    [177, -89],
    [-73, -12],
    [73, 12],
    [-177, 89],
    [177, 89],
  ],
  8: [
    [0, 0],
    [-166, -95],
    [166, 95],
    [-166, 95],
    [166, -95],
    [0, -95],
    [0, 95],
    [-166, 0],
  ],
};

function offsetsFor(n: number, loose: boolean, compact: number): [number, number][] {
  if (n <= 4) return OFFSETS[n];
  if (n <= 6 && loose) return OFFSETS.loose.slice(0, n);
  if (n === 5) return OFFSETS[5];
  if (n === 6) return compact === 2 ? OFFSETS["6c"] : OFFSETS[6];
  return OFFSETS[8].slice(0, n);
}

// Where a bucket's members stand around its cell's centre (cx, cy): the
// most knit inside first, each at the free offset nearest its own bucket's
// centre and the cells of its other lines, the first of equals.
function placeBucket(
  members: number[],
  g: number,
  cx: number,
  cy: number,
  offsets: [number, number][],
  loose: boolean,
  inside: Int32Array,
  nb: Neighbours,
  groupAt: Int32Array,
  cellX: Float64Array,
  cellY: Float64Array,
  free: Uint8Array,
  order: string[],
  positions: Map<string, Point>,
): void {
  const { nbFrom, nbList } = nb;
  const ranked = members.slice().sort((a, b) => {
    const ia = inside[a];
    const ib = inside[b];
    return ib - ia || nbFrom[b + 1] - nbFrom[b] - ib - (nbFrom[a + 1] - nbFrom[a] - ia) || a - b;
  });
  free.fill(1, 0, offsets.length);
  for (let r = 0; r < ranked.length; r++) {
    const m = ranked[r];
    let pick = -1;
    let low = Infinity;
    for (let i = 0; i < offsets.length; i++) {
      if (free[i] === 0) continue;
      const px = cx + offsets[i][0];
      const py = cy + offsets[i][1];
      let c = Math.hypot((px - cx) / 165, (py - cy) / 90) * inside[m] * (loose ? 1 : 0.08);
      for (let j = nbFrom[m]; j < nbFrom[m + 1]; j++) {
        const og = groupAt[nbList[j]];
        if (og === g) continue;
        c += Math.hypot((px - cellX[og]) / 165, (py - cellY[og]) / 90);
      }
      if (c < low) {
        pick = i;
        low = c;
      }
    }
    free[pick] = 0;
    positions.set(order[m], { x: cx + offsets[pick][0], y: cy + offsets[pick][1] });
  }
}

export function bucketLayout(order: string[], near: Map<string, Set<string>>, compact: 0 | 1 | 2): { positions: Map<string, Point>; width: number } {
  const n = order.length;
  const nb = numbered(order, near);
  const { nbFrom, nbList } = nb;
  const lists = bucketsOf(order, nb);
  const count = lists.length;
  const groupAt = new Int32Array(n);
  for (let g = 0; g < count; g++) for (let i = 0; i < lists[g].length; i++) groupAt[lists[g][i]] = g;
  // The lines between two buckets, the pairs in the order their first line comes.
  const between = new Int32Array(count * count);
  const firsts: number[] = [];
  for (let a = 0; a < n; a++)
    for (let i = nbFrom[a]; i < nbFrom[a + 1]; i++) {
      const ga = groupAt[a];
      const gb = groupAt[nbList[i]];
      if (ga >= gb) continue;
      if (between[ga * count + gb]++ === 0) firsts.push(ga * count + gb);
    }
  const edges: [number, number, number][] = [];
  for (let i = 0; i < firsts.length; i++) edges.push([Math.floor(firsts[i] / count), firsts[i] % count, between[firsts[i]]]);
  const k = [1.24, 0.89, 0.59][compact];
  const cols = Math.max(1, Math.round(Math.sqrt(count * k)));
  const rows = Math.ceil(count / cols);
  const cellOf = searchCells(count, edges, cols, rows);
  const cw = compact === 2 ? 498 : 598;
  const ch = compact === 2 ? 350 : 315;
  // Each bucket's cell centre.
  const cellX = new Float64Array(count);
  const cellY = new Float64Array(count);
  for (let g = 0; g < count; g++) {
    cellX[g] = ((cellOf[g] % cols) + 0.5) * cw;
    cellY[g] = (Math.floor(cellOf[g] / cols) + 0.5) * ch;
  }
  // Each person's lines inside its own bucket, counted once.
  const inside = new Int32Array(n);
  for (let a = 0; a < n; a++) for (let i = nbFrom[a]; i < nbFrom[a + 1]; i++) if (groupAt[nbList[i]] === groupAt[a]) inside[a]++;
  const positions = new Map<string, Point>();
  const free = new Uint8Array(8);
  for (let g = 0; g < count; g++) {
    const members = lists[g];
    let insideSum = 0;
    for (let i = 0; i < members.length; i++) insideSum += inside[members[i]];
    const loose = insideSum <= 2 * members.length;
    const offsets = offsetsFor(members.length, loose, compact);
    placeBucket(members, g, cellX[g], cellY[g], offsets, loose, inside, nb, groupAt, cellX, cellY, free, order, positions);
  }
  const groups = lists.map((g) => g.map((i) => order[i]));
  const group = new Map<string, number>();
  for (let i = 0; i < n; i++) group.set(order[i], groupAt[i]);
  const bucketed = { groups, group, near, order };
  const hero = placeHero(bucketed, positions, cols, rows, cw, ch);
  swapInBuckets(bucketed, positions, hero);
  if (compact === 2 && count >= 10) for (const p of positions.values()) p.x *= 1.19;
  let width = WORLD_WIDTH;
  for (const p of positions.values()) width = Math.max(width, p.x + CARD_W);
  nudge({ order, near, positions, groupOf: (key) => group.get(key)!, moves: true, hero, width });
  return { positions, width };
}
