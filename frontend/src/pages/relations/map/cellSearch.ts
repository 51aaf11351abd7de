// Which cell of the bucket grid each bucket takes: buckets joined by many
// lines in near cells, their connections crossing little.

import { CellTables } from "./cellTables";

/**
 * The cell of each of `count` buckets on a grid of `cols` × `rows`, for
 * connections [bucket, bucket, lines between them]. The cost of an
 * assignment sums w² × (cell distance)^1.25 over the connections and
 * 2 × min(w1, w2)² over every two connections crossing between their cells'
 * centres. `search` "plain" sums every trial in full instead of what it changes.
 */
export function searchCells(count: number, edges: [number, number, number][], cols: number, rows: number, search: "kept" | "plain" = "kept"): Int32Array {
  return new CellSearch(count, edges, cols, rows, search === "plain").search();
}

// One search's tables as fields and its steps as methods, no closures: the
// code stays the same from one layout to the next, so what the engine
// compiled for the last one still serves, and each pass's long loops run in
// a method of their own rather than on-stack in one long call.
class CellSearch extends CellTables {
  // Each line's two cells as the map stands and its row of the side table.
  lineA = new Int32Array(0);
  lineB = new Int32Array(0);
  lineRow = new Int32Array(0);
  // The connections that cross each cell pair's segment as the map
  // stands, kept up as the passes move buckets: a list of room E for each
  // pair, all in one pool. Nearly every pair is asked for in each pass.
  // The search runs on at most 160 lines: a line's number and its place
  // in a list fit a byte, which keeps the pool small.
  listAt = new Int32Array(0);
  crosserCount = new Int32Array(0);
  pool = new Uint8Array(0);
  // Where in its list each listed line stands, so that it leaves in one step.
  place = new Uint8Array(0);
  // Each connection's crossings as the map stands, and those between the lines of every two buckets.
  crossOf = new Float64Array(0);
  pairCross = new Float64Array(0);
  // A trial's moved lines: those of a, then those of b but the one to a.
  movedLines = new Int32Array(0);
  lineStart = new Int32Array(0);
  lineList = new Int32Array(0);
  connection = new Int32Array(0);
  // The crossings bucket g's lines would have in cell c, with everyone
  // else where they stand, against lines not its own; a line to the bucket
  // now in c is left out. Reckoned once a pass for each bucket and cell asked.
  leavingAt = new Float64Array(0);
  leavingPass = new Int32Array(0);
  pass = 0;
  markOf = new Int32Array(0);
  mark = 0;
  above = new Int32Array(0);
  below = new Int32Array(0);
  // Each trial changes the one array and puts it back; the best is copied out.
  trial = new Int32Array(0);
  best = new Int32Array(0);
  groupAt = new Int32Array(0);
  // What the pass in hand has found.
  found = false;
  bestCost = 0;

  search(): Int32Array {
    const count = this.count;
    const cells = this.cells;
    const searching = count <= 50 && this.E <= 160;
    if (searching && cells <= 6) this.tryAll();
    else if (searching && this.cols >= 2 && this.rows >= 2) {
      this.start();
      this.prepare();
      for (; this.pass < Math.min(count, 9); this.pass++) {
        if (!this.runPass()) break;
        this.take();
      }
    }
    return this.cellOf;
  }

