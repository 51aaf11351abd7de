// A person's single steps aside: who may stand in the way of a step, and
// the cost at a step read from what lies near any of its steps.
import { cardHit, la, lb, map, n, nbs, xs, ys } from "./nudgeCost";
import { crosses } from "./segments";

// Those who could stand in the way of any step: a step is at most 76 × 51.
let close = new Int32Array(0);
let closeCount = 0;
export function clear(x: number, y: number) {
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
export function stepCost(k: number, base: number, low: number) {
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

/** Fresh step tables for a nudge whose people are loaded. */
export function startSteps(): void {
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
}

/** The steps of person k, standing at hx, hy, are to be tried next. */
export function stepsFor(k: number, hx: number, hy: number): void {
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
}
