// The last small touches of a layout: in the automatic layout a person may
// step a little aside to clear lines and cards, and in every layout two
// close neighbours of one group may trade places when that untangles them.
import type { Point } from "./geometry";
import { everyScan, gridScan, type Scan } from "./grid";
import { crosses, hitsBox } from "./segments";

const STEPS: [number, number][] = [
  [46, 0],
  [-46, 0],
  [0, 34],
  [0, -34],
  [37, 27],
  [37, -27],
  [-37, 27],
  [-37, -27],
  [76, 0],
  [-76, 0],
  [0, 51],
  [0, -51],
];
// Plain numbers: a cold page runs these loops before they are compiled.
const MOVE_X = Float64Array.from([1, 0.55].flatMap((f) => STEPS.map(([x]) => x * f)));
const MOVE_Y = Float64Array.from([1, 0.55].flatMap((f) => STEPS.map(([, y]) => y * f)));

export interface NudgeInput {
  /** Everyone placed, in person order. */
  order: string[];
  near: ReadonlyMap<string, ReadonlySet<string>>;
  /** Changed in place. */
  positions: Map<string, Point>;
  /** The bucket, ring or region of each person: exchanges stay inside one. */
  groupOf: (key: string) => number;
  /** Single moves: the automatic layout only. */
  moves: boolean;
  /** Stays where it is. */
  hero?: string | null;
  width: number;
}

/** Whether a map gets the nudge at all: mid-sized maps only. */
export function nudgeApplies(people: number, lines: number): boolean {
  return people >= 9 && people <= 160 && lines >= 6 && lines <= 500;
}

// In twentieths: a line passing right over a card costs 3, one grazing it 1.15.
function cardHit(px: number, py: number, qx: number, qy: number, cx: number, cy: number): number {
  if (cx + 51 < Math.min(px, qx) || cx - 51 > Math.max(px, qx) || cy + 23 < Math.min(py, qy) || cy - 23 > Math.max(py, qy)) return 0;
  return hitsBox(px, py, qx, qy, cx, cy, 27, 12) ? 60 : hitsBox(px, py, qx, qy, cx, cy, 51, 23) ? 23 : 0;
}

// One nudge runs at a time, and its state lives here rather than in
// closures made anew for each layout: every layout then calls the same
// functions, whose compiled code and call sites stay good from one to the next.
let n = 0;
let la: number[] = [];
let lb: number[] = [];
let linesOf: number[][] = [];
let nbs: number[][] = [];
let sx = new Float64Array(0);
let sy = new Float64Array(0);
let xs = new Float64Array(0);
let ys = new Float64Array(0);
let map: Scan;
const NOBODY: number[] = [];

