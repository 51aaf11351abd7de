// Which cell of the bucket grid each bucket takes: buckets joined by many
// lines in near cells, their connections crossing little.

function* permutations(items: number[]): Generator<number[]> {
  if (items.length <= 1) {
    yield items;
    return;
  }
  for (let i = 0; i < items.length; i++) for (const rest of permutations([...items.slice(0, i), ...items.slice(i + 1)])) yield [items[i], ...rest];
}

/**
 * The cell of each of `count` buckets on a grid of `cols` × `rows`, for
 * connections [bucket, bucket, lines between them]. The cost of an
 * assignment sums w² × (cell distance)^1.25 over the connections and
 * 2 × min(w1, w2)² over every two connections crossing between their cells'
 * centres. `search` "plain" sums every trial in full instead of what it changes.
 */
export function searchCells(count: number, edges: [number, number, number][], cols: number, rows: number, search: "kept" | "plain" = "kept"): Int32Array {
  const plain = search === "plain";
  const cells = cols * rows;
  // The search below sums the edges some ten thousand times: the distance
  // term of every pair of cells is reckoned once, from one table by the
  // cells' offset.
  const byOffset = new Float64Array((2 * cols - 1) * (2 * rows - 1));
  for (let dy = 1 - rows; dy < rows; dy++)
    for (let dx = 1 - cols; dx < cols; dx++) byOffset[(dy + rows - 1) * (2 * cols - 1) + dx + cols - 1] = Math.pow(Math.hypot(dx, dy), 1.25);
  const apart = new Float64Array(cells * cells);
  for (let a = 0; a < cells; a++)
    for (let b = 0; b < cells; b++) {
      const dx = (a % cols) - (b % cols);
      const dy = Math.floor(a / cols) - Math.floor(b / cols);
      apart[a * cells + b] = byOffset[(dy + rows - 1) * (2 * cols - 1) + dx + cols - 1];
    }
  const ends = Int32Array.from(edges.flatMap(([a, b]) => [a, b]));
  const squares = Float64Array.from(edges, ([, , w]) => w * w);
  const linesOf: number[][] = Array.from({ length: count }, () => []);
  edges.forEach(([a, b], e) => (linesOf[a].push(e), linesOf[b].push(e)));
  // Two connections that cross between their cells' centres cost 2 × the
  // smaller weight squared. Connections of one bucket share its cell and
  // never cross. Crossings cost whole numbers: any order of adding them up
  // gives the same sum, so the search below may count only what a move changes.
  const E = squares.length;
  const crossWeight = (e: number, f: number) => 2 * Math.min(squares[e], squares[f]);
  // Which side of the line through cells u and v each cell w lies, at
  // side[(u × cells + v) × cells + w]: two segments cross when each has the
  // other's ends strictly on opposite sides (whole numbers, so exact). A
  // shared end lies on the line and never counts.
  const side = new Int8Array(cells * cells * cells);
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
  /** Whether the segments between cells a–b and c–d cross. */
  const cellsCross = (a: number, b: number, c: number, d: number) => {
    const ab = (a * cells + b) * cells;
    if (side[ab + c] * side[ab + d] >= 0) return false;
    const cd = (c * cells + d) * cells;
    return side[cd + a] * side[cd + b] < 0;
  };
  const meet = (cellOf: Int32Array, e: number, f: number) =>
    cellsCross(cellOf[ends[2 * e]], cellOf[ends[2 * e + 1]], cellOf[ends[2 * f]], cellOf[ends[2 * f + 1]]);
  const distances = (cellOf: Int32Array) => {
    let sum = 0;
    for (let e = 0; e < E; e++) sum += squares[e] * apart[cellOf[ends[2 * e]] * cells + cellOf[ends[2 * e + 1]]];
    return sum;
  };
  // Every connection's two cells and its row of the side table, for a count of all crossings.
  const endA = new Int32Array(E);
  const endB = new Int32Array(E);
  const rowOfLine = new Int32Array(E);
  /**
   * The crossings' sum under `cellOf`; once `from` and the sum pass `low`,
   * or reach it when `tied` is false, it stops there and answers that much.
   */
  const crossingsAt = (cellOf: Int32Array, from = 0, low = Infinity, tied = false) => {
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
        sum += crossWeight(e, f);
        const at = from + sum;
        if (at > low || (at === low && !tied)) return sum;
      }
    }
    return sum;
  };
  /** The whole cost; once the crossings reach `low` it stops there and answers that much. */
  const cost = (cellOf: Int32Array, low = Infinity) => {
    const far = distances(cellOf);
    return far + crossingsAt(cellOf, far, low);
  };
  let cellOf = Int32Array.from({ length: count }, (_, i) => i);
  const searching = count <= 50 && edges.length <= 160;
  if (searching && cells <= 6) {
    let low = Infinity;
    for (const p of permutations([...Array(cells).keys()])) {
      const trial = Int32Array.from(p.slice(0, count));
      const c = cost(trial, plain ? Infinity : low);
      if (c < low) [low, cellOf] = [c, trial];
    }
  } else if (searching && cols >= 2 && rows >= 2) {
    const snake: number[] = [];
    for (let r = 0; r < rows; r++) for (let c = 0; c < cols; c++) snake.push(r * cols + (r % 2 === 0 ? c : cols - 1 - c));
    const chain = [0];
    const seen = new Set(chain);
    const weightAt = new Float64Array(count * count);
    for (const [a, b, w] of edges) weightAt[a * count + b] = weightAt[b * count + a] = w;
    const weightOf = (a: number, b: number) => weightAt[a * count + b];
    while (chain.length < count) {
      const last = chain[chain.length - 1];
      let next = -1;
      for (let g = 0; g < count; g++) if (!seen.has(g) && (next < 0 || weightOf(last, g) > weightOf(last, next))) next = g;
      chain.push(next);
      seen.add(next);
    }
    // Every rotation's distances first; their crossings then nearest first,
    // so the bar is low early and most counts stop soon. The first rotation
    // in order still wins a tie: a later one stops on reaching the bar, an
    // earlier one only on passing it.
    const at = new Int32Array(count);
    const rotate = (rot: number) => {
      for (let i = 0; i < count; i++) at[chain[i]] = snake[(i + rot) % cells];
    };
    const far = new Float64Array(cells);
    const order: number[] = [];
    for (let rot = 0; rot < cells; rot++) {
      rotate(rot);
      far[rot] = distances(at);
      order.push(rot);
    }
    if (!plain) order.sort((x, y) => far[x] - far[y] || x - y);
    let low = Infinity;
    let won = -1;
    for (const rot of order) {
      rotate(rot);
      const c = far[rot] + crossingsAt(at, far[rot], plain ? Infinity : low, rot < won);
      if (c < low || (c === low && rot < won)) {
        low = c;
        won = rot;
        cellOf = at.slice();
      }
    }
    // Each line's two cells as the map stands and its row of the side table.
    const lineA = new Int32Array(E);
    const lineB = new Int32Array(E);
    const lineRow = new Int32Array(E);
    const standing = () => {
      for (let e = 0; e < E; e++) {
        lineA[e] = cellOf[ends[2 * e]];
        lineB[e] = cellOf[ends[2 * e + 1]];
        lineRow[e] = (lineA[e] * cells + lineB[e]) * cells;
      }
    };
    // The connections that cross each cell pair's segment as the map
    // stands, kept up as the passes move buckets: a list of room E for each
    // pair, all in one pool. Nearly every pair is asked for in each pass.
    // The search runs on at most 160 lines: a line's number and its place
    // in a list fit a byte, which keeps the pool small.
    const listAt = new Int32Array(cells * cells).fill(-1);
    const crosserCount = new Int32Array(cells * cells);
    const pairs = plain ? 0 : (cells * (cells - 1)) / 2;
    const pool = new Uint8Array(pairs * E);
    // Where in its list each listed line stands, so that it leaves in one step.
    const place = new Uint8Array(pairs * E);
    if (!plain) for (let u = 0, k = 0; u < cells; u++) for (let v = u + 1; v < cells; v++) listAt[u * cells + v] = E * k++;
    const crossersOf = (u: number, v: number) => (u < v ? u * cells + v : v * cells + u);
    // Each connection's crossings as the map stands, and those between the lines of every two buckets.
    const crossOf = new Float64Array(E);
    const pairCross = new Float64Array(count * count);
    // A trial's moved lines: those of a, then those of b but the one to a.
    const movedLines = new Int32Array(E);
    const lineStart = new Int32Array(count + 1);
    for (let g = 0; g < count; g++) lineStart[g + 1] = lineStart[g] + linesOf[g].length;
    const lineList = Int32Array.from(linesOf.flat());
    const connection = new Int32Array(count * count).fill(-1);
    for (let e = 0; e < E; e++) connection[ends[2 * e] * count + ends[2 * e + 1]] = connection[ends[2 * e + 1] * count + ends[2 * e]] = e;
    // The crossings bucket g's lines would have in cell c, with everyone
    // else where they stand, against lines not its own; a line to the bucket
    // now in c is left out. Reckoned once a pass for each bucket and cell asked.
    const leavingAt = new Float64Array(count * cells);
    const leavingPass = new Int32Array(count * cells).fill(-1);
    let pass = 0;
    const markOf = new Int32Array(E);
    let mark = 0;
    const leaving = (g: number, c: number) => {
      const k = g * cells + c;
      if (leavingPass[k] === pass) return leavingAt[k];
      // g's own lines are marked with this reckoning's number and passed over.
      mark++;
      for (let i = lineStart[g]; i < lineStart[g + 1]; i++) markOf[lineList[i]] = mark;
      // Half the crossings' cost: whole numbers, doubled at the end.
      let sum = 0;
      for (let i = lineStart[g]; i < lineStart[g + 1]; i++) {
        const e = lineList[i];
        const v = ends[2 * e] === g ? lineB[e] : lineA[e];
        if (v === c) continue;
        const id = crossersOf(c, v);
        const se = squares[e];
        for (let j = listAt[id], n = j + crosserCount[id]; j < n; j++) {
          const f = pool[j];
          if (markOf[f] === mark) continue;
          const sf = squares[f];
          sum += sf < se ? sf : se;
        }
      }
      leavingPass[k] = pass;
      leavingAt[k] = 2 * sum;
      return 2 * sum;
    };
    // The crossings as the map stands, read off each line's own list: every
    // pair once, from its lower line.
    const kept = () => {
      crossOf.fill(0);
      pairCross.fill(0);
      let sum = 0;
      for (let e = 0; e < E; e++) {
        const id = crossersOf(lineA[e], lineB[e]);
        const g0 = ends[2 * e];
        const g1 = ends[2 * e + 1];
        for (let j = listAt[id], n = j + crosserCount[id]; j < n; j++) {
          const f = pool[j];
          if (f < e) continue;
          const w = crossWeight(e, f);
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
    };
    // Line f as it stands joins or leaves the kept list of every cell pair
    // it crosses: pairs with an end strictly on each side of its line, whose
    // own line has f's ends strictly on each side.
    const above = new Int32Array(cells);
    const below = new Int32Array(cells);
    const shift = (f: number, join: boolean) => {
      const p = lineA[f];
      const q = lineB[f];
      const row = lineRow[f];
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
    };
    // Each trial changes the one array and puts it back; the best is copied out.
    const trial = new Int32Array(count);
    const best = new Int32Array(count);
    const groupAt = new Int32Array(cells);
    standing();
    if (!plain) for (let f = 0; f < E; f++) shift(f, true);
    for (; pass < Math.min(count, 9); pass++) {
      const crossed = plain ? crossingsAt(cellOf) : kept();
      const base = distances(cellOf) + crossed;
      let found = false;
      let bestCost = base - 0.0001;
      // Only the lines of the one or two buckets moved change: when their
      // change alone leaves the trial clearly no better, the full sum is not
      // worth taking; the margin is far above the rounding between the two
      // sums. The moved lines' crossings as they stand all go; those where
      // they would stand come, and once those reach the bar the trial is not
      // read further.
      trial.set(cellOf);
      groupAt.fill(-1);
      for (let g = 0; g < count; g++) groupAt[cellOf[g]] = g;
      for (let a = 0; a < count; a++)
        for (let c = 0; c < cells; c++) {
          if (cellOf[a] === c) continue;
          const b = groupAt[c];
          // Trading with an earlier bucket was tried from its side: the same
          // cells, the same sum, and an equal sum never wins.
          if (!plain && b >= 0 && b < a) continue;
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
          if (b >= 0) removed -= pairCross[a * count + b];
          const bound = base + change - 1e-9 * size - removed;
          // The moved lines where they would stand against the lines that
          // stay. A line of a meets none of b's where they stood (both end at
          // c), nor a line of b one of a's; the line between a and b keeps its
          // place and its crossings, which it has only with lines that stay.
          let added = 0;
          if (!plain && bound < bestCost) {
            const ab = b >= 0 ? connection[a * count + b] : -1;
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
              const others = crosserCount[p < q ? p * cells + q : q * cells + p] - own;
              if (others > 0) least += 2 * others;
            }
            if (bound + least < bestCost) added += leaving(a, c) + (b >= 0 ? leaving(b, cellOf[a]) : 0);
            else added = least;
          }
          // And against each other: only a line of a with one of b.
          if (!plain && b >= 0)
            for (let i = 0; i < ofA && bound + added < bestCost; i++)
              for (let j = ofA; j < moving; j++) {
                const e = movedLines[i];
                const f = movedLines[j];
                if (meet(trial, e, f)) added += crossWeight(e, f);
              }
          if (plain || bound + added < bestCost) {
            const t = plain ? cost(trial) : distances(trial) + (crossed - removed + added);
            if (t < bestCost) {
              best.set(trial);
              found = true;
              bestCost = t;
            }
          }
          trial[a] = cellOf[a];
          if (b >= 0) trial[b] = c;
        }
      if (!found) break;
      // The lines of the buckets that moved leave the kept lists and join
      // those they now cross.
      let moving = 0;
      for (let e = 0; e < E; e++) if (cellOf[ends[2 * e]] !== best[ends[2 * e]] || cellOf[ends[2 * e + 1]] !== best[ends[2 * e + 1]]) movedLines[moving++] = e;
      if (!plain) for (let i = 0; i < moving; i++) shift(movedLines[i], false);
      cellOf.set(best);
      standing();
      if (!plain) for (let i = 0; i < moving; i++) shift(movedLines[i], true);
    }
  }
  return cellOf;
}
