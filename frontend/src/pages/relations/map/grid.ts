// A uniform grid over the map that files numbered items (lines, cards) under
// the cells their segment or box touches, so that a question about one place
// reads only the items near it. Items move: filing one again drops its old
// cells. Places beyond the grid fall into its edge cells, so nothing is ever
// missed, only read a little more often.

// Filing and asking both widen by this much, so that rounding in the
// crossing points of a segment with the cell edges can never lose a cell.
const PAD = 1;

export class CellGrid {
  private readonly cols: number;
  private readonly rows: number;
  // Flat lists: cell c holds items[c * cap …] up to its count, and item i
  // was filed under filed[i * filedCap …] up to its count. Both widen when full.
  private cap = 8;
  private items: Int32Array;
  private readonly counts: Int32Array;
  private filedCap = 8;
  private filed: Int32Array;
  private readonly filedCounts: Int32Array;
  // Each question marks the items it has seen with its own round number.
  private readonly seen: Int32Array;
  private round = 0;
  readonly found: Int32Array;
  private readonly touched: Int32Array;
  // The grid's corner, held apart from the other fields: as a field it
  // would change kind the first time a map's corner is not a whole number,
  // and throw away the compiled code of every grid before it.
  private readonly corner: Float64Array;

  /** A grid of `size` cells over x0…x1 × y0…y1 for items 0…items − 1. */
  constructor(
    items: number,
    x0: number,
    y0: number,
    x1: number,
    y1: number,
    private readonly size: number,
  ) {
    this.corner = Float64Array.of(x0, y0);
    this.cols = Math.max(1, Math.ceil((x1 - x0) / size));
    this.rows = Math.max(1, Math.ceil((y1 - y0) / size));
    const cells = this.cols * this.rows;
    this.items = new Int32Array(cells * this.cap);
    this.counts = new Int32Array(cells);
    this.filed = new Int32Array(items * this.filedCap);
    this.filedCounts = new Int32Array(items);
    this.seen = new Int32Array(items);
    this.found = new Int32Array(items);
    this.touched = new Int32Array(cells);
  }

  private col(x: number): number {
    return Math.min(this.cols - 1, Math.max(0, Math.floor((x - this.corner[0]) / this.size)));
  }

  private row(y: number): number {
    return Math.min(this.rows - 1, Math.max(0, Math.floor((y - this.corner[1]) / this.size)));
  }

  // The cells of a box or segment go into `touched`; both return how many.
  private boxCells(cx: number, cy: number, hw: number, hh: number): number {
    const c0 = this.col(cx - hw - PAD);
    const c1 = this.col(cx + hw + PAD);
    const r1 = this.row(cy + hh + PAD);
    let n = 0;
    for (let r = this.row(cy - hh - PAD); r <= r1; r++) for (let c = c0; c <= c1; c++) this.touched[n++] = r * this.cols + c;
    return n;
  }

  // Row by row, the columns the segment's part inside the row's band spans.
  private segmentCells(px: number, py: number, qx: number, qy: number): number {
    const top = Math.min(py, qy);
    const bottom = Math.max(py, qy);
    const left = Math.min(px, qx);
    const right = Math.max(px, qx);
    const last = this.row(bottom + PAD);
    const dy = qy - py;
    let n = 0;
    for (let r = this.row(top - PAD); r <= last; r++) {
      // The edge rows reach out to take in what lies beyond the grid.
      const lo = Math.max(top, r === 0 ? -Infinity : this.corner[1] + r * this.size - PAD);
      const hi = Math.min(bottom, r === this.rows - 1 ? Infinity : this.corner[1] + (r + 1) * this.size + PAD);
      let xa = left;
      let xb = right;
      if (dy !== 0) {
        const at = px + ((lo - py) / dy) * (qx - px);
        const to = px + ((hi - py) / dy) * (qx - px);
        xa = Math.max(left, Math.min(at, to));
        xb = Math.min(right, Math.max(at, to));
      }
      const c1 = this.col(xb + PAD);
      for (let c = this.col(xa - PAD); c <= c1; c++) this.touched[n++] = r * this.cols + c;
    }
    return n;
  }