// Hits and crossings add up in whole numbers, weighed at the end, so the
// sum does not hang on the order the scan finds them in. Every term is
// never negative, so the sum so far, with `plus` added and `minus` taken
// away as the caller will, tells when a trial can no longer come under
// `low`: the cost then stops there and answers that much.
function floor(k: number) {
  const px = xs[k];
  const py = ys[k];
  let length = 0;
  for (const o of nbs[k]) length += Math.hypot((xs[o] - px) * 0.64, ys[o] - py);
  return 0.007 * Math.hypot((px - sx[k]) / 165, (py - sy[k]) / 90) + 0.0019 * length;
}
// The counts behind the last cost that ran to its end.
let lastHit = 0;
let lastCrossed = 0;
function cost(k: number, base = floor(k), low = Infinity, plus = 0, minus = 0) {
  const px = xs[k];
  const py = ys[k];
  const lines = map.lines;
  const cards = map.cards;
  let hit = 0;
  let crossed = 0;
  // The boxes first, as `cardHit` and `cross` test them, so that most
  // items end here without a call.
  for (let i = 0, found = map.linesNearCard(px, py); i < found; i++) {
    const m = la[lines[i]];
    const e = lb[lines[i]];
    if (m === k || e === k) continue;
    const mx = xs[m];
    const my = ys[m];
    const ex = xs[e];
    const ey = ys[e];
    if (px + 51 < (mx < ex ? mx : ex) || px - 51 > (mx > ex ? mx : ex) || py + 23 < (my < ey ? my : ey) || py - 23 > (my > ey ? my : ey)) continue;
    hit += cardHit(mx, my, ex, ey, px, py);
  }
  const mine = nbs[k];
  for (let j = 0; j < mine.length; j++) {
    if (base + hit / 20 + crossed + plus - minus >= low) break;
    const o = mine[j];
    const qx = xs[o];
    const qy = ys[o];
    const left = px < qx ? px : qx;
    const right = px > qx ? px : qx;
    const top = py < qy ? py : qy;
    const bottom = py > qy ? py : qy;
    for (let i = 0, found = map.cardsOnLine(px, py, qx, qy); i < found; i++) {
      const c = cards[i];
      if (c === k || c === o) continue;
      const cx = xs[c];
      const cy = ys[c];
      if (cx + 51 < left || cx - 51 > right || cy + 23 < top || cy - 23 > bottom) continue;
      hit += cardHit(px, py, qx, qy, cx, cy);
    }
    // The crossings cost the most to find: the cards passed may already settle it.
    if (base + hit / 20 + crossed + plus - minus >= low) break;
    for (let i = 0, found = map.linesOnLine(px, py, qx, qy); i < found; i++) {
      const m = la[lines[i]];
      const e = lb[lines[i]];
      if (m === k || m === o || e === k || e === o) continue;
      const mx = xs[m];
      const my = ys[m];
      const ex = xs[e];
      const ey = ys[e];
      if (right < (mx < ex ? mx : ex) || (mx > ex ? mx : ex) < left || bottom < (my < ey ? my : ey) || (my > ey ? my : ey) < top) continue;
      if (crosses(px, py, qx, qy, mx, my, ex, ey)) crossed++;
    }
  }
  lastHit = hit;
  lastCrossed = crossed;
  return base + hit / 20 + crossed;
}
// A settled person's cost holds until someone settles whose card or lines,
// where they stood or where they now stand, reach the box of that
// person's card and lines. Unless the person or one of its mates moved
// since, only what the settled cards and lines add has changed: each
// settling is kept, and their counts, taken away where they stood and
// added where they stand, bring the kept counts to what a full cost would
// find. The counts are whole numbers and the rest is kept, so the sum is
// the full cost's to the last bit.
let kept = new Float64Array(0);
// 0: to be found in full, 1: as kept, 2: kept but for the settlings from `behind`.
let known = new Uint8Array(0);
let behind = new Int32Array(0);
let baseOf = new Float64Array(0);
let hitOf = new Float64Array(0);
let crossedOf = new Float64Array(0);
// Settling s: from log[at[s]], `cardsIn[s]` cards as was x, was y, x, y,
// then `linesIn[s]` lines as their ends and those four of each end.
let at = new Int32Array(0);
let cardsIn = new Int32Array(0);
let linesIn = new Int32Array(0);
// Kept from one nudge to the next, widened when full: only what is written is read.
let log = new Float64Array(1024);
let logged = 0;
let settlings = 0;
// Past this many settlings behind, a full cost is the cheaper.
const FAR = 3;
function settledCost(k: number) {
  if (known[k] === 2) {
    catchUp(k);
    known[k] = 1;
  }
  if (known[k] === 0) {
    const base = floor(k);
    kept[k] = cost(k, base);
    baseOf[k] = base;
    hitOf[k] = lastHit;
    crossedOf[k] = lastCrossed;
    known[k] = 1;
  }
  return kept[k];
}
let wasX = new Float64Array(0);
let wasY = new Float64Array(0);
let moving = new Uint8Array(0);
let lineStamp = new Int32Array(0);
// What the settlings since `behind[k]` add to k's counts, as k and its mates stand.
let dHit = 0;
let dCrossed = 0;
function addLine(k: number, m: number, e: number, mx: number, my: number, ex: number, ey: number, sign: number) {
  if (m === k || e === k) return;
  const px = xs[k];
  const py = ys[k];
  if (!(px + 51 < (mx < ex ? mx : ex) || px - 51 > (mx > ex ? mx : ex) || py + 23 < (my < ey ? my : ey) || py - 23 > (my > ey ? my : ey)))
    dHit += sign * cardHit(mx, my, ex, ey, px, py);
  const mine = nbs[k];
  for (let j = 0; j < mine.length; j++) {
    const o = mine[j];
    if (m === o || e === o) continue;
    const qx = xs[o];
    const qy = ys[o];
    const left = px < qx ? px : qx;
    const right = px > qx ? px : qx;
    const top = py < qy ? py : qy;
    const bottom = py > qy ? py : qy;
    if (right < (mx < ex ? mx : ex) || (mx > ex ? mx : ex) < left || bottom < (my < ey ? my : ey) || (my > ey ? my : ey) < top) continue;
    if (crosses(px, py, qx, qy, mx, my, ex, ey)) dCrossed += sign;
  }
}
function addCard(k: number, cx: number, cy: number, sign: number) {
  const px = xs[k];
  const py = ys[k];
  const mine = nbs[k];
  for (let j = 0; j < mine.length; j++) {
    const o = mine[j];
    const qx = xs[o];
    const qy = ys[o];
    if (cx + 51 < (px < qx ? px : qx) || cx - 51 > (px > qx ? px : qx) || cy + 23 < (py < qy ? py : qy) || cy - 23 > (py > qy ? py : qy)) continue;
    dHit += sign * cardHit(px, py, qx, qy, cx, cy);
  }
}
function catchUp(k: number) {
  dHit = 0;
  dCrossed = 0;
  for (let s = behind[k]; s < settlings; s++) {
    let i = at[s];
    for (let c = 0; c < cardsIn[s]; c++, i += 4) {
      addCard(k, log[i], log[i + 1], -1);
      addCard(k, log[i + 2], log[i + 3], 1);
    }
    for (let l = 0; l < linesIn[s]; l++, i += 10) {
      addLine(k, log[i], log[i + 1], log[i + 2], log[i + 3], log[i + 4], log[i + 5], -1);
      addLine(k, log[i], log[i + 1], log[i + 6], log[i + 7], log[i + 8], log[i + 9], 1);
    }
  }
  if (dHit === 0 && dCrossed === 0) return;
  hitOf[k] += dHit;
  crossedOf[k] += dCrossed;
  kept[k] = baseOf[k] + hitOf[k] / 20 + crossedOf[k];
}
function write(x: number) {
  if (logged === log.length) {
    const wider = new Float64Array(2 * log.length);
    wider.set(log);
    log = wider;
  }
  log[logged++] = x;
}
// Whether the box x0…x1 × y0…y1 meets the segment's box, with a point's slack.
const meets = (x0: number, y0: number, x1: number, y1: number, px: number, py: number, qx: number, qy: number) =>
  Math.max(px, qx) >= x0 - 1 && Math.min(px, qx) <= x1 + 1 && Math.max(py, qy) >= y0 - 1 && Math.min(py, qy) <= y1 + 1;
