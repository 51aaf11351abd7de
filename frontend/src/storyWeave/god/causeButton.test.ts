import { beforeEach, describe, expect, it } from "vitest";
import { microtasks } from "../test/frameFixture";
import { causeCurve, curveAt } from "./arcs";
import { causeMarks, placeCauseButton } from "./causeButton";
import { answer, dialog, mountGod, plans, press, q, setUp } from "./dialogFixture";
import { layoutRoute } from "./map";
import type { Box, World } from "./radial";
import { addCause, type Route } from "./route";

// A cause from (-100, 0) to (100, 0): its arc bulges downwards, its middle at (0, 66.7).
const CURVE = causeCurve({ x: -100, y: 0 }, { x: 100, y: 0 });
const MID = curveAt(CURVE, 0.5);
const empty = (): World => ({ nodes: [], lines: [], boxes: [] });
const BIG = 5000;
/** Four boxes round a hole x ∈ (−half, half), y ∈ (40, 100) about the arc's middle. */
const hole = (half: number): World => ({
  nodes: [],
  lines: [],
  boxes: [
    { x: -BIG, y: -BIG, w: BIG - half, h: 2 * BIG },
    { x: half, y: -BIG, w: BIG, h: 2 * BIG },
    { x: -BIG, y: -BIG, w: 2 * BIG, h: BIG + 40 },
    { x: -BIG, y: 100, w: 2 * BIG, h: BIG },
  ],
});
const centre = (b: Box) => ({ x: b.x + b.w / 2, y: b.y + b.h / 2 });
const nodeAtMiddle = { key: "n", x: MID.x, y: MID.y, r: 17 };

describe("placing a cause's button", () => {
  const cases: [string, number, World, string, boolean, (b: Box) => boolean][] = [
    [
      "sits just outside the arc's middle when nothing is in the way",
      1,
      empty(),
      "gaps",
      true,
      (b) => Math.abs(centre(b).x - MID.x) < 0.01 && Math.abs(b.y - MID.y - 4) < 0.01,
    ],
    ["reads 查看因果 for a cause without gaps", 0, empty(), "view", true, (b) => Math.abs(b.y - MID.y - 4) < 0.01],
    ["moves out to the side the arc bulges to, past a node on its middle", 1, { ...empty(), nodes: [nodeAtMiddle] }, "gaps", true, (b) => b.y >= MID.y + 21],
    [
      "takes the other side when that one is walled off",
      1,
      { nodes: [nodeAtMiddle], lines: [], boxes: [{ x: -BIG, y: 80, w: 2 * BIG, h: BIG }] },
      "gaps",
      true,
      (b) => b.y + b.h <= MID.y - 21,
    ],
    [
      "keeps off a line across its middle",
      1,
      { ...empty(), lines: [{ a: { x: -300, y: MID.y }, b: { x: 300, y: MID.y } }] },
      "gaps",
      true,
      (b) => b.y >= MID.y + 3,
    ],
    ["shrinks to a bare mark where only that fits", 1, hole(30), "mark", true, (b) => b.w === 16 && b.x > -30 && b.x + b.w < 30],
    ["stays a bare mark on the middle when nothing fits", 1, hole(10), "mark", false, (b) => Math.abs(centre(b).x - MID.x) < 0.01],
  ];
  it.each(cases)("%s", (_name, gaps, world, kind, clear, where) => {
    const button = placeCauseButton(CURVE, gaps, world);
    expect([button.kind, button.clear]).toEqual([kind, clear]);
    expect(button.text).toBe({ gaps: "外力待补", view: "查看因果", mark: "" }[kind]);
    expect(where(button.box), JSON.stringify(button.box)).toBe(true);
  });

  it("never tries further out than 120 pixels", () => {
    // A wall everywhere but a seat 150 pixels below the middle.
    const far = { x: -50, y: MID.y + 140, w: 100, h: 40 };
    const world: World = { nodes: [], lines: [], boxes: [] };
    for (let y = -400; y < 400; y += 10) if (y < far.y - 4 || y > far.y + far.h + 4) world.lines.push({ a: { x: -400, y }, b: { x: 400, y } });
    expect(placeCauseButton(CURVE, 1, world).clear).toBe(false);
  });

  it("puts two causes' buttons apart and clear of the map's nodes", () => {
    const item = (title: string) => ({ title, summary: "" });
    const route: Route = {
      config: { total: 7, start: "出城", end: "入城", pins: [], loose: false },
      frames: Object.fromEntries([2, 3, 4, 5, 6].map((n) => [n, { items: [item(`${n}甲`), item(`${n}乙`)] }])),
      chosen: Object.fromEntries([2, 3, 4, 5, 6].map((n) => [n, { ...item(`${n}甲`), slot: 0 }])),
    };
    addCause(route, 2, 4, "风雪封路", ["旧伤"], 1);
    addCause(route, 4, 6, "渡船失火", [], 2);
    const map = layoutRoute(route, new Map());
    document.body.innerHTML = `<svg>${causeMarks(map)}</svg>`;
    const buttons = [...document.querySelectorAll<SVGGElement>(".gm-cause-button")];
    expect(buttons.map((b) => [b.dataset.link, b.textContent])).toEqual([
      ["1", "外力待补"],
      ["2", "查看因果"],
    ]);
    const boxes = buttons.map((b) => {
      const r = b.querySelector("rect")!;
      return { x: Number(r.getAttribute("x")), y: Number(r.getAttribute("y")), w: Number(r.getAttribute("width")), h: Number(r.getAttribute("height")) };
    });
    const apart = (a: Box, b: Box) => a.x + a.w < b.x || b.x + b.w < a.x || a.y + a.h < b.y || b.y + b.h < a.y;
    expect(apart(boxes[0], boxes[1])).toBe(true);
    for (const box of boxes)
      for (const n of map.nodes) {
        const dx = Math.max(box.x - n.x, 0, n.x - (box.x + box.w));
        const dy = Math.max(box.y - n.y, 0, n.y - (box.y + box.h));
        expect(Math.hypot(dx, dy)).toBeGreaterThan(9);
      }
  });
});

describe("the cause's button in god mode", () => {
  beforeEach(() => {
    mountGod();
  });

  /** A loose two-beat route joined by the model's cause with one gap. */
  async function linked(): Promise<void> {
    answer("draft", plans("draft-read")[0], { draft: null });
    await microtasks();
    setUp(2, ["出城", "入城"]);
    press('[data-gm="start"]');
    press('[data-gm="cause"]');
    answer("suggestions", plans("suggest").at(-1)!, { status: "cause", story: "城门换防", gaps: ["换防的由来"] });
  }

  it("opens the links panel on its cause, by a click or by the keys", async () => {
    await linked();
    expect(q(".gm-cause-button").textContent).toBe("外力待补");
    expect(dialog().querySelector(".gm-links")).toBeNull();
    press(".gm-cause-button");
    expect(q('.gm-links [aria-current="true"]').textContent).toBe("01 → 02");
    expect(q(".gm-links").textContent).toContain("城门换防");
    expect(q(".gm-links").textContent).toContain("待补 · 1");
    press('[data-gm="links-close"]');
    expect(dialog().querySelector(".gm-links")).toBeNull();
    q(".gm-cause-button").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(q(".gm-links").textContent).toContain("换防的由来");
  });
});
