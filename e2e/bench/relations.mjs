// What laying out the relations map costs a frame: 160 people, half of them
// linked only from chapter 2 on, so chapter 1 shows 80 of them. For each
// layout (自动, 复杂度, 阵营) the time is the frame after switching to it with
// one of its stored positions changed, so that everyone is placed and every
// line routed afresh. Its floor is the same switch once the layout and its
// routes are kept: the frame draws the same cards and lines at the same
// places without computing them. The same afresh frame at 160 people is also
// held to the one at 80. The book has no factions, so 阵营 stands everyone in
// one region. A pair selection (redrawing one line) and a zoom step (moving
// two layers) are shown against the kept 自动 frame for information only.
// Each size first runs one uncounted round, so that no figure holds the
// page's first runs of its code.
// Run as `node e2e/bench/relations.mjs`.
import { bookChapters, importSmallBook, WAIT } from "../app.mjs";
import { figure, isMain, runBench } from "./bench.mjs";

const PEOPLE = 160;
const ROUNDS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
/** Where the page keeps a layout's stored positions. */
export const layoutKey = (kind, bookPath) => `quillstead:relation-layout:${kind === "auto" ? "" : kind + ":"}${bookPath}`;

/** Resolves, in the page, with the ms from the next change or click to the frame after the map changed. */
export function arm(page) {
  return page.evaluate(() => {
    window.__relFrame = new Promise((resolve) => {
      let at = null;
      const start = (e) => (at = e.timeStamp);
      document.addEventListener("change", start, { capture: true, once: true });
      document.addEventListener("click", start, { capture: true, once: true });
      const seen = new MutationObserver(() => {
        if (at === null) return;
        seen.disconnect();
        requestAnimationFrame(() => {
          const after = new MessageChannel();
          after.port1.onmessage = () => resolve(performance.now() - at);
          after.port2.postMessage(null);
        });
      });
      seen.observe(document.querySelector(".relspace-map"), { childList: true, subtree: true, attributes: true });
    });
  });
}
export const frame = (page) => page.evaluate(() => window.__relFrame);

/** A two-chapter book with `count` person cards 人物1…; `ok` runs a command on it and answers its value. */
export async function castBook(host, title, count) {
  const bookPath = await importSmallBook(host, {
    file: `${title}.dirad`,
    title,
    chapters: [
      { title: "第一章", content: "众人相聚。" },
      { title: "第二章", content: "众人再聚。" },
    ],
  });
  const ok = async (cmd, args) => {
    const answer = await host.invoke("main", cmd, { bookPath, activeDraftId: 1, ...args });
    if (!answer.ok) throw new Error(`${cmd}: ${JSON.stringify(answer)}`);
    return answer.value;
  };
  const people = [];
  for (let i = 0; i < count; i++) people.push({ name: `人物${i + 1}`, entityId: (await ok("create_entity", { kind: "person", name: `人物${i + 1}` })).id });
  return { bookPath, ok, people };
}

async function bench(app) {
  const { host } = app;
  const { bookPath, ok, people } = await castBook(host, "群像", PEOPLE);
  const [first, second] = await bookChapters(host, bookPath);
  // Rings of eight friends with a teacher across to the next ring; the second half from chapter 2.
  const link = (a, b, label) =>
    ok("relations_edit_save", { actors: [people[a], people[b]], chapterId: a >= PEOPLE / 2 || b >= PEOPLE / 2 ? second.id : first.id, label });
  for (let i = 0; i < PEOPLE; i++) {
    const ring = Math.floor(i / 8) * 8;
    await link(i, ring + ((i + 1) % 8), "朋友");
    if (i % 8 === 0 && i + 8 < PEOPLE) await link(i, i + 8, "师父");
  }
  const page = await app.openPage({ ready: "书籍工作区", section: "角色关系" });
  await page.setViewportSize({ width: 1400, height: 900 });
  const layout = page.getByLabel("人物布局");
  // Each layout is switched to from another whose frame is kept.
  const from = { auto: "degree", degree: "auto", faction: "auto" };
  const measure = async (chapterIndex) => {
    await page.getByRole("slider", { name: "截至章节" }).fill(String(chapterIndex));
    await page.locator(".relmap-card").first().waitFor(WAIT);
    const fresh = { auto: [], degree: [], faction: [] };
    const kept = { auto: [], degree: [], faction: [] };
    const [drawn, zoomed] = [[], []];
    /** Times the frame after `act`, after a quiet moment; a step that draws nothing counts as NaN after 10 s. */
    const time = async (into, act) => {
      await page.waitForTimeout(100);
      await arm(page);
      await act();
      into.push(await Promise.race([frame(page), new Promise((r) => setTimeout(() => r(NaN), 10_000))]));
    };
    const switchTo = async (into, kind) => {
      await page.waitForTimeout(100);
      await layout.selectOption(from[kind]);
      await time(into, () => layout.selectOption(kind));
    };
    const someone = await page.locator(".relmap-card").last().getAttribute("data-person");
    // Round −1 warms the page's code up and is not counted.
    for (let r = -1; r < ROUNDS; r++) {
      for (const kind of ["auto", "degree", "faction"]) {
        // A new stored position makes the layout's next frame new: it is placed and routed afresh.
        await page.evaluate(
          ([key, person, r]) => localStorage.setItem(key, JSON.stringify({ [person]: { x: 40 + r * 10, y: 40 } })),
          [layoutKey(kind, bookPath), someone, chapterIndex * (ROUNDS + 1) + r + 1],
        );
        await switchTo(r < 0 ? [] : fresh[kind], kind);
        await switchTo(r < 0 ? [] : kept[kind], kind);
      }
    }
    // After the layouts, since a selected pair shows only its own label.
    await layout.selectOption("auto");
    for (let r = 0; r < ROUNDS; r++) {
      await time(drawn, () => page.locator(".relmap-line .relmap-hit").nth(r).dispatchEvent("click"));
      await time(zoomed, () => page.getByRole("button", { name: "放大" }).click());
    }
    for (const kind of ["auto", "degree", "faction"]) await page.evaluate((key) => localStorage.removeItem(key), layoutKey(kind, bookPath));
    const medians = (byKind) => Object.fromEntries(Object.entries(byKind).map(([k, xs]) => [k, median(xs)]));
    return { fresh: medians(fresh), kept: medians(kept), drawn: median(drawn), zoomed: median(zoomed), cards: await page.locator(".relmap-card").count() };
  };
  const few = await measure(0);
  const many = await measure(1);
  const names = { auto: "自动", degree: "复杂度", faction: "阵营" };
  return [
    `${many.cards} people, ${few.cards} at chapter 1; medians of ${ROUNDS} rounds`,
    ...Object.entries(names).flatMap(([kind, name]) => [
      figure(`${name} frame placed afresh, ${many.cards} people, against the same frame with its layout kept`, many.fresh[kind], many.kept[kind], {
        text: "at most 2×",
        met: (ms, floor) => ms <= 2 * floor,
      }),
      figure(`${name} frame placed afresh, ${many.cards} people, against ${few.cards} people`, many.fresh[kind], few.fresh[kind], {
        text: "at most 4.5×",
        met: (ms, floor) => ms <= 4.5 * floor,
      }),
    ]),
    figure(`(information, no target) pair selection, ${many.cards} people, against the kept 自动 frame`, many.drawn, many.kept.auto),
    figure(`(information, no target) zoom step, ${many.cards} people, against the kept 自动 frame`, many.zoomed, many.kept.auto),
  ];
}

if (isMain(import.meta)) await runBench("relations", bench);
