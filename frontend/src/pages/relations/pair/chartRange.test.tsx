import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { PlanRecord, RelationPairState } from "../../../bridge/wireRelations";
import { useAppStore } from "../../../store/appStore";
import { settle } from "../../../test/fakeIpc";
import { book } from "../../../test/storeFixture";
import { renderedUntil } from "../../../test/until";
import { baseRead, button, click, lin, freshRelationsWindow, mountRelations, su, text, unmountRelations } from "./pageMount";

const plans: PlanRecord[] = [
  { id: 4, targetOrdinal: 5, label: "决裂", trigger: "" },
  { id: 5, targetOrdinal: 40, label: "和解", trigger: "" },
  { id: 6, targetOrdinal: null, label: "结盟", trigger: "" },
];
const quote = "两人从此结为盟友";
const pair: RelationPairState = {
  key: "pair:8",
  a: lin,
  b: su,
  changes: [
    {
      id: 1,
      chapterId: 2,
      label: "同盟",
      kind: "interaction",
      direction: "mutual",
      source: "ai",
      evidence: [{ id: 21, chapterId: 2, quote, start: 0, end: quote.length, overview: "state" }],
    },
  ],
  authorEdits: [],
};
const read = { ...baseRead, pairs: [pair] };
const range = () => {
  const svg = document.querySelector("svg[aria-label=关系变化]")!;
  return [Number(svg.getAttribute("data-from")), Number(svg.getAttribute("data-to"))];
};
/** The current history entry. */
const entry = () => {
  const { entries, index } = useAppStore.getState().history!;
  return entries[index];
};
const locate = () => [...document.querySelectorAll<HTMLButtonElement>(".relplan-locate")];
const openPlans = async () => {
  await click("⋯");
  await click("关系计划");
};

beforeEach(freshRelationsWindow);

afterEach(unmountRelations);

