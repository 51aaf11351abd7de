import { describe, expect, it } from "vitest";
import { followScroll, footInView } from "./followCard";

const view = { top: 100, bottom: 900 };

describe("following the streaming card", () => {
  it.each([
    ["a card whose foot is in view stays", { top: 300, bottom: 600 }, 0, null],
    ["a card below the fold brings its foot up", { top: 860, bottom: 1100 }, 40, 40 + 1100 - 884],
    ["a card taller than the view shows its foot", { top: 200, bottom: 2000 }, 0, 2000 - 884],
    ["a card above the view comes back down to it", { top: -400, bottom: 50 }, 500, 500 + 50 - 884],
  ])("%s", (_name, card, scrollTop, next) => {
    expect(followScroll(card, view, scrollTop)).toBe(next === null ? null : Math.max(0, next));
  });

  it.each([
    [{ top: 300, bottom: 600 }, true],
    [{ top: 950, bottom: 1200 }, false],
    [{ top: -600, bottom: 80 }, false],
  ])("the foot of %o is in view: %s", (card, seen) => {
    expect(footInView(card, view)).toBe(seen);
  });
});
