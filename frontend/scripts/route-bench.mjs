// The relation line search on a time axis of 2,000 bars on 6 lanes zoomed to
// minutes (millions of pixels wide), where the simple shapes fail and the grid
// search runs to its 80,000 expansions. Its time is printed beside a plain
// breadth-first walk of the same grid (the floor) and the ratio.
// Run: node scripts/route-bench.mjs
import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import { best, figure } from "../../e2e/bench/bench.mjs";

const entry = fileURLToPath(new URL("../src/storyWeave/relations/grid.ts", import.meta.url));
const bundled = await build({ entryPoints: [entry], bundle: true, format: "esm", write: false, platform: "neutral" });
const { buildGrid, gridRoute, step, EXPANSION_LIMIT } = await import(
  `data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString("base64")}`
);
const shapes = await build({
  entryPoints: [fileURLToPath(new URL("../src/storyWeave/relations/route.ts", import.meta.url))],
  bundle: true,
  format: "esm",
  write: false,
  platform: "neutral",
});
const { route } = await import(`data:text/javascript;base64,${Buffer.from(shapes.outputFiles[0].text).toString("base64")}`);

const LANES = 6;
const BARS = 2000;
const width = 3_000_000;
const laneHeight = 40;
const top = 30;
const height = top + LANES * laneHeight + 20;
const obstacles = [{ x: 0, y: 0, w: width, h: top - 6 }];
const perLane = BARS / LANES;
for (let lane = 0; lane < LANES; lane += 1) {
  for (let k = 0; k < perLane; k += 1) {
    const x = 40 + (k * (width - 80)) / perLane + (lane % 2) * 300;
    obstacles.push({ x, y: top + lane * laneHeight + 10, w: (width - 80) / perLane - 60, h: 20 });
  }
}
// Source on the first lane at the left, target at the far right of the last
// lane; walled in, the target is out of reach.
const source = obstacles.splice(1, 1)[0];
const target = obstacles.pop();
const m = 20;
const walls = [
  { x: target.x - m, y: target.y - m, w: target.w + 2 * m, h: 6 },
  { x: target.x - m, y: target.y - m, w: 6, h: target.h + 2 * m },
  { x: target.x + target.w + m - 6, y: target.y - m, w: 6, h: target.h + 2 * m },
  { x: target.x - m, y: target.y + target.h + m - 6, w: target.w + 2 * m, h: 6 },
];
const open = { width, height, source, target, obstacles, drawn: [] };
const walled = { ...open, obstacles: [...obstacles, ...walls] };

/** Visits the grid's nodes from the source ports breadth first, until a target port is entered. */
function walk(grid, limit) {
  const seen = new Uint8Array(grid.xs.length * grid.ys.length);
  const queue = new Int32Array(seen.length);
  let head = 0;
  let tail = 0;
  for (const { node } of grid.starts) {
    if (seen[node]) continue;
    seen[node] = 1;
    queue[tail++] = node;
  }
  while (head < tail && head < limit) {
    const node = queue[head++];
    for (let d = 0; d < 4; d += 1) {
      const next = step(grid, node, d);
      if (next >= 0 && grid.goals[next] & (1 << d)) return head;
      if (next < 0 || seen[next]) continue;
      seen[next] = 1;
      queue[tail++] = next;
    }
  }
  return head;
}

for (const [name, input] of [
  ["far target", open],
  ["walled-in target", walled],
]) {
  const grid = buildGrid(input);
  // The search without the lanes' turns in its estimate, taken in turn with it.
  let search, plain, before;
  for (let turn = 0; turn < 3; turn += 1) {
    before = best(() => gridRoute(input, EXPANSION_LIMIT, grid, false));
    search = best(() => gridRoute(input, EXPANSION_LIMIT, grid));
    plain = best(() => walk(grid, EXPANSION_LIMIT));
    console.log(`route, ${name}: without lanes ${before.ms.toFixed(2)} ms (${before.out.expansions} expansions), with ${search.ms.toFixed(2)} ms, walk ${plain.ms.toFixed(2)} ms`);
  }
  const whole = best(() => gridRoute(input));
  console.log(`route, ${name}: grid ${grid.xs.length} × ${grid.ys.length} points, ${input.obstacles.length} obstacles`);
  console.log(`route, ${name}: search expansions ${search.out.expansions}, path ${search.out.path ? "found" : "none"}; walk visited ${plain.out}`);
  console.log(
    figure(`route, ${name}: search vs plain breadth-first walk of its grid`, search.ms, plain.ms, { text: "≤ 3×", met: (ms, floor) => ms <= 3 * floor }),
  );
  console.log(figure(`route, ${name}: search with building its grid, vs 50 ms`, whole.ms, 50, { text: "< 50 ms", met: (ms) => ms < 50 }));
}

// A line between neighbouring bars of adjacent lanes among all 2,000: the
// simple shapes look only near the two bars.
{
  const [a, b] = [obstacles[10], obstacles[10 + Math.ceil(perLane)]];
  const rest = obstacles.filter((o) => o !== a && o !== b);
  const near = best(() => route({ width, height, source: a, target: b, obstacles: rest, drawn: [] }));
  console.log(`route, neighbours: ${near.out ? near.out.length : 0} points`);
  console.log(figure("route, neighbouring bars among 2,000, vs 50 ms", near.ms, 50, { text: "< 50 ms", met: (ms) => ms < 50 }));
}