/** `moved` now stand where they were tried, coming from where `wasX`/`wasY` hold. */
function settle(moved: number[]) {
  map.settle();
  for (const m of moved) moving[m] = 1;
  const s = settlings++;
  at[s] = logged;
  cardsIn[s] = moved.length;
  for (const m of moved) {
    write(wasX[m]);
    write(wasY[m]);
    write(xs[m]);
    write(ys[m]);
  }
  // Each line once, though both its ends moved.
  let lines = 0;
  for (const m of moved)
    for (const l of linesOf[m]) {
      if (lineStamp[l] === settlings) continue;
      lineStamp[l] = settlings;
      const a = la[l];
      const b = lb[l];
      write(a);
      write(b);
      write(moving[a] ? wasX[a] : xs[a]);
      write(moving[a] ? wasY[a] : ys[a]);
      write(moving[b] ? wasX[b] : xs[b]);
      write(moving[b] ? wasY[b] : ys[b]);
      write(xs[a]);
      write(ys[a]);
      write(xs[b]);
      write(ys[b]);
      lines++;
    }
  linesIn[s] = lines;
  for (let k = 0; k < n; k++) {
    if (!known[k]) continue;
    let reached = moving[k] === 1;
    let mates = reached;
    // Plain steps: this runs for everyone at every settling.
    let x0 = xs[k];
    let y0 = ys[k];
    let x1 = x0;
    let y1 = y0;
    for (const o of nbs[k]) {
      if (moving[o]) mates = true;
      x0 = Math.min(x0, xs[o]);
      y0 = Math.min(y0, ys[o]);
      x1 = Math.max(x1, xs[o]);
      y1 = Math.max(y1, ys[o]);
    }
    if (mates || (known[k] === 2 && settlings - behind[k] > FAR)) {
      known[k] = 0;
      continue;
    }
    if (known[k] === 2) continue;
    x0 -= 51;
    y0 -= 23;
    x1 += 51;
    y1 += 23;
    for (let i = 0; i < moved.length && !reached; i++) {
      const m = moved[i];
      reached = meets(x0, y0, x1, y1, wasX[m], wasY[m], wasX[m], wasY[m]) || meets(x0, y0, x1, y1, xs[m], ys[m], xs[m], ys[m]);
      for (let j = 0; j < nbs[m].length && !reached; j++) {
        const o = nbs[m][j];
        const ox = moving[o] ? wasX[o] : xs[o];
        const oy = moving[o] ? wasY[o] : ys[o];
        reached = meets(x0, y0, x1, y1, wasX[m], wasY[m], ox, oy) || meets(x0, y0, x1, y1, xs[m], ys[m], xs[o], ys[o]);
      }
    }
    if (!reached) continue;
    known[k] = 2;
    behind[k] = s;
  }
  for (const m of moved) moving[m] = 0;
}

