// Where the tour bubble stands and what it says about the help button:
// plain functions over boxes, so that they can be checked without a page.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Size {
  width: number;
  height: number;
}

export type Side = "left" | "right" | "top" | "bottom";

/** Room kept between the bubble and its target, and between the bubble and the window's edge. */
const GAP = 8;

/** How much farther than GAP the bubble may stand from its target, tried in turn. */
const AWAY = [0, 24, 48, 72, 96];

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, Math.max(low, high)));

/** The spots beside `target` on one side: lined up with its start, its end, and centred on it. */
function spotsOn(side: Side, target: Box, size: Size, viewport: Size, away = 0): Box[] {
  const maxLeft = viewport.width - size.width - GAP;
  const maxTop = viewport.height - size.height - GAP;
  const across =
    side === "top" || side === "bottom"
      ? [target.left, target.right - size.width, (target.left + target.right - size.width) / 2].map((x) => clamp(x, GAP, maxLeft))
      : [target.top, target.bottom - size.height, (target.top + target.bottom - size.height) / 2].map((y) => clamp(y, GAP, maxTop));
  return across.map((a) => {
    const gap = GAP + away;
    const left = side === "left" ? target.left - gap - size.width : side === "right" ? target.right + gap : a;
    const top = side === "top" ? target.top - gap - size.height : side === "bottom" ? target.bottom + gap : a;
    return { left, top, right: left + size.width, bottom: top + size.height };
  });
}

function overflow(spot: Box, viewport: Size): number {
  const out = Math.max(0, -spot.left) + Math.max(0, -spot.top) + Math.max(0, spot.right - viewport.width) + Math.max(0, spot.bottom - viewport.height);
  return out;
}

/**
 * The bubble's top-left corner beside `target`: on the side that keeps it
 * inside the window and covers least of the page's own controls (`covered`
 * answers how much of a box hides them), `preferred` first on a tie, then
 * below, above, right and left.
 */
export function placeBubble(target: Box, size: Size, viewport: Size, covered: (spot: Box) => number, preferred?: Side): { left: number; top: number } {
  const order: Side[] = ["bottom", "top", "right", "left"];
  const sides = preferred ? [preferred, ...order.filter((s) => s !== preferred)] : order;
  let best: { spot: Box; cost: [number, number] } | null = null;
  // Beside the target first; then a little farther off, past a row of controls that hugs it.
  for (const away of AWAY) {
    for (const side of sides) {
      for (const spot of spotsOn(side, target, size, viewport, away)) {
        const cost: [number, number] = [overflow(spot, viewport), 0];
        if (best && cost[0] > best.cost[0]) continue;
        cost[1] = covered(spot);
        if (!best || cost[0] < best.cost[0] || cost[1] < best.cost[1]) best = { spot, cost };
        if (cost[0] === 0 && cost[1] === 0) return { left: spot.left, top: spot.top };
      }
    }
  }
  // Nothing beside the target is clear: the clear spot nearest to it, on a grid over the window (rows fine enough to fit a gap between two rows of controls).
  const near: Box[] = [];
  for (let top = GAP; top + size.height + GAP <= viewport.height; top += 16) {
    for (let left = GAP; left + size.width + GAP <= viewport.width; left += 48) {
      near.push({ left, top, right: left + size.width, bottom: top + size.height });
    }
  }
  const distance = (b: Box) => Math.hypot((b.left + b.right - target.left - target.right) / 2, (b.top + b.bottom - target.top - target.bottom) / 2);
  near.sort((a, b) => distance(a) - distance(b));
  // A spot off the target first: the bubble talks about what it must not hide.
  const apart = (b: Box) => b.right <= target.left || b.left >= target.right || b.bottom <= target.top || b.top >= target.bottom;
  for (const spot of near) if (apart(spot) && covered(spot) === 0) return { left: spot.left, top: spot.top };
  for (const spot of near) if (covered(spot) === 0) return { left: spot.left, top: spot.top };
  // Nothing fits at all: the window's corner, where the styles put it.
  const spot = best!.spot;
  return best!.cost[0] > 0
    ? { left: clamp(spot.left, GAP, viewport.width - size.width - GAP), top: clamp(spot.top, GAP, viewport.height - size.height - GAP) }
    : spot;
}

/** The help button as the last step's note needs it: its box and the heading it stands beside, if any. */
export interface HelpButton {
  box: Box;
  beside: string | null;
}

/** Where the page's help button is, in the words of the last step's note. */
export function whereHelpIs(help: HelpButton | null, viewport: Size): string {
  if (!help) return "以后想再看，可以在设置里点“重新开始”。";
  if (help.beside) return `以后想再看，点“${help.beside}”旁边的问号。`;
  const x = (help.box.left + help.box.right) / 2;
  const y = (help.box.top + help.box.bottom) / 2;
  const row = y < viewport.height / 3 ? "上" : y > (viewport.height * 2) / 3 ? "下" : "";
  const column = x < viewport.width / 3 ? "左" : x > (viewport.width * 2) / 3 ? "右" : "";
  const place = row && column ? `${column}${row}角` : row ? `页面${row}方` : column ? `页面${column}侧` : "页面中间";
  return `以后想再看，点${place}的问号。`;
}

/**
 * The step to show when the tour comes back from behind a dialog: the one it
 * was on while its target is still there, else the next one whose target is;
 * null when none is left (the tour ends).
 */
export function stepAfterPause(index: number, count: number, visible: (at: number) => boolean): number | null {
  for (let at = index; at < count; at += 1) if (visible(at)) return at;
  return null;
}
