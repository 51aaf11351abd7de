// The beat strip ("拍序条") above the map: the beats in order, bypassed ones
// left out; fixed beats locked until the route reaches them, chosen beats by
// short name, the next open beat as "待选" and the beats not yet reachable
// folded into one cell per run.
import { shortName } from "./radial";
import { bypassed, fixedBeats, nextOpen, nodeKey, type Route } from "./route";

export type Cell =
  | { kind: "fixed"; n: number; text: string; locked: boolean }
  | { kind: "chosen"; n: number; text: string }
  | { kind: "open"; n: number; text: string }
  | { kind: "rest"; count: number; text: string };

const LOCK = `<svg class="gm-lock" viewBox="0 0 10 12" aria-hidden="true"><rect x="1" y="5" width="8" height="6" rx="1"/><path d="M3 5V3.5a2 2 0 0 1 4 0V5"/></svg>`;
const esc = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
const two = (n: number) => String(n).padStart(2, "0");

export function stripCells(route: Route): Cell[] {
  const next = nextOpen(route);
  const fixed = fixedBeats(route.config);
  const skip = bypassed(route.config);
  const out: Cell[] = [];
  let run = 0;
  const flush = () => {
    if (run) out.push({ kind: "rest", count: run, text: `还有 ${run} 拍` });
    run = 0;
  };
  for (let n = 1; n <= route.config.total; n++) {
    if (skip.has(n)) continue;
    const choice = route.chosen[n];
    if (fixed.has(n)) {
      flush();
      out.push({ kind: "fixed", n, text: shortName(fixed.get(n)!), locked: next !== null && n > next });
    } else if (choice) out.push({ kind: "chosen", n, text: shortName(choice.short ?? choice.title) });
    else if (n === next) out.push({ kind: "open", n, text: "待选" });
    else run++;
  }
  flush();
  return out;
}

/** The node a strip cell shows on the map, or "current" for the open beat. */
function target(route: Route, c: Cell): string | null {
  if (c.kind === "fixed") return c.locked ? null : nodeKey(c.n, "pin");
  if (c.kind === "chosen") return nodeKey(c.n, route.chosen[c.n].slot!);
  return c.kind === "open" ? "current" : null;
}

export function stripMarkup(route: Route): string {
  const cells = stripCells(route);
  const complete = nextOpen(route) === null;
  const current = complete ? cells.length - 1 : cells.findIndex((c) => c.kind === "open");
  const items = cells.map((c, i) => {
    const at = target(route, c);
    const head = c.kind === "rest" ? "" : `<small>${two(c.n)}</small>`;
    const lock = c.kind === "fixed" ? LOCK : "";
    const attrs = `class="gm-cell is-${c.kind}"${i === current ? ` aria-current="step"` : ""}`;
    return at
      ? `<li><button type="button" ${attrs} data-gm-strip="${at}">${head}${lock}${esc(c.text)}</button></li>`
      : `<li><span ${attrs}>${head}${lock}${esc(c.text)}</span></li>`;
  });
  return `<nav class="gm-strip" aria-label="拍序条"><ol>${items.join("")}</ol></nav>`;
}

/** Scrolls the strip so that its current cell is in view. */
export function keepCurrentInView(root: ParentNode): void {
  const strip = root.querySelector<HTMLElement>(".gm-strip");
  const cell = strip?.querySelector<HTMLElement>("[aria-current]")?.closest("li");
  if (!strip || !cell) return;
  const [left, right] = [cell.offsetLeft - strip.offsetLeft, cell.offsetLeft - strip.offsetLeft + cell.offsetWidth];
  if (left < strip.scrollLeft) strip.scrollLeft = left;
  else if (right > strip.scrollLeft + strip.clientWidth) strip.scrollLeft = right - strip.clientWidth;
}