  /** The tables the passes keep, and the kept lists as the map stands. */
  prepare(): void {
    const count = this.count;
    const cells = this.cells;
    const E = this.E;
    const ends = this.ends;
    this.lineA = new Int32Array(E);
    this.lineB = new Int32Array(E);
    this.lineRow = new Int32Array(E);
    this.listAt = new Int32Array(cells * cells).fill(-1);
    this.crosserCount = new Int32Array(cells * cells);
    const pairs = this.plain ? 0 : (cells * (cells - 1)) / 2;
    this.pool = new Uint8Array(pairs * E);
    this.place = new Uint8Array(pairs * E);
    if (!this.plain) for (let u = 0, k = 0; u < cells; u++) for (let v = u + 1; v < cells; v++) this.listAt[u * cells + v] = E * k++;
    this.crossOf = new Float64Array(E);
    this.pairCross = new Float64Array(count * count);
    this.movedLines = new Int32Array(E);
    const lineStart = (this.lineStart = new Int32Array(count + 1));
    for (let g = 0; g < count; g++) lineStart[g + 1] = lineStart[g] + this.linesOf[g].length;
    const lineList = (this.lineList = new Int32Array(lineStart[count]));
    for (let g = 0; g < count; g++) lineList.set(this.linesOf[g], lineStart[g]);
    const connection = (this.connection = new Int32Array(count * count).fill(-1));
    for (let e = 0; e < E; e++) connection[ends[2 * e] * count + ends[2 * e + 1]] = connection[ends[2 * e + 1] * count + ends[2 * e]] = e;
    this.leavingAt = new Float64Array(count * cells);
    this.leavingPass = new Int32Array(count * cells).fill(-1);
    this.markOf = new Int32Array(E);
    this.above = new Int32Array(cells);
    this.below = new Int32Array(cells);
    this.trial = new Int32Array(count);
    this.best = new Int32Array(count);
    this.groupAt = new Int32Array(cells);
    this.standing();
    if (!this.plain) for (let f = 0; f < E; f++) this.shift(f, true);
  }

  standing(): void {
    const ends = this.ends;
    const cellOf = this.cellOf;
    const cells = this.cells;
    for (let e = 0; e < this.E; e++) {
      this.lineA[e] = cellOf[ends[2 * e]];
      this.lineB[e] = cellOf[ends[2 * e + 1]];
      this.lineRow[e] = (this.lineA[e] * cells + this.lineB[e]) * cells;
    }
  }

  leaving(g: number, c: number): number {
    const cells = this.cells;
    const k = g * cells + c;
    if (this.leavingPass[k] === this.pass) return this.leavingAt[k];
    const lineStart = this.lineStart;
    const lineList = this.lineList;
    const markOf = this.markOf;
    const ends = this.ends;
    const squares = this.squares;
    const pool = this.pool;
    const listAt = this.listAt;
    const crosserCount = this.crosserCount;
    // g's own lines are marked with this reckoning's number and passed over.
    const mark = ++this.mark;
    for (let i = lineStart[g]; i < lineStart[g + 1]; i++) markOf[lineList[i]] = mark;
    // Half the crossings' cost: whole numbers, doubled at the end.
    let sum = 0;
    for (let i = lineStart[g]; i < lineStart[g + 1]; i++) {
      const e = lineList[i];
      const v = ends[2 * e] === g ? this.lineB[e] : this.lineA[e];
      if (v === c) continue;
      const id = c < v ? c * cells + v : v * cells + c;
      const se = squares[e];
      for (let j = listAt[id], n = j + crosserCount[id]; j < n; j++) {
        const f = pool[j];
        if (markOf[f] === mark) continue;
        const sf = squares[f];
        sum += sf < se ? sf : se;
      }
    }
    this.leavingPass[k] = this.pass;
    this.leavingAt[k] = 2 * sum;
    return 2 * sum;
  }

