// The camera on the page: it keeps its view across redraws of the map, moves
// the map's one layer, answers the wheel, the zoom buttons and a two-finger
// pinch, and follows each new group of candidates. Gestures that pan call
// `panBy`; anything that zooms calls `zoomAt`.
import "./camera.css";
import {
  between,
  type Bounds,
  boundsOf,
  centreOn,
  clampScale,
  fitView,
  inSight,
  moveDistance,
  moveTime,
  type Point,
  resizedView,
  shownPercent,
  type Size,
  stepScale,
  toWorld,
  type View,
  zoomAround,
} from "./camera";
import { type CardMode, cardsMarkup, MapCards } from "./cards";
import type { RouteMap } from "./map";
import type { Route } from "./route";
import { discRadius, reseat } from "./small";
import { keepCurrentInView } from "./strip";

const FALLBACK: Size = { w: 800, h: 460 };

/** The markup of the camera's dock; its buttons carry data-gm-cam. */
export function cameraDock(complete: boolean): string {
  return (
    `<div class="gm-dock" role="group" aria-label="缩放"><button type="button" data-gm-cam="out" aria-label="缩小">−</button>` +
    `<span class="gm-zoom" data-gm-zoom>100%</span><button type="button" data-gm-cam="in" aria-label="放大">＋</button>` +
    `<button type="button" data-gm-cam="all">全图</button>${complete ? "" : `<button type="button" data-gm-cam="current">回到当前节拍</button>`}</div>` +
    cardsMarkup("auto")
  );
}

/** Everything a map draws, as bounds: discs and label boxes. */
export function mapBounds(map: RouteMap, only?: (key: string) => boolean): Bounds | null {
  const nodes = map.nodes.filter((n) => !only || only(n.key));
  const points = nodes.flatMap((n) => [
    { x: n.x, y: n.y, r: 20 },
    { x: n.label.x, y: n.label.y },
    { x: n.label.x + n.label.w, y: n.label.y + n.label.h },
  ]);
  return boundsOf(only ? points : [...points, ...map.ghosts.flatMap((g) => g.nodes)]);
}

/** The current node and its candidates: the group the author is choosing in. */
function currentBounds(map: RouteMap): Bounds | null {
  const next = map.nodes.filter((n) => n.kind === "next");
  const parents = new Set(next.map((n) => n.parent));
  return next.length ? mapBounds(map, (k) => parents.has(k) || next.some((n) => n.key === k)) : null;
}

export class MapCamera {
  view: View = { x: FALLBACK.w / 2, y: FALLBACK.h / 2, s: 1 };
  /** The zoom the author chose last. */
  chosen = 1;
  private svg: SVGSVGElement | null = null;
  private frame = 0;
  /** Where the running move ends. */
  private heading: View = this.view;
  private map: RouteMap | null = null;
  /** The group the camera last followed, so that a redraw does not move it again. */
  private followed: string | null = null;
  private touches = new Map<number, Point>();
  private route: Route | null = null;
  /** The size the view was made for, and the watch that notices when the map's element changes size. */
  private madeFor: Size = FALLBACK;
  private watch: ResizeObserver | null = null;
  readonly cards = new MapCards();

  /** Forgets what it followed: the next group is the first again. */
  reset(): void {
    this.followed = null;
    this.chosen = 1;
    this.view = { x: FALLBACK.w / 2, y: FALLBACK.h / 2, s: 1 };
  }

  size(): Size {
    const r = this.svg?.getBoundingClientRect();
    return r && r.width > 0 && r.height > 0 ? { w: r.width, h: r.height } : FALLBACK;
  }

