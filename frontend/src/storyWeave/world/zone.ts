// The world zone's drawing: it computes the axis geometry from the model,
// draws the ruler, the lanes and the footer into its containers, and keeps
// the lane layouts until an edit drops them.
import type { ViewEditKind, WeavePage } from "../page/context";
import { fitWindow, geometry, homeWindow, LEVEL_NAMES, type AxisView, type Geometry, type Span } from "./axis";
import { tellingCounts } from "./events";
import type { Projection } from "./folds";
import { cachedMeasure, roughMeasure, type Measure } from "./lanes";
import { renderGrid, renderLanes, renderRuler, WorldCache, type LaneRender, type WorldData } from "./render";
import { windowText } from "./time";
import { canZoomIn, canZoomOut, isFitShown, slider, type ZoomContext } from "./zoom";

function pageMeasure(): Measure {
  if (typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent)) return cachedMeasure(roughMeasure);
  const context = document.createElement("canvas").getContext("2d");
  if (!context) return cachedMeasure(roughMeasure);
  const family = getComputedStyle(document.documentElement).fontFamily || "sans-serif";
  return cachedMeasure((text, size, weight) => {
    context.font = `${weight} ${size}px ${family}`;
    return context.measureText(text).width;
  });
}

/** An id as the value of an attribute selector in double quotes. */
export const attr = (id: string): string => id.replace(/["\\]/g, "\\$&");

export const WORLD_HINT = "点事件进入编辑 · 按住 Ctrl 看场景";

export class WorldZone {
  readonly cache = new WorldCache();
  readonly measure: Measure;
  g: Geometry | null = null;
  lanes: LaneRender[] = [];
  rulerRange: Span | null = null;
  rulerAnchor: number | null = null;
  control = false;
  /** Kept while an edge drag runs: the projection from its start. */
  dragProjection: Projection | null = null;
  openTimer: ReturnType<typeof setTimeout> | undefined = undefined;

  constructor(
    readonly page: WeavePage,
    readonly root: HTMLElement,
  ) {
    this.measure = pageMeasure();
  }

  part(name: string): HTMLElement {
    return this.root.querySelector<HTMLElement>(`[data-world="${name}"]`)!;
  }

  data(): WorldData {
    const m = this.page.model;
    return { tracks: m.tracks, events: m.events, counts: tellingCounts(m.parts), folds: m.timeFolds };
  }

  home(): Span {
    const m = this.page.model;
    return homeWindow(m.axisRange, this.cache.indexOf(m.events).bounds);
  }

  fit(home = this.home()): Span {
    const m = this.page.model;
    return fitWindow(home, m.axisRange, this.cache.indexOf(m.events).bounds, m.timeFolds);
  }

  geometry(): Geometry {
    const m = this.page.model;
    const scroller = this.part("scroller");
    return geometry({
      scrollerWidth: scroller.clientWidth || this.root.clientWidth || 900,
      narrow: typeof window !== "undefined" && window.innerWidth > 0 && window.innerWidth < 600,
      folds: m.timeFolds,
      home: this.home(),
      view: m.view.worldView,
      level: m.view.factZoom,
      projection: this.dragProjection ?? undefined,
    });
  }

  zoomContext(): ZoomContext {
    const g = this.g ?? this.geometry();
    const m = this.page.model;
    return { g, view: { window: m.view.worldView, level: m.view.factZoom }, fit: this.fit(g.home), anchor: this.anchorRange() };
  }

  /** The effective range of the selected event, which zooming centres on. */
  anchorRange(): Span | null {
    const sel = this.page.model.view.selection;
    if (!sel || sel.type !== "fact") return null;
    const index = this.cache.indexOf(this.page.model.events);
    const top = this.page.model.events.get(sel.primary)?.parentId ?? sel.primary;
    const card = index.cards.get(top);
    return card ? { start: card.start, end: card.end } : null;
  }

  invalidate(): void {
    this.cache.dropAll();
  }

  draw(): void {
    const m = this.page.model;
    const g = this.geometry();
    this.g = g;
    const data = this.data();
    const { lanes } = renderLanes(data, this.cache, g, this.measure);
    this.lanes = lanes;
    const built = this.placeLanes(lanes);
    this.put("grid", renderGrid(g, m.timeFolds));
    this.put("ruler", renderRuler(g, m.timeFolds, this.rulerRange));
    this.drawControls(g);
    for (const lane of built) this.paintSelection(lane);
  }

  private shownLanes = new Map<string, ShownLane>();
  private shownParts = new Map<string, string>();

  /** Replaces a container's content only when its text changed. */
  private put(name: string, html: string): void {
    if (this.shownParts.get(name) === html) return;
    this.shownParts.set(name, html);
    this.part(name).innerHTML = html;
  }

  /**
   * Puts the lanes in order, building only what changed: a lane whose frame
   * stayed keeps its element and the bars whose text stayed (bars are placed
   * absolutely, so their order in the strip does not matter).
   */
  private placeLanes(lanes: readonly LaneRender[]): ParentNode[] {
    const container = this.part("lanes");
    const next = new Map<string, ShownLane>();
    const touched: ParentNode[] = [];
    const template = document.createElement("template");
    const parse = (html: string) => {
      template.innerHTML = html;
      return [...template.content.children];
    };
    lanes.forEach((lane, i) => {
      let shown = this.shownLanes.get(lane.track.id);
      if (shown && shown.html !== lane.html && shown.frame === lane.frame && shown.el.isConnected) {
        patchStrip(shown, lane, parse);
        touched.push(shown.el);
      } else if (!shown || shown.html !== lane.html || !shown.el.isConnected) {
        const el = parse(lane.html)[0];
        shown = { html: lane.html, frame: lane.frame, el, pieces: piecesOf(el, lane.pieces) };
        touched.push(el);
      }
      next.set(lane.track.id, shown);
      const at = container.children[i];
      if (at !== shown.el) container.insertBefore(shown.el, at ?? null);
    });
    while (container.children.length > lanes.length) container.lastElementChild!.remove();
    this.shownLanes = next;
    return touched;
  }

  /** Selected bars pressed, the primary marked, a selected story line's head marked. */
  paintSelection(scope: ParentNode = this.root): void {
    const sel = this.page.model.view.selection;
    const ids = new Set(sel?.type === "fact" ? sel.ids : []);
    const tops = new Set([...ids].map((id) => this.page.model.events.get(id)?.parentId ?? id));
    for (const bar of scope.querySelectorAll<HTMLElement>(".sw-bar")) {
      const id = bar.dataset.fact!;
      bar.classList.toggle("selected", ids.has(id));
      bar.classList.toggle("related", !ids.has(id) && tops.has(id));
      bar.classList.toggle("primary", sel?.type === "fact" && sel.primary === id);
    }
    for (const scene of scope.querySelectorAll<HTMLElement>(".sw-scene")) scene.classList.toggle("selected", ids.has(scene.dataset.scene!));
    for (const lane of this.root.querySelectorAll<HTMLElement>(".sw-lane"))
      lane.classList.toggle("selected", sel?.type === "track" && sel.primary === lane.dataset.track);
    const count = sel && sel.type === "fact" ? sel.ids.length : 0;
    const hint = this.part("selection-hint");
    const text = count > 0 ? `已选 ${count} 个事件` : WORLD_HINT;
    // Painting runs from observers of the deck: touch the text only when it changes.
    if (hint.textContent !== text) hint.textContent = text;
  }

  drawControls(g: Geometry): void {
    const m = this.page.model;
    const c = this.zoomContext();
    this.part("level").textContent = LEVEL_NAMES[m.view.factZoom];
    this.button("zoom-in").disabled = !canZoomIn(c);
    this.button("zoom-out").disabled = !canZoomOut(c);
    this.button("fit").setAttribute("aria-pressed", String(isFitShown(c)));
    this.button("show-all").hidden = !m.tracks.some((t) => t.hidden);
    this.part("window").textContent = windowText(g.window.start, g.window.span);
    const s = slider(c);
    const input = this.part("slider") as HTMLInputElement;
    input.hidden = s.hidden;
    input.value = String(s.value);
  }

  button(action: string): HTMLButtonElement {
    return this.root.querySelector<HTMLButtonElement>(`[data-action="${action}"]`)!;
  }

  /** A wheel or slider change of the view: the page joins changes of one kind into one entry. */
  applyView(kind: ViewEditKind, next: AxisView, release = false): void {
    this.page.viewEdit(kind, release);
    this.setView(next);
  }

  /** Sets the window and level and draws; inside an operation the page already took. */
  setView(next: AxisView): void {
    const view = this.page.model.view;
    view.worldView = next.window;
    view.factZoom = next.level;
    this.draw();
  }

  /** A view change as one operation of its own (buttons, double clicks). */
  viewOperation(next: AxisView): void {
    const start = this.page.startOperation();
    const view = this.page.model.view;
    view.worldView = next.window;
    view.factZoom = next.level;
    this.draw();
    this.page.recordOperation(start, { keepView: true, viewOnly: true });
  }
}

interface ShownLane {
  html: string;
  frame: string;
  el: Element;
  /** The elements of each bar piece shown, by the piece's text. */
  pieces: Map<string, Element[][]>;
}

/** A bar piece is its bar and, when it has one, its bubble. */
function piecesOf(lane: Element, texts: readonly string[]): Map<string, Element[][]> {
  const strip = lane.querySelector(".sw-lane-strip");
  const map = new Map<string, Element[][]>();
  if (!strip) return map;
  const children = [...strip.children];
  let at = 0;
  for (const text of texts) {
    const count = text.includes('class="sw-bubble"') ? 2 : 1;
    const nodes = children.slice(at, at + count);
    at += count;
    map.set(text, [...(map.get(text) ?? []), nodes]);
  }
  return map;
}

function patchStrip(shown: ShownLane, lane: LaneRender, parse: (html: string) => Element[]): void {
  const strip = shown.el.querySelector(".sw-lane-strip")!;
  const old = shown.pieces;
  const next = new Map<string, Element[][]>();
  for (const text of lane.pieces) {
    let nodes = old.get(text)?.pop();
    if (!nodes) {
      nodes = parse(text);
      strip.append(...nodes);
    }
    next.set(text, [...(next.get(text) ?? []), nodes]);
  }
  for (const lists of old.values()) for (const nodes of lists) for (const node of nodes) node.remove();
  shown.pieces = next;
  shown.html = lane.html;
}