// Those who could stand in the way of any step: a step is at most 76 × 51.
let close = new Int32Array(0);
let closeCount = 0;
function clear(x: number, y: number) {
  for (let i = 0; i < closeCount; i++) {
    const o = close[i];
    if (Math.abs(xs[o] - x) < 145 && Math.abs(ys[o] - y) < 71) return false;
  }
  return true;
}
// While one person tries its steps nobody else stands elsewhere, so what
// may lie near any of its steps is read once, the first time a step
// needs it, and kept with its ends in place: a step then tests those
// alone. Every box test is the one the cost makes, so the sums agree.
// Kept from one nudge to the next, as `log` is.
let kept4 = new Float64Array(4096);
let used = 0;
function room(more: number) {
  if (used + more <= kept4.length) return;
  const wider = new Float64Array(Math.max(2 * kept4.length, used + more));
  wider.set(kept4.subarray(0, used));
  kept4 = wider;
}
let nearFrom = new Int32Array(0);
let cardsFrom = new Int32Array(0);
let linesFrom = new Int32Array(0);
let linesTo = new Int32Array(0);
let readFor = new Int32Array(0);
let person = 0;
let ax0 = 0;
let ay0 = 0;
let ax1 = 0;
let ay1 = 0;
function nearLines(k: number) {
  const lines = map.lines;
  const found = map.linesNearArea(ax0, ay0, ax1, ay1);
  room(4 * found);
  nearFrom[0] = used;
  for (let i = 0; i < found; i++) {
    const m = la[lines[i]];
    const e = lb[lines[i]];
    if (m === k || e === k) continue;
    kept4[used++] = xs[m];
    kept4[used++] = ys[m];
    kept4[used++] = xs[e];
    kept4[used++] = ys[e];
  }
  return used;
}
// Slot j: the cards, then the lines, that may meet k's line to its j-th neighbour.
function along(k: number, j: number) {
  const o = nbs[k][j];
  const qx = xs[o];
  const qy = ys[o];
  // No step's line reaches beyond these, a unit's slack for rounding.
  const left = Math.min(ax0, qx) - 1;
  const right = Math.max(ax1, qx) + 1;
  const top = Math.min(ay0, qy) - 1;
  const bottom = Math.max(ay1, qy) + 1;
  const cards = map.cards;
  let found = map.cardsOnSweep(ax0, ay0, ax1, ay1, qx, qy);
  room(2 * found);
  cardsFrom[j] = used;
  for (let i = 0; i < found; i++) {
    const c = cards[i];
    if (c === k || c === o) continue;
    const cx = xs[c];
    const cy = ys[c];
    if (cx + 51 < left || cx - 51 > right || cy + 23 < top || cy - 23 > bottom) continue;
    kept4[used++] = cx;
    kept4[used++] = cy;
  }
  const lines = map.lines;
  found = map.linesOnSweep(ax0, ay0, ax1, ay1, qx, qy);
  room(4 * found);
  linesFrom[j] = used;
  for (let i = 0; i < found; i++) {
    const m = la[lines[i]];
    const e = lb[lines[i]];
    if (m === k || m === o || e === k || e === o) continue;
    const mx = xs[m];
    const my = ys[m];
    const ex = xs[e];
    const ey = ys[e];
    if (right < Math.min(mx, ex) || Math.max(mx, ex) < left || bottom < Math.min(my, ey) || Math.max(my, ey) < top) continue;
    kept4[used++] = mx;
    kept4[used++] = my;
    kept4[used++] = ex;
    kept4[used++] = ey;
  }
  linesTo[j] = used;
  readFor[j] = person;
}
// `cost` for k at a step, from what was read for its steps.
function stepCost(k: number, base: number, low: number) {
  const px = xs[k];
  const py = ys[k];
  let hit = 0;
  let crossed = 0;
  if (readFor[n] !== person) {
    linesTo[n] = nearLines(k);
    readFor[n] = person;
  }
  for (let i = nearFrom[0], end = linesTo[n]; i < end; i += 4) {
    const mx = kept4[i];
    const my = kept4[i + 1];
    const ex = kept4[i + 2];
    const ey = kept4[i + 3];
    if (px + 51 < (mx < ex ? mx : ex) || px - 51 > (mx > ex ? mx : ex) || py + 23 < (my < ey ? my : ey) || py - 23 > (my > ey ? my : ey)) continue;
    hit += cardHit(mx, my, ex, ey, px, py);
  }
  const mine = nbs[k];
  for (let j = 0; j < mine.length; j++) {
    if (base + hit / 20 + crossed + 0 - 0 >= low) break;
    if (readFor[j] !== person) along(k, j);
    const o = mine[j];
    const qx = xs[o];
    const qy = ys[o];
    const left = px < qx ? px : qx;
    const right = px > qx ? px : qx;
    const top = py < qy ? py : qy;
    const bottom = py > qy ? py : qy;
    for (let i = cardsFrom[j], end = linesFrom[j]; i < end; i += 2) {
      const cx = kept4[i];
      const cy = kept4[i + 1];
      if (cx + 51 < left || cx - 51 > right || cy + 23 < top || cy - 23 > bottom) continue;
      hit += cardHit(px, py, qx, qy, cx, cy);
    }
    if (base + hit / 20 + crossed + 0 - 0 >= low) break;
    for (let i = linesFrom[j], end = linesTo[j]; i < end; i += 4) {
      const mx = kept4[i];
      const my = kept4[i + 1];
      const ex = kept4[i + 2];
      const ey = kept4[i + 3];
      if (right < (mx < ex ? mx : ex) || (mx > ex ? mx : ex) < left || bottom < (my < ey ? my : ey) || (my > ey ? my : ey) < top) continue;
      if (crosses(px, py, qx, qy, mx, my, ex, ey)) crossed++;
    }
  }
  return base + hit / 20 + crossed;
}