  // The crossings as the map stands, read off each line's own list: every
  // pair once, from its lower line.
  kept(): number {
    const count = this.count;
    const cells = this.cells;
    const ends = this.ends;
    const pool = this.pool;
    const listAt = this.listAt;
    const crosserCount = this.crosserCount;
    const crossOf = this.crossOf;
    const pairCross = this.pairCross;
    crossOf.fill(0);
    pairCross.fill(0);
    let sum = 0;
    for (let e = 0; e < this.E; e++) {
      const u = this.lineA[e];
      const v = this.lineB[e];
      const id = u < v ? u * cells + v : v * cells + u;
      const g0 = ends[2 * e];
      const g1 = ends[2 * e + 1];
      for (let j = listAt[id], n = j + crosserCount[id]; j < n; j++) {
        const f = pool[j];
        if (f < e) continue;
        const w = this.crossWeight(e, f);
        sum += w;
        crossOf[e] += w;
        crossOf[f] += w;
        // Into the crossings between the lines of each bucket of e and each of f.
        const h0 = ends[2 * f];
        const h1 = ends[2 * f + 1];
        pairCross[g0 * count + h0] += w;
        pairCross[h0 * count + g0] += w;
        pairCross[g0 * count + h1] += w;
        pairCross[h1 * count + g0] += w;
        pairCross[g1 * count + h0] += w;
        pairCross[h0 * count + g1] += w;
        pairCross[g1 * count + h1] += w;
        pairCross[h1 * count + g1] += w;
      }
    }
    return sum;
  }

  // Line f as it stands joins or leaves the kept list of every cell pair
  // it crosses: pairs with an end strictly on each side of its line, whose
  // own line has f's ends strictly on each side.
  shift(f: number, join: boolean): void {
    const cells = this.cells;
    const side = this.side;
    const above = this.above;
    const below = this.below;
    const pool = this.pool;
    const place = this.place;
    const listAt = this.listAt;
    const crosserCount = this.crosserCount;
    const p = this.lineA[f];
    const q = this.lineB[f];
    const row = this.lineRow[f];
    let ups = 0;
    let downs = 0;
    for (let w = 0; w < cells; w++) {
      const s = side[row + w];
      if (s > 0) above[ups++] = w;
      else if (s < 0) below[downs++] = w;
    }
    for (let i = 0; i < ups; i++) {
      const u = above[i];
      for (let j = 0; j < downs; j++) {
        const v = below[j];
        const id = u < v ? u * cells + v : v * cells + u;
        const start = listAt[id];
        const r = (u * cells + v) * cells;
        if (side[r + p] * side[r + q] >= 0) continue;
        if (join) {
          const at = crosserCount[id]++;
          pool[start + at] = f;
          place[start + f] = at;
        } else {
          const at = place[start + f];
          const last = pool[start + --crosserCount[id]];
          pool[start + at] = last;
          place[start + last] = at;
        }
      }
    }
  }

  /** One pass: every bucket tried in every other cell; whether any trial beat the map as it stands. */
  runPass(): boolean {
    const count = this.count;
    const cells = this.cells;
    const cellOf = this.cellOf;
    const groupAt = this.groupAt;
    const crossed = this.plain ? this.crossingsAt(cellOf, 0, Infinity, false) : this.kept();
    const base = this.distances(cellOf) + crossed;
    this.found = false;
    this.bestCost = base - 0.0001;
    this.trial.set(cellOf);
    groupAt.fill(-1);
    for (let g = 0; g < count; g++) groupAt[cellOf[g]] = g;
    for (let a = 0; a < count; a++)
      for (let c = 0; c < cells; c++) {
        if (cellOf[a] === c) continue;
        const b = groupAt[c];
        // Trading with an earlier bucket was tried from its side: the same
        // cells, the same sum, and an equal sum never wins.
        if (!this.plain && b >= 0 && b < a) continue;
        this.tryMove(a, b, c, base, crossed);
      }
    return this.found;
  }