  // Row by row, the columns any segment from a point of the box x0…x1 ×
  // y0…y1 to o can span: within a row's band these segments fill the part
  // of the box and o's hull there, bounded by the box and the segments from
  // its corners to o. A unit's slack keeps rounding from losing a column.
  private sweepCells(x0: number, y0: number, x1: number, y1: number, ox: number, oy: number): number {
    const last = this.row((y1 > oy ? y1 : oy) + PAD);
    let n = 0;
    for (let r = this.row((y0 < oy ? y0 : oy) - PAD); r <= last; r++) {
      const lo = r === 0 ? -Infinity : this.corner[1] + r * this.size - PAD;
      const hi = r === this.rows - 1 ? Infinity : this.corner[1] + (r + 1) * this.size + PAD;
      let xa = Infinity;
      let xb = -Infinity;
      if (y0 <= hi && y1 >= lo) {
        xa = x0;
        xb = x1;
      }
      for (let corner = 0; corner < 4; corner++) {
        const cx = corner & 1 ? x1 : x0;
        const cy = corner & 2 ? y1 : y0;
        const top = Math.max(lo, cy < oy ? cy : oy);
        const bottom = Math.min(hi, cy > oy ? cy : oy);
        if (top > bottom) continue;
        const dy = oy - cy;
        const at = dy === 0 ? cx : cx + ((top - cy) / dy) * (ox - cx);
        const to = dy === 0 ? ox : cx + ((bottom - cy) / dy) * (ox - cx);
        xa = Math.min(xa, at, to);
        xb = Math.max(xb, at, to);
      }
      if (xa > xb) continue;
      const c1 = this.col(xb + PAD + 1);
      for (let c = this.col(xa - PAD - 1); c <= c1; c++) this.touched[n++] = r * this.cols + c;
    }
    return n;
  }

  private unfile(item: number) {
    const { items, counts, filed, cap } = this;
    for (let i = item * this.filedCap, end = i + this.filedCounts[item]; i < end; i++) {
      const cell = filed[i];
      const from = cell * cap;
      const last = from + --counts[cell];
      let at = from;
      while (items[at] !== item) at++;
      items[at] = items[last];
    }
    this.filedCounts[item] = 0;
  }

  private file(item: number, cells: number) {
    if (cells > this.filedCap) {
      const wider = Math.max(cells, 2 * this.filedCap);
      const filed = new Int32Array(this.filedCounts.length * wider);
      for (let i = 0; i < this.filedCounts.length; i++) filed.set(this.filed.subarray(i * this.filedCap, i * this.filedCap + this.filedCounts[i]), i * wider);
      this.filed = filed;
      this.filedCap = wider;
    }
    const { counts, filed, touched } = this;
    const at = item * this.filedCap;
    for (let i = 0; i < cells; i++) {
      const cell = touched[i];
      if (counts[cell] === this.cap) this.widen();
      this.items[cell * this.cap + counts[cell]++] = item;
      filed[at + i] = cell;
    }
    this.filedCounts[item] = cells;
  }

  private widen() {
    const wider = 2 * this.cap;
    const items = new Int32Array(this.counts.length * wider);
    for (let c = 0; c < this.counts.length; c++) items.set(this.items.subarray(c * this.cap, c * this.cap + this.counts[c]), c * wider);
    this.items = items;
    this.cap = wider;
  }

  /** Files `item` under the box of half sizes hw × hh around c. */
  putBox(item: number, cx: number, cy: number, hw: number, hh: number) {
    this.unfile(item);
    this.file(item, this.boxCells(cx, cy, hw, hh));
  }

  /** Files `item` under the segment p–q. */
  putSegment(item: number, px: number, py: number, qx: number, qy: number) {
    this.unfile(item);
    this.file(item, this.segmentCells(px, py, qx, qy));
  }

  // Puts the items filed in the touched cells and the first `extras` of
  // `extra` into `found`, each once, and returns how many.
  private gather(cells: number, extra: ArrayLike<number>, extras: number): number {
    const round = ++this.round;
    const { seen, found, items, counts, touched, cap } = this;
    let n = 0;
    for (let i = 0; i < extras; i++) {
      const item = extra[i];
      if (seen[item] === round) continue;
      seen[item] = round;
      found[n++] = item;
    }
    for (let i = 0; i < cells; i++) {
      const cell = touched[i];
      for (let j = cell * cap, end = j + counts[cell]; j < end; j++) {
        const item = items[j];
        if (seen[item] === round) continue;
        seen[item] = round;
        found[n++] = item;
      }
    }
    return n;
  }

