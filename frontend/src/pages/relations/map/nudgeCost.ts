// The nudge's state and its costs: the people and lines of the map in
// hand, a person's cost where it stands, and the costs kept for settled
// people, brought up to date as others settle.
import type { Point } from "./geometry";
import { everyScan, gridScan, type Scan } from "./grid";
import { crosses, hitsBox } from "./segments";

/** Whether a map gets the nudge at all: mid-sized maps only. */
export function nudgeApplies(people: number, lines: number): boolean {
  return people >= 9 && people <= 160 && lines >= 6 && lines <= 500;
}

// In twentieths: a line passing right over a card costs 3, one grazing it 1.15.
export function cardHit(px: number, py: number, qx: number, qy: number, cx: number, cy: number): number {
  if (cx + 51 < Math.min(px, qx) || cx - 51 > Math.max(px, qx) || cy + 23 < Math.min(py, qy) || cy - 23 > Math.max(py, qy)) return 0;
  return hitsBox(px, py, qx, qy, cx, cy, 27, 12) ? 60 : hitsBox(px, py, qx, qy, cx, cy, 51, 23) ? 23 : 0;
}

// One nudge runs at a time, and its state lives here rather than in
// closures made anew for each layout: every layout then calls the same
// functions, whose compiled code and call sites stay good from one to the next.
export let n = 0;
export let la: number[] = [];
export let lb: number[] = [];
let linesOf: number[][] = [];
export let nbs: number[][] = [];
export let sx = new Float64Array(0);
export let sy = new Float64Array(0);
export let xs = new Float64Array(0);
export let ys = new Float64Array(0);
export let map: Scan;
export const NOBODY: number[] = [];

// Hits and crossings add up in whole numbers, weighed at the end, so the
// sum does not hang on the order the scan finds them in. Every term is
// never negative, so the sum so far, with `plus` added and `minus` taken
// away as the caller will, tells when a trial can no longer come under
// `low`: the cost then stops there and answers that much.
export function floor(k: number) {
  const px = xs[k];
  const py = ys[k];
  let length = 0;
  for (const o of nbs[k]) length += Math.hypot((xs[o] - px) * 0.64, ys[o] - py);
  return 0.007 * Math.hypot((px - sx[k]) / 165, (py - sy[k]) / 90) + 0.0019 * length;
}
// The counts behind the last cost that ran to its end.
let lastHit = 0;
let lastCrossed = 0;
export function cost(k: number, base = floor(k), low = Infinity, plus = 0, minus = 0) {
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
export function settledCost(k: number) {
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
export let wasX = new Float64Array(0);
export let wasY = new Float64Array(0);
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
export function settle(moved: number[]) {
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

export function swap(a: number, b: number) {
  const x = xs[a];
  const y = ys[a];
  xs[a] = xs[b];
  ys[a] = ys[b];
  xs[b] = x;
  ys[b] = y;
}

/** Reads a map into the state above; null when the map gets no nudge. */
export function loadNudge(
  order: string[],
  near: ReadonlyMap<string, ReadonlySet<string>>,
  positions: Map<string, Point>,
  scan: "grid" | "every",
): Map<string, number> | null {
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
  if (!nudgeApplies(n, la.length)) return null;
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
  return index;
}
