import { CARD_H, CARD_W, type Point } from "./geometry";
import { hitsBox } from "./segments";

/**
 * The cards in a line's way, their centres in the order given and, for the
 * tests along legs, also in ascending x: a leg then reads only the cards
 * within its x range. Buffers grow and are kept between lines.
 */
export class Obstacles {
  n = 0;
  xs = new Float64Array(64);
  ys = new Float64Array(64);
  sx = new Float64Array(64);
  sy = new Float64Array(64);
  private order = new Int32Array(64);
  private sorted = false;

  load(cards: Point[]): this {
    const n = cards.length;
    if (n > this.xs.length) {
      const size = Math.max(n, this.xs.length * 2);
      [this.xs, this.ys, this.sx, this.sy, this.order] = [
        new Float64Array(size),
        new Float64Array(size),
        new Float64Array(size),
        new Float64Array(size),
        new Int32Array(size),
      ];
    }
    for (let i = 0; i < n; i++) {
      this.xs[i] = cards[i].x;
      this.ys[i] = cards[i].y;
    }
    this.n = n;
    this.sorted = false;
    return this;
  }

  // Sorted on first use: most lines are straight and never test a leg.
  private sort(): void {
    const { n, xs, order } = this;
    for (let i = 0; i < n; i++) {
      const x = xs[i];
      let j = i;
      for (; j > 0 && xs[order[j - 1]] > x; j--) order[j] = order[j - 1];
      order[j] = i;
    }
    for (let i = 0; i < n; i++) {
      this.sx[i] = xs[order[i]];
      this.sy[i] = this.ys[order[i]];
    }
    this.sorted = true;
  }

  /** The first card in x order whose x is at least `x`. */
  private from(x: number): number {
    if (!this.sorted) this.sort();
    let lo = 0;
    let hi = this.n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.sx[mid] < x) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  /** Whether the segment meets no card: the same box test and cut as `segmentClear`, over the cards in its x range. */
  clear(px: number, py: number, qx: number, qy: number): boolean {
    const x0 = px < qx ? px - CARD_W / 2 - 1 : qx - CARD_W / 2 - 1;
    const x1 = px < qx ? qx + CARD_W / 2 + 1 : px + CARD_W / 2 + 1;
    const y0 = py < qy ? py - CARD_H / 2 - 1 : qy - CARD_H / 2 - 1;
    const y1 = py < qy ? qy + CARD_H / 2 + 1 : py + CARD_H / 2 + 1;
    if (!this.sorted) this.sort();
    const { n, sx, sy } = this;
    let lo = 0;
    let hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (sx[mid] < x0) lo = mid + 1;
      else hi = mid;
    }
    for (let i = lo; i < n && sx[i] <= x1; i++) {
      const cy = sy[i];
      if (cy >= y0 && cy <= y1 && hitsBox(px, py, qx, qy, sx[i], cy, CARD_W / 2, CARD_H / 2)) return false;
    }
    return true;
  }

  /** Whether the point lies inside a card's box. The x range read is a card wide each side, well past any rounding. */
  inside(x: number, y: number): boolean {
    const { n, sx, sy } = this;
    for (let i = this.from(x - CARD_W); i < n && sx[i] <= x + CARD_W; i++)
      if (Math.abs(sx[i] - x) < CARD_W / 2 && Math.abs(sy[i] - y) < CARD_H / 2) return true;
    return false;
  }
}
