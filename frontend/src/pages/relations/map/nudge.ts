// The last small touches of a layout: in the automatic layout a person may
// step a little aside to clear lines and cards, and in every layout two
// close neighbours of one group may trade places when that untangles them.
import type { Point } from "./geometry";
import { cost, floor, loadNudge, map, n, nbs, NOBODY, settle, settledCost, swap, sx, sy, wasX, wasY, xs, ys } from "./nudgeCost";
import { clear, startSteps, stepCost, stepsFor } from "./nudgeSteps";

export { nudgeApplies } from "./nudgeCost";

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
  const index = loadNudge(order, near, positions, scan);
  if (index === null) return 0;

  if (moves) {
    const lowest = Math.max(...sy);
    const byLines = [...order.keys()].sort((a, b) => nbs[b].length - nbs[a].length);
    startSteps();
    const one = [0];
    for (const k of byLines) {
      const hx = xs[k];
      const hy = ys[k];
      let best = -1;
      let low = settledCost(k) - 0.04;
      stepsFor(k, hx, hy);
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
