// What laying out the relations map costs a frame: 160 people, half of them
// linked only from chapter 2 on, so chapter 1 shows 80 of them. The time is
// the frame after switching to the 复杂度 layout, which places everyone shown
// again; the floor is the frame after selecting a pair, which draws the same
// cards and lines without placing them. The faction layout and a zoom step
// are held to the same floor. A selection redraws one line, so the figure
// that isolates the layout's own cost compares a 复杂度 frame whose layout is
// new (a stored position changed) with the same switch once it is kept.
// Run as `node e2e/bench/relations.mjs`.
import { bookChapters, importSmallBook, WAIT } from "../app.mjs";
import { figure, isMain, runBench } from "./bench.mjs";

const PEOPLE = 160;
const ROUNDS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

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
  const measure = async (chapterIndex) => {
    await page.getByRole("slider", { name: "截至章节" }).fill(String(chapterIndex));
    await page.locator(".relmap-card").first().waitFor(WAIT);
    const [laid, drawn, faction, zoomed, fresh, kept] = [[], [], [], [], [], []];
    /** Times the frame after `act`, after a quiet moment; a click that draws nothing counts as NaN after 5 s. */
    const time = async (into, act) => {
      await page.waitForTimeout(100);
      await arm(page);
      await act();
      into.push(await Promise.race([frame(page), new Promise((r) => setTimeout(() => r(NaN), 5000))]));
    };
    const fromAuto = async (into, kind) => {
      await page.waitForTimeout(100);
      await layout.selectOption("auto");
      await time(into, () => layout.selectOption(kind));
    };
    const someone = await page.locator(".relmap-card").last().getAttribute("data-person");
    for (let r = 0; r < ROUNDS; r++) {
      // A new stored position makes the next 复杂度 layout new: it is placed and routed afresh.
      await page.evaluate(
        ([key, person, r]) => localStorage.setItem(key, JSON.stringify({ [person]: { x: 40 + r * 10, y: 40 } })),
        [`quillstead:relation-layout:degree:${bookPath}`, someone, chapterIndex * ROUNDS + r],
      );
      await fromAuto(fresh, "degree");
      await fromAuto(kept, "degree");
      await fromAuto(faction, "faction");
      await time(laid, () => layout.selectOption("degree"));
      await time(drawn, () => page.locator(".relmap-line .relmap-hit").nth(r).dispatchEvent("click"));
      await time(zoomed, () => page.getByRole("button", { name: "放大" }).click());
    }
    await page.evaluate((key) => localStorage.removeItem(key), `quillstead:relation-layout:degree:${bookPath}`);
    return {
      laid: median(laid),
      drawn: median(drawn),
      faction: median(faction),
      zoomed: median(zoomed),
      fresh: median(fresh),
      kept: median(kept),
      cards: await page.locator(".relmap-card").count(),
    };
  };
  const few = await measure(0);
  const many = await measure(1);
  return [
    `${many.cards} people, ${few.cards} at chapter 1`,
    figure(`map frame, ${many.cards} people, against drawing them without layout`, many.laid, many.drawn, { text: "at most 2×", met: (ms, floor) => ms <= 2 * floor }),
    figure(`map frame, ${many.cards} people, against ${few.cards} people`, many.laid, few.laid, { text: "at most 4.5×", met: (ms, floor) => ms <= 4.5 * floor }),
    figure(`复杂度 frame placed afresh, ${many.cards} people, against the same frame with its layout kept`, many.fresh, many.kept, {
      text: "at most 2×",
      met: (ms, floor) => ms <= 2 * floor,
    }),
    figure(`faction layout frame, ${many.cards} people, against drawing them without layout`, many.faction, many.drawn, { text: "at most 2×", met: (ms, floor) => ms <= 2 * floor }),
    figure(`zoom step, ${many.cards} people, against drawing them without layout`, many.zoomed, many.drawn, { text: "at most 2×", met: (ms, floor) => ms <= 2 * floor }),
  ];
}

if (isMain(import.meta)) await runBench("relations", bench);