  // Only the lines of the one or two buckets moved change: when their
  // change alone leaves the trial clearly no better, the full sum is not
  // worth taking; the margin is far above the rounding between the two
  // sums. The moved lines' crossings as they stand all go; those where
  // they would stand come, and once those reach the bar the trial is not
  // read further.
  tryMove(a: number, b: number, c: number, base: number, crossed: number): void {
    const count = this.count;
    const cells = this.cells;
    const plain = this.plain;
    const cellOf = this.cellOf;
    const trial = this.trial;
    const ends = this.ends;
    const squares = this.squares;
    const apart = this.apart;
    const lineStart = this.lineStart;
    const lineList = this.lineList;
    const movedLines = this.movedLines;
    const crossOf = this.crossOf;
    trial[a] = c;
    if (b >= 0) trial[b] = cellOf[a];
    let moving = 0;
    for (let i = lineStart[a]; i < lineStart[a + 1]; i++) movedLines[moving++] = lineList[i];
    const ofA = moving;
    if (b >= 0)
      for (let i = lineStart[b]; i < lineStart[b + 1]; i++) {
        const e = lineList[i];
        if (ends[2 * e] !== a && ends[2 * e + 1] !== a) movedLines[moving++] = e;
      }
    let change = 0;
    let size = base;
    let removed = 0;
    for (let i = 0; i < moving; i++) {
      const e = movedLines[i];
      const x = ends[2 * e];
      const y = ends[2 * e + 1];
      const was = squares[e] * apart[cellOf[x] * cells + cellOf[y]];
      const now = squares[e] * apart[trial[x] * cells + trial[y]];
      change += now - was;
      size += was + now;
      removed += crossOf[e];
    }
    // A pair of a line of a and one of b was counted from both ends; lines of one bucket share its cell.
    if (b >= 0) removed -= this.pairCross[a * count + b];
    const bound = base + change - 1e-9 * size - removed;
    const bestCost = this.bestCost;
    // The moved lines where they would stand against the lines that
    // stay. A line of a meets none of b's where they stood (both end at
    // c), nor a line of b one of a's; the line between a and b keeps its
    // place and its crossings, which it has only with lines that stay.
    let added = 0;
    if (!plain && bound < bestCost) {
      const ab = b >= 0 ? this.connection[a * count + b] : -1;
      if (ab >= 0) added += crossOf[ab];
      // First a floor: each line crossing where a moved line would
      // stand costs at least 2, and only the mover's other lines among
      // them do not count.
      let least = added;
      for (let i = 0; i < moving && bound + least < bestCost; i++) {
        const e = movedLines[i];
        if (e === ab) continue;
        const own = i < ofA ? lineStart[a + 1] - lineStart[a] - 1 : lineStart[b + 1] - lineStart[b] - 1;
        const p = trial[ends[2 * e]];
        const q = trial[ends[2 * e + 1]];
        const others = this.crosserCount[p < q ? p * cells + q : q * cells + p] - own;
        if (others > 0) least += 2 * others;
      }
      if (bound + least < bestCost) added += this.leaving(a, c) + (b >= 0 ? this.leaving(b, cellOf[a]) : 0);
      else added = least;
    }
    // And against each other: only a line of a with one of b.
    if (!plain && b >= 0)
      for (let i = 0; i < ofA && bound + added < bestCost; i++)
        for (let j = ofA; j < moving; j++) {
          const e = movedLines[i];
          const f = movedLines[j];
          if (this.meet(trial, e, f)) added += this.crossWeight(e, f);
        }
    if (plain || bound + added < bestCost) {
      const t = plain ? this.cost(trial, Infinity) : this.distances(trial) + (crossed - removed + added);
      if (t < bestCost) {
        this.best.set(trial);
        this.found = true;
        this.bestCost = t;
      }
    }
    trial[a] = cellOf[a];
    if (b >= 0) trial[b] = c;
  }

  /** The pass's best trial becomes the map: the lines of the buckets that moved leave the kept lists and join those they now cross. */
  take(): void {
    const ends = this.ends;
    const cellOf = this.cellOf;
    const best = this.best;
    const movedLines = this.movedLines;
    let moving = 0;
    for (let e = 0; e < this.E; e++)
      if (cellOf[ends[2 * e]] !== best[ends[2 * e]] || cellOf[ends[2 * e + 1]] !== best[ends[2 * e + 1]]) movedLines[moving++] = e;
    if (!this.plain) for (let i = 0; i < moving; i++) this.shift(movedLines[i], false);
    cellOf.set(best);
    this.standing();
    if (!this.plain) for (let i = 0; i < moving; i++) this.shift(movedLines[i], true);
  }
}