  /** Takes the freshly drawn map element and shows the view on it. */
  attach(svg: SVGSVGElement | null, map: RouteMap | null, route: Route | null = null): void {
    this.svg = svg;
    this.map = map;
    this.route = route;
    this.watch?.disconnect();
    this.watch = null;
    if (!svg) return;
    if (typeof ResizeObserver === "function") {
      this.watch = new ResizeObserver(() => this.resized());
      this.watch.observe(svg);
    }
    const column = svg.closest(".gm-map-col");
    if (column) keepCurrentInView(column);
    const mode = svg.parentElement?.querySelector<HTMLSelectElement>("[data-gm-cards]");
    if (mode) mode.value = this.cards.mode;
    svg.addEventListener("wheel", this.wheel, { passive: false });
    svg.addEventListener("pointerdown", this.touchDown);
    svg.addEventListener("pointermove", this.touchMove);
    for (const type of ["pointerup", "pointercancel", "pointerleave"] as const) svg.addEventListener(type, this.touchUp);
    this.madeFor = this.size();
    this.apply();
  }

  /** A window resize (or the first layout of the map) keeps what was in the middle there. */
  private resized(): void {
    const now = this.size();
    if (now.w === this.madeFor.w && now.h === this.madeFor.h) return;
    // A move under way lands where it was headed, shifted with the rest.
    const from = this.frame ? this.heading : this.view;
    const group = this.map ? currentBounds(this.map) : null;
    const shown = group !== null && inSight(group, from, this.madeFor);
    this.stop();
    this.view = resizedView(from, this.madeFor, now);
    this.madeFor = now;
    // The group being chosen stays in sight when it was before: centred at the same zoom, or fitted.
    if (group && shown && !inSight(group, this.view, now)) this.view = this.showing(group, now);
    this.apply();
  }

  /** The view that shows bounds: centred at the present zoom when that holds them, else fitted. */
  private showing(b: Bounds, size: Size): View {
    const centred = centreOn({ x: (b.x0 + b.x1) / 2, y: (b.y0 + b.y1) / 2 }, size, this.view.s);
    return inSight(b, centred, size) ? centred : fitView(b, size, Math.max(1, this.chosen));
  }

  /** Zooms by a factor around a screen point of the map (the middle when none). */
  zoomAt = (point: Point | null, factor: number): void => {
    this.zoomTo(point, clampScale(this.view.s * factor));
  };

  panBy = (dx: number, dy: number): void => {
    this.stop();
    this.view = { ...this.view, x: this.view.x + dx, y: this.view.y + dy };
    this.apply();
  };

  step(dir: 1 | -1, point: Point | null = null): void {
    this.zoomTo(point, stepScale(this.view.s, dir));
  }

  /** The world point under a screen point of the map element. */
  worldAt = (p: Point): Point => toWorld(this.view, p);

  /** Fits bounds at most at `cap`, animated. */
  fit(bounds: Bounds | null, cap: number): void {
    if (bounds) this.moveTo(fitView(bounds, this.size(), cap));
  }

  all(): void {
    if (this.map) this.fit(mapBounds(this.map), 1);
  }

  current(): void {
    if (this.map) this.fit(currentBounds(this.map), Math.max(1, this.chosen));
  }

  /** Centres a node at the present zoom, or at 80 % when smaller. */
  showNode(key: string): void {
    const n = this.map?.nodes.find((m) => m.key === key);
    if (n) this.moveTo(centreOn(n, this.size(), Math.max(0.8, this.view.s)));
  }

  /**
   * Moves to show what is new: a two-beat or complete route whole, the first group by centring beat 1,
   * a later group when it is not already in sight at the same zoom.
   */
  follow(map: RouteMap, whole: boolean): void {
    this.map = map;
    const next = map.nodes.filter((n) => n.kind === "next");
    const mark = whole ? "whole" : next.map((n) => n.key).join(",");
    if (mark === this.followed || (!whole && next.length === 0)) return;
    const first = this.followed === null;
    this.followed = mark;
    if (whole) return this.fit(mapBounds(map), 1);
    if (first) return this.moveTo(centreOn(map.nodes[0], this.size(), this.view.s));
    const b = currentBounds(map);
    if (!b || inSight(b, this.view, this.size())) return;
    this.moveTo(this.showing(b, this.size()));
  }

