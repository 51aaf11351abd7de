import type { Point } from "./geometry";
import { crosses } from "./segments";

interface Bounds {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}
const boundsOf = (points: Point[]): Bounds => {
  let [x0, y0, x1, y1] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const p of points) {
    x0 = Math.min(x0, p.x);
    y0 = Math.min(y0, p.y);
    x1 = Math.max(x1, p.x);
    y1 = Math.max(y1, p.y);
  }
  return { x0, y0, x1, y1 };
};

/** A drawn line as points with its bounds, so far-off lines are skipped cheaply. */
export interface Drawn {
  points: Point[];
  bounds: Bounds;
}
export const drawnOf = (points: Point[]): Drawn => ({ points, bounds: boundsOf(points) });

const CELL = 256;
const END_CELL = 16;
const cellKey = (cx: number, cy: number) => cx * 65536 + cy;

/**
 * The lines drawn so far and their ends, filed in a grid: a line under every
 * cell its box covers, an end under its cell. A count of crossings reads only
 * the lines filed under its own box's cells; the count is a whole number, so
 * the order lines are read in does not matter.
 */
export class DrawnIndex {
  private xs: number[] = [];
  private ys: number[] = [];
  private start: number[] = [0];
  private box: number[] = [];
  private cells = new Map<number, number[]>();
  private ends = new Map<number, number[]>();
  private seen = new Int32Array(64);
  private stamp = 0;

  add(points: Point[]): void {
    const id = this.start.length - 1;
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (const p of points) {
      this.xs.push(p.x);
      this.ys.push(p.y);
      x0 = Math.min(x0, p.x);
      y0 = Math.min(y0, p.y);
      x1 = Math.max(x1, p.x);
      y1 = Math.max(y1, p.y);
    }
    this.start.push(this.xs.length);
    this.box.push(x0, y0, x1, y1);
    if (id >= this.seen.length) {
      const seen = new Int32Array(this.seen.length * 2);
      seen.set(this.seen);
      this.seen = seen;
    }
    if (points.length === 0) return;
    const cx1 = Math.floor(x1 / CELL);
    const cy1 = Math.floor(y1 / CELL);
    for (let cx = Math.floor(x0 / CELL); cx <= cx1; cx++)
      for (let cy = Math.floor(y0 / CELL); cy <= cy1; cy++) {
        const key = cellKey(cx, cy);
        const list = this.cells.get(key);
        if (list) list.push(id);
        else this.cells.set(key, [id]);
      }
  }

  addEnd(p: Point): void {
    const key = cellKey(Math.floor(p.x / END_CELL), Math.floor(p.y / END_CELL));
    const list = this.ends.get(key);
    if (list) list.push(p.x, p.y);
    else this.ends.set(key, [p.x, p.y]);
  }

  /** Whether a line's end lies within 1 of the point; the cells read reach 2 past it. */
  nearEnd(x: number, y: number): boolean {
    const cx1 = Math.floor((x + 2) / END_CELL);
    const cy1 = Math.floor((y + 2) / END_CELL);
    for (let cx = Math.floor((x - 2) / END_CELL); cx <= cx1; cx++)
      for (let cy = Math.floor((y - 2) / END_CELL); cy <= cy1; cy++) {
        const list = this.ends.get(cellKey(cx, cy));
        if (list) for (let i = 0; i < list.length; i += 2) if (Math.hypot(list[i] - x, list[i + 1] - y) <= 1) return true;
      }
    return false;
  }

  /** How often the path of `count` points in px, py crosses the lines drawn so far, ends touching not counted. */
  crossings(px: Float64Array, py: Float64Array, count: number): number {
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (let i = 0; i < count; i++) {
      x0 = Math.min(x0, px[i]);
      y0 = Math.min(y0, py[i]);
      x1 = Math.max(x1, px[i]);
      y1 = Math.max(y1, py[i]);
    }
    const lines = this.start.length - 1;
    const cx0 = Math.floor(x0 / CELL);
    const cx1 = Math.floor(x1 / CELL);
    const cy0 = Math.floor(y0 / CELL);
    const cy1 = Math.floor(y1 / CELL);
    let n = 0;
    // A box over more cells than there are lines reads every line instead.
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > lines) {
      for (let id = 0; id < lines; id++) n += this.lineCrossings(id, px, py, count, x0, y0, x1, y1);
      return n;
    }
    const stamp = ++this.stamp;
    for (let cx = cx0; cx <= cx1; cx++)
      for (let cy = cy0; cy <= cy1; cy++) {
        const list = this.cells.get(cellKey(cx, cy));
        if (!list) continue;
        for (let k = 0; k < list.length; k++) {
          const id = list[k];
          if (this.seen[id] === stamp) continue;
          this.seen[id] = stamp;
          n += this.lineCrossings(id, px, py, count, x0, y0, x1, y1);
        }
      }
    return n;
  }

  private lineCrossings(id: number, px: Float64Array, py: Float64Array, count: number, x0: number, y0: number, x1: number, y1: number): number {
    const b = this.box;
    if (b[4 * id + 2] < x0 || b[4 * id] > x1 || b[4 * id + 3] < y0 || b[4 * id + 1] > y1) return 0;
    const { xs, ys } = this;
    const j0 = this.start[id];
    const j1 = this.start[id + 1];
    let n = 0;
    for (let i = 1; i < count; i++) for (let j = j0 + 1; j < j1; j++) if (crosses(px[i - 1], py[i - 1], px[i], py[i], xs[j - 1], ys[j - 1], xs[j], ys[j])) n++;
    return n;
  }
}
