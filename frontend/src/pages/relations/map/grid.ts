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
  private readonly cells: number[][];
  private readonly filed: number[][];
  // Each question marks the items it has seen with its own round number.
  private readonly seen: Int32Array;
  private round = 0;
  readonly found: Int32Array;
  private readonly touched: Int32Array;

  /** A grid of `size` cells over x0…x1 × y0…y1 for items 0…items − 1. */
  constructor(
    items: number,
    private readonly x0: number,
    private readonly y0: number,
    x1: number,
    y1: number,
    private readonly size: number,
  ) {
    this.cols = Math.max(1, Math.ceil((x1 - x0) / size));
    this.rows = Math.max(1, Math.ceil((y1 - y0) / size));
    this.cells = Array.from({ length: this.cols * this.rows }, () => []);
    this.filed = Array.from({ length: items }, () => []);
    this.seen = new Int32Array(items);
    this.found = new Int32Array(items);
    this.touched = new Int32Array(this.cols * this.rows);
  }

  private col(x: number): number {
    return Math.min(this.cols - 1, Math.max(0, Math.floor((x - this.x0) / this.size)));
  }

  private row(y: number): number {
    return Math.min(this.rows - 1, Math.max(0, Math.floor((y - this.y0) / this.size)));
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
      const lo = Math.max(top, r === 0 ? -Infinity : this.y0 + r * this.size - PAD);
      const hi = Math.min(bottom, r === this.rows - 1 ? Infinity : this.y0 + (r + 1) * this.size + PAD);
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

  private unfile(item: number) {
    for (const cell of this.filed[item]) {
      const list = this.cells[cell];
      const at = list.indexOf(item);
      list[at] = list[list.length - 1];
      list.pop();
    }
    this.filed[item].length = 0;
  }

  private file(item: number, cells: number) {
    for (let i = 0; i < cells; i++) {
      this.cells[this.touched[i]].push(item);
      this.filed[item].push(this.touched[i]);
    }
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

  // Puts the items filed in the touched cells and the `extra` ones into
  // `found`, each once, and returns how many.
  private gather(cells: number, extra: ArrayLike<number>): number {
    const round = ++this.round;
    const { seen, found } = this;
    let n = 0;
    for (let i = 0; i < extra.length; i++) {
      const item = extra[i];
      if (seen[item] === round) continue;
      seen[item] = round;
      found[n++] = item;
    }
    for (let i = 0; i < cells; i++) {
      const list = this.cells[this.touched[i]];
      for (let j = 0; j < list.length; j++) {
        const item = list[j];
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
  nearBox(cx: number, cy: number, hw: number, hh: number, extra: ArrayLike<number>): number {
    return this.gather(this.boxCells(cx, cy, hw, hh), extra);
  }

  /** As `nearBox`, along the segment p–q. */
  nearSegment(px: number, py: number, qx: number, qy: number, extra: ArrayLike<number>): number {
    this.cellsOf = this.segmentCells(px, py, qx, qy);
    return this.gather(this.cellsOf, extra);
  }

  // The cells of the last segment asked, for a grid laid out alike.
  private cellsOf = 0;

  /** As `nearSegment`, along the segment last asked of `twin`, a grid of the same cells. */
  nearSegmentOf(twin: CellGrid, extra: ArrayLike<number>): number {
    this.touched.set(twin.touched.subarray(0, twin.cellsOf));
    return this.gather(twin.cellsOf, extra);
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
  /** These people may stand elsewhere than the scan knows until the next call. */
  loose(people: number[]): void;
  /** The loose people stay where they now stand. */
  settle(): void;
}

// Every line and card, each time: the plain scan the grid must agree with.
export function everyScan(people: number, lines: number): Scan {
  return {
    lines: Int32Array.from({ length: lines }, (_, i) => i),
    cards: Int32Array.from({ length: people }, (_, i) => i),
    linesNearCard: () => lines,
    cardsOnLine: () => people,
    linesOnLine: () => lines,
    loose: () => {},
    settle: () => {},
  };
}

// Cells a little larger than a card's reach, so a card's box touches a few.
const CELL = 96;

// Lines and cards filed in a grid, so that a cost reads only what lies near
// the person and along its lines. A loose person's card and lines are read
// always, wherever they stand: filing them again for every trial place would
// cost more than the reading saves.
export function gridScan(xs: Float64Array, ys: Float64Array, la: number[], lb: number[], linesOf: number[][]): Scan {
  // Reaching a nudged card's box beyond everyone's first place: whatever
  // strays farther falls into the edge cells, read more often, never missed.
  const [x0, x1] = [Math.min(...xs) - 140, Math.max(...xs) + 140];
  const [y0, y1] = [Math.min(...ys) - 85, Math.max(...ys) + 85];
  const cards = new CellGrid(xs.length, x0, y0, x1, y1, CELL);
  const lines = new CellGrid(la.length, x0, y0, x1, y1, CELL);
  // Wide and tall enough for every box the costs test a line against.
  const fileCard = (k: number) => cards.putBox(k, xs[k], ys[k], 52, 23);
  const fileLine = (l: number) => lines.putSegment(l, xs[la[l]], ys[la[l]], xs[lb[l]], ys[lb[l]]);
  for (let k = 0; k < xs.length; k++) fileCard(k);
  for (let l = 0; l < la.length; l++) fileLine(l);
  let people: number[] = [];
  let theirLines: number[] = [];
  // The costs ask for the cards and then the lines along one segment: its cells are found once.
  const last = [NaN, NaN, NaN, NaN];
  return {
    lines: lines.found,
    cards: cards.found,
    linesNearCard: (x, y) => lines.nearBox(x, y, 51, 23, theirLines),
    cardsOnLine: (px, py, qx, qy) => {
      last[0] = px;
      last[1] = py;
      last[2] = qx;
      last[3] = qy;
      return cards.nearSegment(px, py, qx, qy, people);
    },
    linesOnLine: (px, py, qx, qy) =>
      px === last[0] && py === last[1] && qx === last[2] && qy === last[3]
        ? lines.nearSegmentOf(cards, theirLines)
        : lines.nearSegment(px, py, qx, qy, theirLines),
    loose: (loose) => {
      people = loose;
      theirLines = loose.flatMap((k) => linesOf[k]);
    },
    settle: () => {
      // Filing writes the cards' cells over those of the last segment.
      last[0] = NaN;
      people.forEach(fileCard);
      theirLines.forEach(fileLine);
      [people, theirLines] = [[], []];
    },
  };
}