function swap(a: number, b: number) {
  const x = xs[a];
  const y = ys[a];
  xs[a] = xs[b];
  ys[a] = ys[b];
  xs[b] = x;
  ys[b] = y;
}

/**
 * Moves and exchanges; returns how many people ended up elsewhere. `scan`
 * "every" reads every line for each cost instead of the grid's near ones.
 */
export function nudge(input: NudgeInput, scan: "grid" | "every" = "grid"): number {
  // Each layout hands in its own kind of input and group lookup: they are
  // read here, so that the long work below meets the same kinds every time.
  const groups: number[] = [];
  for (const k of input.order) groups.push(input.groupOf(k));
  return nudgeWith(input.order, input.near, input.positions, groups, input.moves, input.hero ?? null, input.width, scan);
}

function nudgeWith(
  order: string[],
  near: ReadonlyMap<string, ReadonlySet<string>>,
  positions: Map<string, Point>,
  groups: number[],
  moves: boolean,
  heroKey: string | null,
  width: number,
  scan: "grid" | "every",
): number {
  n = order.length;
  const index = new Map(order.map((k, i) => [k, i]));
  la = [];
  lb = [];
  // Pushed, not mapped: `map` makes lists of another kind once compiled,
  // and the costs would meet two kinds.
  linesOf = [];
  for (let i = 0; i < n; i++) linesOf.push([]);
  for (const k of order)
    for (const o of near.get(k)!)
      if (k < o && index.has(o)) {
        const [a, b] = [index.get(k)!, index.get(o)!];
        linesOf[a].push(la.length);
        linesOf[b].push(la.length);
        la.push(a);
        lb.push(b);
      }
  if (!nudgeApplies(n, la.length)) return 0;
  // Flat arrays: the cost below runs some thousand times.
  sx = Float64Array.from(order, (k) => positions.get(k)!.x);
  sy = Float64Array.from(order, (k) => positions.get(k)!.y);
  xs = Float64Array.from(sx);
  ys = Float64Array.from(sy);
  // Built alike for every map, so that the compiled costs meet one kind of array.
  nbs = [];
  for (const k of order) {
    const mine: number[] = [];
    for (const o of near.get(k)!) {
      const i = index.get(o);
      if (i !== undefined) mine.push(i);
    }
    nbs.push(mine);
  }
  map = scan === "grid" ? gridScan(xs, ys, la, lb, linesOf) : everyScan(n, la.length);

  kept = new Float64Array(n);
  known = new Uint8Array(n);
  behind = new Int32Array(n);
  baseOf = new Float64Array(n);
  hitOf = new Float64Array(n);
  crossedOf = new Float64Array(n);
  at = new Int32Array(2 * n + 2);
  cardsIn = new Int32Array(2 * n + 2);
  linesIn = new Int32Array(2 * n + 2);
  logged = 0;
  settlings = 0;
  wasX = new Float64Array(n);
  wasY = new Float64Array(n);
  moving = new Uint8Array(n);
  lineStamp = new Int32Array(la.length);

  if (moves) {
    const lowest = Math.max(...sy);
    const byLines = [...order.keys()].sort((a, b) => nbs[b].length - nbs[a].length);
    close = new Int32Array(n);
    closeCount = 0;
    used = 0;
    nearFrom = new Int32Array(1);
    cardsFrom = new Int32Array(n + 1);
    linesFrom = new Int32Array(n + 1);
    linesTo = new Int32Array(n + 1);
    readFor = new Int32Array(n + 1);
    person = 0;
    ax0 = 0;
    ay0 = 0;
    ax1 = 0;
    ay1 = 0;
    const one = [0];
    for (const k of byLines) {
      const hx = xs[k];
      const hy = ys[k];
      let best = -1;
      let low = settledCost(k) - 0.04;
      closeCount = 0;
      for (let o = 0; o < n; o++) if (o !== k && Math.abs(xs[o] - hx) < 250 && Math.abs(ys[o] - hy) < 150) close[closeCount++] = o;
      // Its own card and lines count for nothing in its own cost, wherever
      // they are filed: it need not be loose until it settles.
      person++;
      used = 0;
      ax0 = hx - 77;
      ay0 = hy - 52;
      ax1 = hx + 77;
      ay1 = hy + 52;
      for (let t = 0; t < MOVE_X.length; t++) {
        const x = hx + MOVE_X[t];
        const y = hy + MOVE_Y[t];
        if (x < 72 || x > width - 72 || y < 39 || y > lowest + 20) continue;
        if (Math.abs(x - sx[k]) > 81 || Math.abs(y - sy[k]) > 55 || !clear(x, y)) continue;
        xs[k] = x;
        ys[k] = y;
        const base = floor(k);
        if (base >= low) continue;
        const c = scan === "grid" ? stepCost(k, base, low) : cost(k, base, low);
        if (c < low) {
          best = t;
          low = c;
        }
      }
      xs[k] = best < 0 ? hx : hx + MOVE_X[best];
      ys[k] = best < 0 ? hy : hy + MOVE_Y[best];
      wasX[k] = hx;
      wasY[k] = hy;
      if (best >= 0) {
        one[0] = k;
        map.loose(one);
        settle(one);
      }
    }
  }

  const hero = heroKey === null ? -1 : (index.get(heroKey) ?? -1);
  const away = new Float64Array(n);
  // A trade turned down from one side, with nobody settled since, is turned
  // down from the other: the same two costs, summed the other way round. The
  // every-line scan tries it again.
  const turnedDown = scan === "grid" ? new Int32Array(n * n) : null;
  let settles = 0;
  // Each group's people in person order, the hero left out; a group that is
  // not a number is nobody's mate, as it equals no group.
  const members = new Map<number, number[]>();
  for (let b = 0; b < n; b++) {
    if (b === hero || groups[b] !== groups[b]) continue;
    const list = members.get(groups[b]);
    if (list === undefined) members.set(groups[b], [b]);
    else list.push(b);
  }
  // The six nearest mates, nearest first, ties in person order.
  const nearest = new Int32Array(6);
  const pair = [0, 0];
  for (let a = 0; a < n; a++) {
    if (a === hero) continue;
    const mates = members.get(groups[a]);
    if (mates === undefined) continue;
    let count = 0;
    for (let i = 0; i < mates.length; i++) {
      const b = mates[i];
      if (b === a) continue;
      const far = Math.hypot((xs[b] - xs[a]) / 165, (ys[b] - ys[a]) / 90);
      away[b] = far;
      // Mates come in person order, so a tie stays behind.
      let at = count;
      while (at > 0 && far < away[nearest[at - 1]]) at--;
      if (at === 6) continue;
      for (let j = count < 6 ? count : 5; j > at; j--) nearest[j] = nearest[j - 1];
      nearest[at] = b;
      if (count < 6) count++;
    }
    let best = -1;
    let low = -0.05;
    const mine = count > 0 ? settledCost(a) : 0;
    for (let i = 0; i < count; i++) {
      const b = nearest[i];
      if (turnedDown !== null) {
        if (turnedDown[b * n + a] === settles + 1) continue;
        turnedDown[a * n + b] = settles + 1;
      }
      const before = mine + settledCost(b);
      swap(a, b);
      pair[0] = a;
      pair[1] = b;
      map.loose(pair);
      const fa = floor(a);
      const fb = floor(b);
      const ca = fa + fb - before >= low ? Infinity : cost(a, fa, low, fb, before);
      const gain = ca + fb - before >= low ? 0 : ca + cost(b, fb, low, ca, before) - before;
      swap(a, b);
      map.loose(NOBODY);
      if (gain < low) {
        best = b;
        low = gain;
      }
    }
    if (best < 0) continue;
    settles++;
    wasX[a] = xs[a];
    wasY[a] = ys[a];
    wasX[best] = xs[best];
    wasY[best] = ys[best];
    swap(a, best);
    pair[0] = a;
    pair[1] = best;
    map.loose(pair);
    settle(pair);
  }
  let moved = 0;
  order.forEach((k, i) => {
    if (xs[i] === sx[i] && ys[i] === sy[i]) return;
    positions.set(k, { x: xs[i], y: ys[i] });
    moved++;
  });
  return moved;
}
