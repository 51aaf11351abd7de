// The tables of one cell search: the cells' distances, each connection's
// ends and weight, which side of every cell pair's line each cell lies, and
// the whole cost of an assignment; with the starting assignments the passes
// of the search then improve.

function* permutations(items: number[]): Generator<number[]> {
  if (items.length <= 1) {
    yield items;
    return;
  }
  for (let i = 0; i < items.length; i++) for (const rest of permutations([...items.slice(0, i), ...items.slice(i + 1)])) yield [items[i], ...rest];
}

export class CellTables {
  readonly cells: number;
  readonly E: number;
  readonly apart: Float64Array;
  readonly ends: Int32Array;
  readonly weights: Float64Array;
  readonly squares: Float64Array;
  readonly linesOf: number[][];
  readonly side: Int8Array;
  // Every connection's two cells and its row of the side table, for a count of all crossings.
  readonly endA: Int32Array;
  readonly endB: Int32Array;
  readonly rowOfLine: Int32Array;
  cellOf: Int32Array;

  constructor(
    readonly count: number,
    edges: [number, number, number][],
    readonly cols: number,
    readonly rows: number,
    readonly plain: boolean,
  ) {
    const cells = (this.cells = cols * rows);
    // The search below sums the edges some ten thousand times: the distance
    // term of every pair of cells is reckoned once, from one table by the
    // cells' offset.
    const byOffset = new Float64Array((2 * cols - 1) * (2 * rows - 1));
    for (let dy = 1 - rows; dy < rows; dy++)
      for (let dx = 1 - cols; dx < cols; dx++) byOffset[(dy + rows - 1) * (2 * cols - 1) + dx + cols - 1] = Math.pow(Math.hypot(dx, dy), 1.25);
    const apart = (this.apart = new Float64Array(cells * cells));
    for (let a = 0; a < cells; a++)
      for (let b = 0; b < cells; b++) {
        const dx = (a % cols) - (b % cols);
        const dy = Math.floor(a / cols) - Math.floor(b / cols);
        apart[a * cells + b] = byOffset[(dy + rows - 1) * (2 * cols - 1) + dx + cols - 1];
      }
    const E = (this.E = edges.length);
    const ends = (this.ends = new Int32Array(2 * E));
    const weights = (this.weights = new Float64Array(E));
    const squares = (this.squares = new Float64Array(E));
    const linesOf: number[][] = (this.linesOf = []);
    for (let g = 0; g < count; g++) linesOf.push([]);
    for (let e = 0; e < E; e++) {
      const edge = edges[e];
      ends[2 * e] = edge[0];
      ends[2 * e + 1] = edge[1];
      weights[e] = edge[2];
      squares[e] = edge[2] * edge[2];
      linesOf[edge[0]].push(e);
      linesOf[edge[1]].push(e);
    }
    // Which side of the line through cells u and v each cell w lies, at
    // side[(u × cells + v) × cells + w]: two segments cross when each has the
    // other's ends strictly on opposite sides (whole numbers, so exact). A
    // shared end lies on the line and never counts.
    const side = (this.side = new Int8Array(cells * cells * cells));
    for (let u = 0; u < cells; u++) {
      const ux = u % cols;
      const uy = Math.floor(u / cols);
      for (let v = u + 1; v < cells; v++) {
        const ex = (v % cols) - ux;
        const ey = Math.floor(v / cols) - uy;
        // From v the line runs the other way: every side flips.
        const row = (u * cells + v) * cells;
        const back = (v * cells + u) * cells;
        for (let wy = 0, w = 0; wy < rows; wy++)
          for (let wx = 0; wx < cols; wx++, w++) {
            const s = ex * (wy - uy) - ey * (wx - ux);
            const sign = s > 0 ? 1 : s < 0 ? -1 : 0;
            side[row + w] = sign;
            side[back + w] = -sign;
          }
      }
    }
    this.endA = new Int32Array(E);
    this.endB = new Int32Array(E);
    this.rowOfLine = new Int32Array(E);
    this.cellOf = new Int32Array(count);
    for (let i = 0; i < count; i++) this.cellOf[i] = i;
  }

  // Two connections that cross between their cells' centres cost 2 × the
  // smaller weight squared. Connections of one bucket share its cell and
  // never cross. Crossings cost whole numbers: any order of adding them up
  // gives the same sum, so the search below may count only what a move changes.
  crossWeight(e: number, f: number): number {
    return 2 * Math.min(this.squares[e], this.squares[f]);
  }

  /** Whether lines e and f cross under `cellOf`. */
  meet(cellOf: Int32Array, e: number, f: number): boolean {
    const ends = this.ends;
    const side = this.side;
    const cells = this.cells;
    const a = cellOf[ends[2 * e]];
    const b = cellOf[ends[2 * e + 1]];
    const c = cellOf[ends[2 * f]];
    const d = cellOf[ends[2 * f + 1]];
    const ab = (a * cells + b) * cells;
    if (side[ab + c] * side[ab + d] >= 0) return false;
    const cd = (c * cells + d) * cells;
    return side[cd + a] * side[cd + b] < 0;
  }