  /**
   * Puts into `found` the items filed in any cell the box around c touches,
   * and the `extra` ones (items that stand elsewhere than they are filed);
   * returns how many, in no order. `found` holds them until the next question.
   */
  nearBox(cx: number, cy: number, hw: number, hh: number, extra: ArrayLike<number>, extras = extra.length): number {
    return this.gather(this.boxCells(cx, cy, hw, hh), extra, extras);
  }

  /** As `nearBox`, along the segment p–q. */
  nearSegment(px: number, py: number, qx: number, qy: number, extra: ArrayLike<number>, extras = extra.length): number {
    this.cellsOf = this.segmentCells(px, py, qx, qy);
    return this.gather(this.cellsOf, extra, extras);
  }

  /**
   * As `nearSegment`, for every segment from a point of the box x0…x1 ×
   * y0…y1 to o at once.
   */
  nearSweep(x0: number, y0: number, x1: number, y1: number, ox: number, oy: number, extra: ArrayLike<number>, extras = extra.length): number {
    this.cellsOf = this.sweepCells(x0, y0, x1, y1, ox, oy);
    return this.gather(this.cellsOf, extra, extras);
  }

  /** As `nearBox`, for every box of half sizes hw × hh around a point of x0…x1 × y0…y1. */
  nearArea(x0: number, y0: number, x1: number, y1: number, hw: number, hh: number, extra: ArrayLike<number>, extras = extra.length): number {
    return this.gather(this.boxCells((x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 + hw + 1, (y1 - y0) / 2 + hh + 1), extra, extras);
  }

  // The cells of the last segment asked, for a grid laid out alike.
  private cellsOf = 0;

  /** As `nearSegment`, along the segment last asked of `twin`, a grid of the same cells. */
  nearSegmentOf(twin: CellGrid, extra: ArrayLike<number>, extras = extra.length): number {
    for (let i = 0; i < twin.cellsOf; i++) this.touched[i] = twin.touched[i];
    return this.gather(twin.cellsOf, extra, extras);
  }
}

// What a cost reads of the map: the lines that may pass over a card, and
// the cards and lines that may meet a line. Each answer is a count of the
// items it put into `lines` or `cards`, in no particular order.
export interface Scan {
  readonly lines: ArrayLike<number>;
  readonly cards: ArrayLike<number>;
  linesNearCard(x: number, y: number): number;
  cardsOnLine(px: number, py: number, qx: number, qy: number): number;
  linesOnLine(px: number, py: number, qx: number, qy: number): number;
  /** As `linesNearCard`, for a card anywhere in x0…x1 × y0…y1. */
  linesNearArea(x0: number, y0: number, x1: number, y1: number): number;
  /** As `cardsOnLine` and `linesOnLine`, for lines from anywhere in x0…x1 × y0…y1 to q. */
  cardsOnSweep(x0: number, y0: number, x1: number, y1: number, qx: number, qy: number): number;
  linesOnSweep(x0: number, y0: number, x1: number, y1: number, qx: number, qy: number): number;
  /** These people may stand elsewhere than the scan knows until the next call. */
  loose(people: number[]): void;
  /** The loose people stay where they now stand. */
  settle(): void;
}

// Every line and card, each time: the plain scan the grid must agree with.
class EveryScan implements Scan {
  readonly lines: Int32Array;
  readonly cards: Int32Array;
  constructor(
    private readonly people: number,
    private readonly count: number,
  ) {
    this.lines = Int32Array.from({ length: count }, (_, i) => i);
    this.cards = Int32Array.from({ length: people }, (_, i) => i);
  }
  linesNearCard() {
    return this.count;
  }
  cardsOnLine() {
    return this.people;
  }
  linesOnLine() {
    return this.count;
  }
  linesNearArea() {
    return this.count;
  }
  cardsOnSweep() {
    return this.people;
  }
  linesOnSweep() {
    return this.count;
  }
  loose() {}
  settle() {}
}

export function everyScan(people: number, lines: number): Scan {
  return new EveryScan(people, lines);
}

// Cells a little larger than a card's reach, so a card's box touches a few.
const CELL = 96;

// Lines and cards filed in a grid, so that a cost reads only what lies near
// the person and along its lines. A loose person's card and lines are read
// always, wherever they stand: filing them again for every trial place would
// cost more than the reading saves. A class, not closures, so that every
// layout's costs call the same methods and keep their compiled calls.
class GridScan implements Scan {
  private readonly cardGrid: CellGrid;
  private readonly lineGrid: CellGrid;
  readonly lines: Int32Array;
  readonly cards: Int32Array;
  // The loose people and their lines, the first `loosePeople` and `looseLines` of each.
  private readonly people: Int32Array;
  private readonly theirLines: Int32Array;
  private loosePeople = 0;
  private looseLines = 0;
  // The costs ask for the cards and then the lines along one segment: its cells are found once.
  private lastPx = NaN;
  private lastPy = NaN;
  private lastQx = NaN;
  private lastQy = NaN;

