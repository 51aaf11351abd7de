import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Quote } from "../../../shell/CostApproval";
import { installPaidHints, type HintContent, type HintView } from "./paidHints";

let views: (HintView | null)[];
let clicks: number;
let answer: (content: HintContent) => void;
let dispose: () => void;

const quote: Quote = { minFen: 1, maxFen: 6, basis: "单次节拍推演 · DeepSeek" };
const button = (id: string) => document.getElementById(id) as HTMLButtonElement;
// jsdom has no PointerEvent: a mouse event that says which pointer it came from.
const pointer = (type: string, target: Element, pointerType = "mouse", relatedTarget: Element | null = null) => {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, relatedTarget });
  Object.defineProperty(event, "pointerType", { value: pointerType });
  target.dispatchEvent(event);
};
const region = () => document.getElementById("paid-control-description")!;
const last = () => views[views.length - 1];

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML =
    '<button id="route" data-paid="route">推演</button><button id="script" data-paid="script">整理</button><button id="off" data-paid="plan" disabled>停</button><p id="else">别处</p>';
  views = [];
  clicks = 0;
  for (const id of ["route", "script"]) button(id).addEventListener("click", () => (clicks += 1));
  ({ dispose } = installPaidHints(
    {
      frameDocument: document,
      hostRect: (box) => ({ x: box.x + 100, y: box.y, width: box.width, height: box.height }),
      describe: (kind) => (kind === "script" ? new Promise<HintContent>((resolve) => (answer = resolve)) : { kind: "quote", quote, over: false }),
      show: (view) => views.push(view),
      onBubble: () => false,
    },
    (q) => `¥${q.minFen}–${q.maxFen}`,
  ));
});
afterEach(() => {
  dispose();
  vi.useRealTimers();
});

describe("the cost hints of paid frame buttons", () => {
  it("shows after a pause on hover, at once on the next button, and hides soon after leaving", () => {
    pointer("pointerover", button("route"));
    vi.advanceTimersByTime(299);
    expect(views).toEqual([]);
    vi.advanceTimersByTime(1);
    expect([last()?.rect.x, region().textContent, button("route").getAttribute("aria-describedby")]).toEqual([100, "¥1–6", "paid-control-description"]);
    pointer("pointerout", button("route"), "mouse", button("script"));
    pointer("pointerover", button("script"), "mouse", button("route"));
    expect([last()?.content, region().textContent]).toEqual([{ kind: "loading" }, "正在估算费用"]);
    pointer("pointerout", button("script"), "mouse", document.getElementById("else"));
    vi.advanceTimersByTime(120);
    expect([last(), region().textContent, button("script").hasAttribute("aria-describedby")]).toEqual([null, "", false]);
    // The quote of a hint already gone is dropped.
    answer({ kind: "failed" });
    return Promise.resolve().then(() => expect(last()).toBeNull());
  });

  it("gives a disabled button no hint, and Escape hides a shown one", () => {
    pointer("pointerover", button("off"));
    vi.advanceTimersByTime(300);
    expect(views).toEqual([]);
    pointer("pointerover", button("route"));
    vi.advanceTimersByTime(300);
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    document.dispatchEvent(escape);
    expect([escape.defaultPrevented, last()]).toEqual([true, null]);
  });

  it("drops a shown hint once its button's view is hidden or taken away", async () => {
    const hover = (id: string) => {
      pointer("pointerover", button(id));
      vi.advanceTimersByTime(300);
      expect(last()?.content.kind).toBe("quote");
    };
    const section = document.createElement("section");
    section.append(button("route"));
    document.body.append(section);
    hover("route");
    section.hidden = true;
    await Promise.resolve();
    expect([last(), region().textContent]).toEqual([null, ""]);
    section.hidden = false;
    hover("route");
    section.remove();
    await Promise.resolve();
    expect(last()).toBeNull();
  });

  it("cancels a first tap to show the price and lets the second one through", () => {
    for (let tap = 0; tap < 2; tap += 1) {
      pointer("pointerdown", button("route"), "touch");
      button("route").click();
    }
    expect([clicks, last()?.content.kind]).toEqual([1, "quote"]);
    pointer("pointerdown", document.getElementById("else")!);
    expect(last()).toBeNull();
  });
});
