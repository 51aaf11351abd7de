// Adding a group of five candidates to god mode's route map once 500 beats
// are placed (grown group by group as an author would, each group around the
// candidate chosen from the one before), then once 1,000 are. Printed beside
// the 16 ms of a frame and beside each other.
// Run: node scripts/route-map-bench.mjs
import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import { figure } from "../../e2e/bench/bench.mjs";

const entry = fileURLToPath(new URL("../src/storyWeave/god/radial.ts", import.meta.url));
const bundled = await build({ entryPoints: [entry], bundle: true, format: "esm", write: false, platform: "neutral" });
const { place, column, textWidth } = await import(`data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString("base64")}`);

const widths = ["山门夜雨", "旧友重逢", "密信", "渡口追兵", "灯下对弈"].map((t) => textWidth(t));

/** A map of `beats` placed nodes; answers the world and the tip the next group hangs from. */
function grow(beats) {
  const world = { nodes: [{ key: "1-pin", x: 0, y: 0, r: 20 }], lines: [], boxes: [{ x: 25, y: -10, w: 60, h: 20 }] };
  let tip = { x: 0, y: 0 };
  for (let group = 0; world.nodes.length < beats; group++) {
    const p = place(tip, widths, world, true) ?? column(world, 5, tip);
    p.points.forEach((pt, i) => {
      world.nodes.push({ key: `${group + 2}-${i}`, x: pt.x, y: pt.y, r: i === 0 ? 17 : 10 });
      world.lines.push({ a: tip, b: pt });
      world.boxes.push(p.labels[i]);
    });
    tip = p.points[group % 5];
  }
  return { world, tip };
}

function best(fn, rounds = 15) {
  let least = Infinity;
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    fn();
    least = Math.min(least, performance.now() - t0);
  }
  return least;
}

const small = grow(500);
const large = grow(1000);
const a = best(() => place(small.tip, widths, small.world, true));
const b = best(() => place(large.tip, widths, large.world, true));
console.log(figure("route map, 500 placed beats: adding a group of five vs a 16 ms frame", a, 16, { text: "< 16 ms", met: (ms) => ms < 16 }));
console.log(figure("route map: adding a group of five at 1,000 placed beats vs 500", b, a, { text: "≤ 2.2×", met: (ms, floor) => ms <= 2.2 * floor }));