  constructor(
    private readonly xs: Float64Array,
    private readonly ys: Float64Array,
    private readonly la: number[],
    private readonly lb: number[],
    private readonly linesOf: number[][],
  ) {
    // Reaching a nudged card's box beyond everyone's first place: whatever
    // strays farther falls into the edge cells, read more often, never missed.
    const [x0, x1] = [Math.min(...xs) - 140, Math.max(...xs) + 140];
    const [y0, y1] = [Math.min(...ys) - 85, Math.max(...ys) + 85];
    this.cardGrid = new CellGrid(xs.length, x0, y0, x1, y1, CELL);
    this.lineGrid = new CellGrid(la.length, x0, y0, x1, y1, CELL);
    this.lines = this.lineGrid.found;
    this.cards = this.cardGrid.found;
    this.people = new Int32Array(xs.length);
    this.theirLines = new Int32Array(2 * la.length);
    for (let k = 0; k < xs.length; k++) this.fileCard(k);
    for (let l = 0; l < la.length; l++) this.fileLine(l);
  }

  // Wide and tall enough for every box the costs test a line against.
  private fileCard(k: number) {
    this.cardGrid.putBox(k, this.xs[k], this.ys[k], 52, 23);
  }

  private fileLine(l: number) {
    const { xs, ys, la, lb } = this;
    this.lineGrid.putSegment(l, xs[la[l]], ys[la[l]], xs[lb[l]], ys[lb[l]]);
  }

  linesNearCard(x: number, y: number) {
    return this.lineGrid.nearBox(x, y, 51, 23, this.theirLines, this.looseLines);
  }

  cardsOnLine(px: number, py: number, qx: number, qy: number) {
    this.lastPx = px;
    this.lastPy = py;
    this.lastQx = qx;
    this.lastQy = qy;
    return this.cardGrid.nearSegment(px, py, qx, qy, this.people, this.loosePeople);
  }

  linesOnLine(px: number, py: number, qx: number, qy: number) {
    return px === this.lastPx && py === this.lastPy && qx === this.lastQx && qy === this.lastQy
      ? this.lineGrid.nearSegmentOf(this.cardGrid, this.theirLines, this.looseLines)
      : this.lineGrid.nearSegment(px, py, qx, qy, this.theirLines, this.looseLines);
  }

  linesNearArea(x0: number, y0: number, x1: number, y1: number) {
    return this.lineGrid.nearArea(x0, y0, x1, y1, 51, 23, this.theirLines, this.looseLines);
  }

  cardsOnSweep(x0: number, y0: number, x1: number, y1: number, qx: number, qy: number) {
    this.lastPx = NaN;
    return this.cardGrid.nearSweep(x0, y0, x1, y1, qx, qy, this.people, this.loosePeople);
  }

  linesOnSweep(x0: number, y0: number, x1: number, y1: number, qx: number, qy: number) {
    return this.lineGrid.nearSweep(x0, y0, x1, y1, qx, qy, this.theirLines, this.looseLines);
  }

  loose(loose: number[]) {
    const { people, theirLines, linesOf } = this;
    let loosePeople = 0;
    let looseLines = 0;
    for (let i = 0; i < loose.length; i++) {
      const k = loose[i];
      people[loosePeople++] = k;
      const mine = linesOf[k];
      for (let j = 0; j < mine.length; j++) theirLines[looseLines++] = mine[j];
    }
    this.loosePeople = loosePeople;
    this.looseLines = looseLines;
  }

  settle() {
    // Filing writes the cards' cells over those of the last segment.
    this.lastPx = NaN;
    for (let i = 0; i < this.loosePeople; i++) this.fileCard(this.people[i]);
    for (let i = 0; i < this.looseLines; i++) this.fileLine(this.theirLines[i]);
    this.loosePeople = 0;
    this.looseLines = 0;
  }
}

export function gridScan(xs: Float64Array, ys: Float64Array, la: number[], lb: number[], linesOf: number[][]): Scan {
  return new GridScan(xs, ys, la, lb, linesOf);
}
