// What each layout costs a frame on a dense map: 160 people in circles of
// eight, 400 lines, most inside a circle and a quarter across the map. The
// time is the frame after switching to a layout with one of its stored
// positions changed, so that everyone is placed, nudged and routed afresh;
// the floor is the same switch once its layout and routes are kept.
// Run as `node e2e/bench/relation_layout.mjs`.
import { WAIT } from "../app.mjs";
import { figure, isMain, runBench } from "./bench.mjs";
import { arm, castBook, frame, layoutKey } from "./relations.mjs";

const PEOPLE = 160;
const LINES = 400;
const ROUNDS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** The same pairs on every run: a small linear congruential sequence. */
function pairs() {
  let s = 7;
  const r = () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  const seen = new Set();
  const out = [];
  while (out.length < LINES) {
    const a = Math.floor(r() * PEOPLE);
    const b = r() < 0.75 ? (Math.floor(a / 8) * 8 + Math.floor(r() * 8)) % PEOPLE : Math.floor(r() * PEOPLE);
    const key = Math.min(a, b) + " " + Math.max(a, b);
    if (a === b || seen.has(key)) continue;
    seen.add(key);
    out.push([a, b]);
  }
  return out;
}

async function bench(app) {
  const { host } = app;
  const { bookPath, ok, people } = await castBook(host, "稠密", PEOPLE);
  for (const [a, b] of pairs()) await ok("relations_edit_save", { actors: [people[a], people[b]], chapterId: null, label: "朋友" });
  const page = await app.openPage({ ready: "书籍工作区", section: "角色关系" });
  await page.setViewportSize({ width: 1400, height: 900 });
  const layout = page.getByLabel("人物布局");
  await page.getByRole("slider", { name: "截至章节" }).fill("0");
  await page.locator(".relmap-card").first().waitFor(WAIT);
  const someone = await page.locator(".relmap-card").last().getAttribute("data-person");
  const from = { auto: "degree", degree: "auto", faction: "auto" };
  const names = { auto: "自动", degree: "复杂度", faction: "阵营" };
  const fresh = { auto: [], degree: [], faction: [] };
  const kept = { auto: [], degree: [], faction: [] };
  const time = async (into, kind) => {
    await page.waitForTimeout(100);
    await layout.selectOption(from[kind]);
    await page.waitForTimeout(100);
    await arm(page);
    await layout.selectOption(kind);
    into.push(await Promise.race([frame(page), new Promise((r) => setTimeout(() => r(NaN), 10_000))]));
  };
  // Round −1 warms the page's code up and is not counted.
  for (let r = -1; r < ROUNDS; r++)
    for (const kind of ["auto", "degree", "faction"]) {
      // A new stored position makes the layout's next frame new.
      await page.evaluate(
        ([key, person, r]) => localStorage.setItem(key, JSON.stringify({ [person]: { x: 40 + r * 10, y: 40 } })),
        [layoutKey(kind, bookPath), someone, r + 1],
      );
      await time(r < 0 ? [] : fresh[kind], kind);
      await time(r < 0 ? [] : kept[kind], kind);
    }
  const cards = await page.locator(".relmap-card").count();
  return [
    `medians of ${ROUNDS} rounds`,
    ...Object.entries(names).map(([kind, name]) =>
      figure(`${name} frame placed afresh, ${cards} people and ${LINES} lines, against the same frame with its layout kept`, median(fresh[kind]), median(kept[kind]), {
        text: "at most 2×",
        met: (ms, floor) => ms <= 2 * floor,
      }),
    ),
  ];
}

if (isMain(import.meta)) await runBench("relation_layout", bench);