describe("the pair chart's range and 定位", () => {
  it("offers 定位 only for plans outside the range, and brings the plan into view, marked, with the cursor on it", async () => {
    const page = { view: "relations", pairKey: "pair:8", chartRange: { from: 1, to: 9 } };
    useAppStore.getState().rememberPage(book.path, page);
    await mountRelations(read, page, { relations_plan_list: () => plans });
    expect(range()).toEqual([1, 9]);
    await openPlans();
    expect(locate().map((b) => b.getAttribute("aria-label"))).toEqual(["定位 第 40 章 · 和解"]);
    await act(async () => {
      locate()[0].click();
      await settle(30);
    });
    expect(document.querySelector("[role=dialog]")).toBeNull();
    expect(range()).toEqual([32.5, 40.5]);
    expect(document.querySelector(".relpair-point.is-marked")!.getAttribute("data-ordinal")).toBe("40");
    expect(document.querySelector("[data-testid=relpair-now]")!.textContent).toContain("此时 · 第 40 章");
    // The history entry keeps the range and the cursor (once they have rested), so back and forward come back to them.
    await renderedUntil(() => expect(entry()).toMatchObject({ pairKey: "pair:8", chartRange: { from: 32.5, to: 40.5 }, planOrdinal: 40 }));
    await openPlans();
    expect(locate().map((b) => b.getAttribute("aria-label"))).toEqual(["定位 第 5 章 · 决裂"]);
  });

  it("shows the whole axis when the location's range is unreadable, and every plan is then in view", async () => {
    await mountRelations(read, { pairKey: "pair:8", chartRange: { from: 9, to: 2 } }, { relations_plan_list: () => plans });
    expect(range()).toEqual([1, 40]);
    await openPlans();
    expect(locate()).toEqual([]);
  });

  it("judges 定位 by the range the chart draws when the stored one reaches past the chart's end", async () => {
    await mountRelations(read, { pairKey: "pair:8", chartRange: { from: 60, to: 90 } }, { relations_plan_list: () => plans });
    expect(range()).toEqual([10.5, 40.5]);
    await openPlans();
    expect(locate().map((b) => b.getAttribute("aria-label"))).toEqual(["定位 第 5 章 · 决裂"]);
  });

  it("keeps a zoom and a cursor move made before the chart redraws both in the history entry", async () => {
    const page = { view: "relations", pairKey: "pair:8" };
    useAppStore.getState().rememberPage(book.path, page);
    await mountRelations(read, page, { relations_plan_list: () => plans });
    const svg = document.querySelector("svg[aria-label=关系变化]")!;
    const slider = document.querySelector<HTMLInputElement>("input[aria-label=光标章次]")!;
    await act(async () => {
      svg.dispatchEvent(new WheelEvent("wheel", { deltaY: -400, bubbles: true, cancelable: true }));
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(slider, "20");
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const [from, to] = range();
    expect(to - from).toBeLessThan(39);
    await renderedUntil(() => expect(entry()).toMatchObject({ pairKey: "pair:8", chartRange: { from, to }, planOrdinal: 20 }));
  });

  it("zooms with the wheel around the pointer, never narrower than one chapter", async () => {
    await mountRelations(read, { pairKey: "pair:8" }, { relations_plan_list: () => plans });
    const svg = document.querySelector("svg[aria-label=关系变化]")!;
    for (let i = 0; i < 40; i++)
      await act(async () => {
        svg.dispatchEvent(new WheelEvent("wheel", { deltaY: -400, bubbles: true, cancelable: true }));
      });
    const [from, to] = range();
    expect(to - from).toBeCloseTo(1, 5);
    expect(from).toBeGreaterThanOrEqual(0.5);
  });
});

describe("the pair view's evidence readings", () => {
  it("puts the event on the chart and its basis beside the evidence, and tells the state as of the cursor", async () => {
    await mountRelations(read, { pairKey: "pair:8" }, { relations_plan_list: () => [] });
    const glyph = document.querySelector("[data-event='21']")!;
    // The title tells the basis and the alliance the keyframe starts; the glyph is the level's.
    expect([glyph.getAttribute("data-basis"), glyph.textContent]).toEqual(["state", "原文 · 第 2 章 · 信任 · 同盟✓"]);
    expect(document.querySelector("[data-evidence='21'] .relpair-basis")!.textContent).toContain("✓ 信任");
    expect(document.querySelector("[data-testid=relpair-now]")!.textContent).toBe("此时 · 第 3 章 ✓ 信任 · 同盟");
    expect(document.querySelector(".relpair-asof")!.textContent).toContain("截至第 3 章 · 同盟");
    expect(button("定位")).toBeUndefined();
    expect(text()).toContain("原文 1");
  });

  it("names the identity and what the two did as of the cursor, and each clash's basis and doing beside its quote", async () => {
    const passage = (id: number, chapterId: number, quote: string, overview?: "action") => ({
      id,
      chapterId,
      quote,
      start: 0,
      end: quote.length,
      ...(overview ? { overview } : {}),
    });
    const clash = (id: number, chapterId: number) => ({
      id,
      chapterId,
      label: "再次交锋",
      kind: "interaction" as const,
      direction: "opposed" as const,
      source: "ai" as const,
      evidence: [passage(id * 10, chapterId, "两人在山门前再次交手", "action")],
    });
    const teacher = {
      id: 1,
      chapterId: 2,
      label: "师父",
      kind: "identity" as const,
      direction: "aToB" as const,
      source: "ai" as const,
      evidence: [passage(10, 2, "林远拜苏晚为师父")],
    };
    await mountRelations({ ...baseRead, pairs: [{ ...pair, changes: [teacher, clash(2, 2), clash(3, 3)] }] }, { pairKey: "pair:8" });
    const asOf = document.querySelector(".relpair-asof")!.textContent;
    expect(asOf).toContain("身份苏晚是林远的师父");
    expect(asOf).toContain("互动多次交锋");
    expect(document.querySelector("[data-evidence='30'] .relpair-basis")!.textContent).toBe("· 对抗依据 · 交锋");
    expect(document.querySelector("[data-evidence='10'] .relpair-basis")!.textContent).toBe("· 身份依据");
  });
});
