import { afterEach, describe, expect, it } from "vitest";
import { fact, mountZones } from "../test/zoneFixture";

const DAY = 1440;
const beat = (id: string, text: string) => ({ id, text });

/** The real shell with the world zone and the gestures, and a beat link from 夜行 to 渡口. */
function mounted() {
  const day = (id: string, title: string, start: number, over: Record<string, unknown> = {}) => fact(id, { title, start, end: start + DAY, ...over });
  const frame = mountZones(["world", "gestures"], {
    facts: [
      day("e", "夜行", 0),
      day("e1", "出城", 0, { parentId: "e", beats: [beat("b1", "相遇")] }),
      day("f", "渡口", 10 * DAY),
      day("f1", "", 10 * DAY, { parentId: "f", beats: [beat("b2", "")] }),
    ],
    beatLinks: [{ id: "l1", from: { event: "e", scene: "e1", beat: "b1" }, to: { event: "f", scene: "f1", beat: "b2" } }],
  });
  // jsdom lays nothing out: give the two bars boxes on one lane.
  const lanes = document.querySelector<HTMLElement>("[data-world=lanes]")!;
  const box = (left: number, top: number, width: number, height: number) => () =>
    ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;
  const layOut = () => {
    lanes.getBoundingClientRect = box(0, 0, 1000, 200);
    document.querySelector<HTMLElement>('.sw-bar[data-fact="e"]')!.getBoundingClientRect = box(100, 80, 120, 20);
    document.querySelector<HTMLElement>('.sw-bar[data-fact="f"]')!.getBoundingClientRect = box(600, 80, 120, 20);
  };
  return { frame, lanes, layOut };
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("relation lines", () => {
  it("offers the toggle, draws the selected event's line and opens its panel", async () => {
    const { frame, lanes, layOut } = mounted();
    await new Promise((resolve) => setTimeout(resolve, 0));
    const toggle = document.querySelector<HTMLButtonElement>("[data-relations-toggle]")!;
    expect(toggle.hidden).toBe(false);
    expect(toggle.textContent).toBe("⇢ 事件关系");
    layOut();
    frame.page.select({ scope: "world", type: "fact", ids: ["e"], primary: "e" });
    const line = lanes.querySelector<SVGGElement>("svg.sw-relations g.sw-relation")!;
    expect(line.getAttribute("aria-label")).toBe("查看事件关系");
    expect(line.querySelector(".sw-relation-line")!.getAttribute("d")).toBe("M220,90 L600,90");
    line.dispatchEvent(new MouseEvent("click", { bubbles: true, clientX: 400, clientY: 90 }));
    const panel = document.querySelector<HTMLElement>(".sw-relation-panel")!;
    expect([...panel.querySelectorAll(".sw-relation-end")].map((b) => b.textContent)).toEqual([
      "从 夜行 › 出城 · 第 1 拍相遇",
      "至 渡口 › 未命名子事件 · 第 1 拍空节拍",
    ]);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(document.querySelector(".sw-relation-panel")).toBeNull();
  });

  it("shows no line without selection, hover or the toggle, and all lines with it", async () => {
    const { lanes, layOut } = mounted();
    await new Promise((resolve) => setTimeout(resolve, 0));
    layOut();
    const toggle = document.querySelector<HTMLButtonElement>("[data-relations-toggle]")!;
    expect(lanes.querySelector("g.sw-relation")).toBeNull();
    toggle.click();
    layOut();
    expect(toggle.getAttribute("aria-pressed")).toBe("true");
    expect(lanes.querySelectorAll("g.sw-relation")).toHaveLength(1);
  });

  it("keeps its lines while only the reading zone's rows change, and draws them again after the lanes", async () => {
    const { lanes, layOut } = mounted();
    await new Promise((resolve) => setTimeout(resolve, 0));
    layOut();
    document.querySelector<HTMLButtonElement>("[data-relations-toggle]")!.click();
    const lines = lanes.querySelector("svg.sw-relations");
    expect(lines?.querySelectorAll("g.sw-relation")).toHaveLength(1);
    // A row of the reading zone written by a scroll.
    document.getElementById("weave-reading")!.append(document.createElement("div"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(lanes.querySelector("svg.sw-relations")).toBe(lines);
    lanes.append(document.createElement("div"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(lanes.querySelector("svg.sw-relations")).not.toBe(lines);
    expect(lanes.querySelectorAll("svg.sw-relations g.sw-relation")).toHaveLength(1);
  });
});