  moveTo(target: View): void {
    this.stop();
    const from = this.view;
    const size = this.size();
    const still = typeof requestAnimationFrame !== "function" || document.hidden || window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
    if (still) {
      this.view = target;
      return this.apply();
    }
    this.heading = target;
    const time = moveTime(moveDistance(from, target, size));
    const began = performance.now();
    const tick = (now: number) => {
      const t = Math.min(1, (now - began) / time);
      this.view = t >= 1 ? target : between(from, target, t, size);
      this.apply();
      this.frame = t < 1 ? requestAnimationFrame(tick) : 0;
    };
    this.frame = requestAnimationFrame(tick);
  }

  private zoomTo(point: Point | null, s: number): void {
    const size = this.size();
    this.stop();
    this.chosen = s;
    this.view = zoomAround(this.view, point ?? { x: size.w / 2, y: size.h / 2 }, s);
    this.apply();
  }

  private stop(): void {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
  }

  private apply(): void {
    const svg = this.svg;
    if (!svg || !svg.isConnected) return;
    const v = this.view;
    svg.querySelector("[data-gm-layer]")?.setAttribute("transform", `translate(${v.x} ${v.y}) scale(${v.s})`);
    const shown = svg.closest(".gm-map-col")?.querySelector("[data-gm-zoom]");
    if (shown) shown.textContent = `${shownPercent(v.s)}%`;
    reseat(svg, v, this.size());
    const kinds = new Map(this.map?.nodes.map((n) => [n.key, n.kind]));
    const base = (kind: string) => (kind === "next" ? 19 : kind === "other" ? 9 : 17);
    this.cards.draw(svg.parentElement, this.map, this.route, v, (key) => discRadius(kinds.get(key) ?? "other", base(kinds.get(key) ?? "other"), v.s));
  }

  /** Shows the cards in another mode. */
  cardMode(mode: CardMode): void {
    this.cards.mode = mode;
    this.apply();
  }

  private local(ev: { clientX: number; clientY: number }): Point {
    const r = this.svg!.getBoundingClientRect();
    return { x: ev.clientX - r.left, y: ev.clientY - r.top };
  }

  private wheel = (ev: WheelEvent): void => {
    if (ev.deltaY === 0) return;
    ev.preventDefault();
    this.step(ev.deltaY < 0 ? 1 : -1, this.local(ev));
  };

  private touchDown = (ev: PointerEvent): void => {
    if (ev.pointerType === "touch") this.touches.set(ev.pointerId, this.local(ev));
  };

  private touchMove = (ev: PointerEvent): void => {
    if (!this.touches.has(ev.pointerId) || this.touches.size !== 2) return;
    const [a, b] = [...this.touches.values()];
    const before = Math.hypot(a.x - b.x, a.y - b.y);
    this.touches.set(ev.pointerId, this.local(ev));
    const [c, d] = [...this.touches.values()];
    const after = Math.hypot(c.x - d.x, c.y - d.y);
    if (before > 0) this.zoomAt({ x: (c.x + d.x) / 2, y: (c.y + d.y) / 2 }, after / before);
  };

  private touchUp = (ev: PointerEvent): void => {
    this.touches.delete(ev.pointerId);
  };
}

/** Binds the dock's buttons inside `root` to the camera. */
export function bindDock(root: HTMLElement, camera: MapCamera): void {
  root.addEventListener("click", (ev) => {
    const cell = (ev.target as Element).closest<HTMLElement>("[data-gm-strip]");
    if (cell) return cell.dataset.gmStrip === "current" ? camera.current() : camera.showNode(cell.dataset.gmStrip!);
    const b = (ev.target as Element).closest<HTMLElement>("[data-gm-cam]");
    if (!b) return;
    const act = b.dataset.gmCam;
    if (act === "in" || act === "out") camera.step(act === "in" ? 1 : -1);
    else if (act === "all") camera.all();
    else if (act === "current") camera.current();
  });
  root.addEventListener("change", (ev) => {
    const t = ev.target as HTMLSelectElement;
    if (t.matches("[data-gm-cards]")) camera.cardMode(t.value as CardMode);
  });
}
