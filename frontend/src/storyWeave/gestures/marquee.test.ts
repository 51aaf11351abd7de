import { afterEach, describe, expect, it, vi } from "vitest";
import { fact, mountZones } from "../test/zoneFixture";

const DAY = 1440;
// The lanes' time area runs from the 140 px rail to 900 px: 760 px less a 12 px inset each side for thirty days.
const SCALE = (760 - 24) / (30 * DAY);

function mounted() {
  const frame = mountZones(["world", "gestures"], { facts: [fact("e", { title: "夜行", start: 20 * DAY, end: 22 * DAY })] });
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const left = this.matches(".sw-lane-strip") ? 140 : 0;
    return { left, right: 900, top: 0, bottom: 400, width: 900 - left, height: 400, x: left, y: 0, toJSON: () => ({}) };
  });
  const strip = document.querySelector<HTMLElement>(".sw-lane-strip")!;
  const fire = (target: EventTarget, type: string, clientX: number, clientY: number) =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientX, clientY }));
  return { model: frame.page.model, strip, fire, rect: document.getElementById("weave-selection-rect")! };
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("rectangle on the time axis", () => {
  it("pans the axis while the pointer stays at its right edge, the anchor kept on its minute", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance", "setTimeout", "clearTimeout", "Date"] });
    const { model, strip, fire, rect } = mounted();
    fire(strip, "pointerdown", 300, 50);
    fire(document, "pointermove", 899, 60);
    vi.advanceTimersByTime(200);
    const start = model.view.worldView?.start ?? 0;
    expect(start).toBeGreaterThan(0);
    // Every pan moves the window by 25 px worth of time at full speed or less.
    expect(start * SCALE).toBeLessThanOrEqual(25 * Math.ceil(200 / 32) + 0.01);
    expect(parseFloat(rect.style.left)).toBeCloseTo(300 - start * SCALE, 1);
    expect(parseFloat(rect.style.left) + parseFloat(rect.style.width)).toBeCloseTo(899, 1);
    fire(document, "pointerup", 899, 60);
    expect(rect.hidden).toBe(true);
    expect(model.view.selection).toMatchObject({ type: "fact", ids: ["e"] });
  });
});
