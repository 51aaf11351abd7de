import { describe, expect, it } from "vitest";
import { placePopup, type Anchor, type Placement, type Size } from "./placement";

const WIDE: Size = { width: 1400, height: 900 };
const SMALL: Size = { width: 960, height: 640 };

const cases: [string, Anchor, Size, Size, Placement][] = [
  ["opens below and right of a point with room", { x: 500, y: 300 }, { width: 200, height: 300 }, WIDE, { left: 500, top: 300, maxHeight: null }],
  ["flips above a point near the bottom", { x: 500, y: 850 }, { width: 200, height: 300 }, WIDE, { left: 500, top: 550, maxHeight: null }],
  ["flips left of a point near the right edge", { x: 1350, y: 300 }, { width: 200, height: 300 }, WIDE, { left: 1150, top: 300, maxHeight: null }],
  ["flips both ways in the bottom right corner", { x: 1390, y: 890 }, { width: 200, height: 300 }, WIDE, { left: 1190, top: 590, maxHeight: null }],
  ["stays at a point that leaves exactly the edge gap", { x: 1196, y: 596 }, { width: 200, height: 300 }, WIDE, { left: 1196, top: 596, maxHeight: null }],
  ["the last catalogue row in the smallest window", { x: 150, y: 620 }, { width: 180, height: 350 }, SMALL, { left: 150, top: 270, maxHeight: null }],
  [
    "ends at a right-hand button's right edge",
    { left: 1300, top: 40, right: 1390, bottom: 70 },
    { width: 200, height: 100 },
    WIDE,
    { left: 1190, top: 70, maxHeight: null },
  ],
  [
    "goes above a button near the bottom without covering it",
    { left: 100, top: 850, right: 200, bottom: 880 },
    { width: 200, height: 300 },
    WIDE,
    { left: 100, top: 550, maxHeight: null },
  ],
  [
    "takes a rectangle that also has x and y as the box it is",
    { x: 1300, y: 40, left: 1300, top: 40, right: 1390, bottom: 70 },
    { width: 200, height: 100 },
    WIDE,
    { left: 1190, top: 70, maxHeight: null },
  ],
  ["is pushed inside when neither side has room", { x: 500, y: 450 }, { width: 200, height: 600 }, WIDE, { left: 500, top: 296, maxHeight: null }],
  ["scrolls below a point when taller than the window", { x: 500, y: 450 }, { width: 200, height: 1000 }, WIDE, { left: 500, top: 450, maxHeight: 446 }],
  ["scrolls above a point low in the window", { x: 500, y: 800 }, { width: 200, height: 1000 }, WIDE, { left: 500, top: 4, maxHeight: 796 }],
  [
    "scrolls under a button at the top of the smallest window without covering it",
    { left: 860, top: 8, right: 950, bottom: 36 },
    { width: 200, height: 1100 },
    SMALL,
    { left: 750, top: 36, maxHeight: 600 },
  ],
  [
    "takes the window's height when its anchor leaves no side to scroll in",
    { left: 0, top: 100, right: 100, bottom: 600 },
    { width: 200, height: 700 },
    SMALL,
    { left: 4, top: 4, maxHeight: 632 },
  ],
  ["comes back in from an anchor above and left of the window", { x: -30, y: -20 }, { width: 200, height: 300 }, WIDE, { left: 4, top: 4, maxHeight: null }],
  ["keeps its left edge in when wider than the window", { x: 700, y: 100 }, { width: 1500, height: 100 }, WIDE, { left: 4, top: 100, maxHeight: null }],
];

describe("placing a popup in the window", () => {
  it.each(cases)("%s", (_name, anchor, size, viewport, want) => {
    const got = placePopup(anchor, size, viewport);
    expect(got).toEqual(want);
    // Whatever the case, every edge is inside the window.
    const height = got.maxHeight ?? size.height;
    expect(got.top).toBeGreaterThanOrEqual(4);
    expect(got.top + height).toBeLessThanOrEqual(viewport.height - 4);
    if (size.width <= viewport.width - 8) expect(got.left + size.width).toBeLessThanOrEqual(viewport.width - 4);
  });
});