  distances(cellOf: Int32Array): number {
    const ends = this.ends;
    const squares = this.squares;
    const apart = this.apart;
    const cells = this.cells;
    let sum = 0;
    for (let e = 0; e < this.E; e++) sum += squares[e] * apart[cellOf[ends[2 * e]] * cells + cellOf[ends[2 * e + 1]]];
    return sum;
  }

  /**
   * The crossings' sum under `cellOf`; once `from` and the sum pass `low`,
   * or reach it when `tied` is false, it stops there and answers that much.
   */
  crossingsAt(cellOf: Int32Array, from: number, low: number, tied: boolean): number {
    const E = this.E;
    const ends = this.ends;
    const side = this.side;
    const cells = this.cells;
    const endA = this.endA;
    const endB = this.endB;
    const rowOfLine = this.rowOfLine;
    for (let e = 0; e < E; e++) {
      const a = cellOf[ends[2 * e]];
      const b = cellOf[ends[2 * e + 1]];
      endA[e] = a;
      endB[e] = b;
      rowOfLine[e] = (a * cells + b) * cells;
    }
    let sum = 0;
    for (let e = 0; e < E; e++) {
      const a = endA[e];
      const b = endB[e];
      const row = rowOfLine[e];
      for (let f = e + 1; f < E; f++) {
        if (side[row + endA[f]] * side[row + endB[f]] >= 0) continue;
        const other = rowOfLine[f];
        if (side[other + a] * side[other + b] >= 0) continue;
        sum += this.crossWeight(e, f);
        const at = from + sum;
        if (at > low || (at === low && !tied)) return sum;
      }
    }
    return sum;
  }

  /** The whole cost; once the crossings reach `low` it stops there and answers that much. */
  cost(cellOf: Int32Array, low: number): number {
    const far = this.distances(cellOf);
    return far + this.crossingsAt(cellOf, far, low, false);
  }

  /** Every assignment on a small grid. */
  tryAll(): void {
    let low = Infinity;
    for (const p of permutations([...Array(this.cells).keys()])) {
      const trial = Int32Array.from(p.slice(0, this.count));
      const c = this.cost(trial, this.plain ? Infinity : low);
      if (c < low) {
        low = c;
        this.cellOf = trial;
      }
    }
  }

  /** The best rotation of a chain of heavy neighbours along a snake through the grid. */
  start(): void {
    const count = this.count;
    const cells = this.cells;
    const cols = this.cols;
    const rows = this.rows;
    const ends = this.ends;
    const snake = new Int32Array(cells);
    for (let r = 0, k = 0; r < rows; r++) for (let c = 0; c < cols; c++) snake[k++] = r * cols + (r % 2 === 0 ? c : cols - 1 - c);
    const chain = new Int32Array(count);
    const seen = new Uint8Array(count);
    seen[0] = 1;
    const weightAt = new Float64Array(count * count);
    for (let e = 0; e < this.E; e++) {
      const a = ends[2 * e];
      const b = ends[2 * e + 1];
      weightAt[a * count + b] = weightAt[b * count + a] = this.weights[e];
    }
    for (let n = 1; n < count; n++) {
      const last = chain[n - 1];
      let next = -1;
      for (let g = 0; g < count; g++) if (!seen[g] && (next < 0 || weightAt[last * count + g] > weightAt[last * count + next])) next = g;
      chain[n] = next;
      seen[next] = 1;
    }
    // Every rotation's distances first; their crossings then nearest first,
    // so the bar is low early and most counts stop soon. The first rotation
    // in order still wins a tie: a later one stops on reaching the bar, an
    // earlier one only on passing it.
    const at = new Int32Array(count);
    const far = new Float64Array(cells);
    const order: number[] = [];
    for (let rot = 0; rot < cells; rot++) {
      for (let i = 0; i < count; i++) at[chain[i]] = snake[(i + rot) % cells];
      far[rot] = this.distances(at);
      order.push(rot);
    }
    if (!this.plain) order.sort((x, y) => far[x] - far[y] || x - y);
    let low = Infinity;
    let won = -1;
    for (let k = 0; k < cells; k++) {
      const rot = order[k];
      for (let i = 0; i < count; i++) at[chain[i]] = snake[(i + rot) % cells];
      const c = far[rot] + this.crossingsAt(at, far[rot], this.plain ? Infinity : low, rot < won);
      if (c < low || (c === low && rot < won)) {
        low = c;
        won = rot;
        this.cellOf = at.slice();
      }
    }
  }
}
