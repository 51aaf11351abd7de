// The world zone's drawing: it computes the axis geometry from the model,
// draws the ruler, the lanes and the footer into its containers, and keeps
// the lane layouts until an edit drops them.
import type { ViewEditKind, WeavePage } from "../page/context";
import { fitWindow, geometry, homeWindow, LEVEL_NAMES, type AxisView, type Geometry, type Span } from "./axis";
import { tellingCounts } from "./events";
import type { Projection } from "./folds";
import { cachedMeasure, roughMeasure, summedMeasure, type Measure } from "./lanes";
import { laneFrame, laneHtml, renderGrid, renderLanes, renderRuler, WorldCache, type LaneRender, type SkippedLane, type WorldData } from "./render";
import { hideFoldHint } from "./foldHint";
import { FILL_BUDGET_MS, FILL_CHUNK, FILL_STEP, splitBySight } from "./fill";
import type { RulerPress, WorldDrag } from "./presses";
import { windowText } from "./time";
import { canZoomIn, canZoomOut, isFitShown, slider, type ZoomContext } from "./zoom";

function pageMeasure(): Measure {
  if (typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent)) return cachedMeasure(roughMeasure);
  const context = document.createElement("canvas").getContext("2d");
  if (!context) return cachedMeasure(roughMeasure);
  const family = getComputedStyle(document.documentElement).fontFamily || "sans-serif";
  return cachedMeasure(summedMeasure(context, family));
}

/** The label widths a lane's frame is placed by before its drawing measures them. */
const frameMeasure = cachedMeasure(roughMeasure);

/** An id as the value of an attribute selector in double quotes. */
export const attr = (id: string): string => id.replace(/["\\]/g, "\\$&");

export const WORLD_HINT = "点事件进入编辑 · 按住 Ctrl 看场景";

/** Beyond this many pixels of pan the bars' layer starts again from the window (layouts keep to safe sizes). */
const MAX_PAN_SHIFT = 20000;

/** How far past the view a lane drawn for the first time still counts as in sight. */
const SIGHT_MARGIN = 120;

export class WorldZone {
  readonly cache = new WorldCache();
  readonly measure: Measure;
  g: Geometry | null = null;
  rulerRange: Span | null = null;
  rulerAnchor: number | null = null;
  /** Kept while an edge drag runs: the projection from its start. */
  dragProjection: Projection | null = null;
  openTimer: ReturnType<typeof setTimeout> | undefined = undefined;
  /** The pointer drag of a bar or an edge, from its press to its end. */
  drag: WorldDrag | null = null;
  /** A press on the ruler, until its release or cancel. */
  rulerPress: RulerPress | null = null;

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

  /** The lanes now shown whose box lies outside the scroller's or the window's view. */
  private outOfSight(margin = 0): Set<string> {
    const out = new Set<string>();
    const view = this.part("scroller").getBoundingClientRect();
    // Nothing laid out (a page not shown yet): everything counts as in sight.
    if (view.height <= 0) return out;
    const top = Math.max(view.top, 0);
    const bottom = Math.min(view.bottom, typeof innerHeight === "number" && innerHeight > 0 ? innerHeight : view.bottom);
    for (const [id, shown] of this.shownLanes) {
      if (!shown.el.isConnected) continue;
      const r = shown.el.getBoundingClientRect();
      if (r.bottom <= top - margin || r.top >= bottom + margin) out.add(id);
    }
    return out;
  }

  /** After a scroll: draws the lanes that came into view with an older drawing. */
  drawStale(): void {
    if (this.stale.size === 0 || !this.g) return;
    const sight = this.awayLanes();
    if ([...this.stale].some((id) => !sight.has(id))) this.draw();
  }

  /** Lanes placed as frames whose bars were never built yet. */
  private unfilled = new Set<string>();

  /** The lanes out of sight: those never filled count the margin past the view as in sight. */
  private awayLanes(): Set<string> {
    const away = this.outOfSight();
    if (this.unfilled.size === 0) return away;
    const near = this.outOfSight(SIGHT_MARGIN);
    for (const id of this.unfilled) if (!near.has(id)) away.delete(id);
    return away;
  }

  private fillTimer: ReturnType<typeof setTimeout> | undefined;

  /**
   * Of the lanes in sight that get their first drawing or replace an older
   * one, keeps the topmost and leaves the others to the next task, one lane
   * a task, so that opening or scrolling never builds every lane at once.
   */
  private oneFill(lanes: (LaneRender | SkippedLane)[], unseen: ReadonlySet<string>): (LaneRender | SkippedLane)[] {
    if (!this.laidOut()) return lanes;
    let filled = false;
    let deferred = false;
    const out = lanes.map((l) => {
      if ("skipped" in l || (!unseen.has(l.track.id) && !this.stale.has(l.track.id))) return l;
      if (!filled) {
        filled = true;
        return l;
      }
      deferred = true;
      return { track: l.track, skipped: true as const };
    });
    if (deferred) this.fillLater();
    return out;
  }

  /** Set once the first drawing was put off: it is put off only once. */
  private firstPutOff = false;

  /**
   * Whether the zone's first drawing, as a shown page opens, waits for the
   * next task (then `draw` runs there, unless a drawing came first): the zone
   * above it is written and shown in the task that opens the page, this one after.
   */
  deferFirst(draw: () => void): boolean {
    if (!this.page.model.flags.opening || this.firstPutOff || this.g || this.shownLanes.size > 0 || !this.laidOut()) return false;
    this.firstPutOff = true;
    setTimeout(() => {
      if (!this.g) draw();
    }, 0);
    return true;
  }

  /** Whether the page lays the zone out (not so in a page not shown yet). */
  private laidOut(): boolean {
    return this.part("scroller").getBoundingClientRect().height > 0;
  }

  /** Draws the lanes in sight that wait for their bars, in a task of their own. */
  private fillLater(): void {
    if (this.fillTimer !== undefined) return;
    this.fillTimer = setTimeout(() => {
      this.fillTimer = undefined;
      this.drawStale();
    }, 0);
  }

  /** The projected minute the bars' layer is placed from; it stays while the view pans. */
  private panAnchor: number | null = null;

  /** How far the bars' layer is moved back: the pixels from the anchor to the window's start. */
  private panShift(g: Geometry): number {
    const far = (anchor: number) => Math.abs((g.projStart - anchor) * g.scale) > MAX_PAN_SHIFT;
    if (this.panAnchor === null || !Number.isFinite(this.panAnchor) || far(this.panAnchor)) this.panAnchor = g.projStart;
    return (g.projStart - this.panAnchor) * g.scale;
  }

  /** Lanes out of sight that kept an older drawing; they are drawn when they come into view. */
  private stale = new Set<string>();

  /**
   * Draws the zone. Lanes out of sight (outside the scroller or the window)
   * keep what they show and are drawn once they come into view; `all` draws
   * every lane (before a bar is looked up to be revealed).
   */
  draw(all = false): void {
    const m = this.page.model;
    const g = this.geometry();
    this.g = g;
    hideFoldHint(this, true);
    const data = this.data();
    const shift = this.panShift(g);
    const hidden = all ? new Set<string>() : this.awayLanes();
    // Lanes not shown before are placed as empty frames first: those that
    // land out of sight get their bars once a scroll brings them in. A frame's
    // height comes from rough label widths (its rows' heights hardly depend
    // on them); the lane's own drawing measures them and sets it.
    const first = this.shownLanes.size === 0;
    const unseen = all ? new Set<string>() : new Set(data.tracks.filter((t) => !this.shownLanes.get(t.id)?.el.isConnected).map((t) => t.id));
    if (unseen.size > 0) {
      const index = this.cache.indexOf(data.events);
      this.placeLanes(
        data.tracks.map((track) => (unseen.has(track.id) ? { track, ...laneFrame(data, index, g, track, frameMeasure) } : { track, skipped: true as const })),
      );
      if (first && !this.firstPutOff && this.laidOut()) {
        // The zone's first drawing on a shown page: its bars wait for the next
        // task, when the zones below and above have been written and laid out
        // (a first drawing put off to a task of its own comes after them).
        for (const id of unseen) hidden.add(id);
        this.fillLater();
      } else for (const id of this.outOfSight(SIGHT_MARGIN)) if (unseen.has(id)) hidden.add(id);
    }
    let lanes = renderLanes(data, this.cache, g, this.measure, shift, (t) => hidden.has(t.id));
    this.sight = all ? null : { from: shift - g.width, to: shift + 2 * g.width };
    this.putIn = 0;
    if (!all) lanes = this.oneFill(lanes, unseen);
    this.stale = new Set(lanes.filter((l) => "skipped" in l).map((l) => l.track.id));
    for (const l of lanes) {
      if (!("skipped" in l)) this.unfilled.delete(l.track.id);
      else if (unseen.has(l.track.id)) this.unfilled.add(l.track.id);
    }
    this.placeLanes(lanes);
    if (all) this.fillPending(Infinity);
    const layer = `translateX(${-shift}px)`;
    for (const lane of lanes) {
      if ("skipped" in lane) continue;
      const el = this.shownLanes.get(lane.track.id)?.el.querySelector<HTMLElement>(".sw-lane-bars");
      if (el && el.style.transform !== layer) el.style.transform = layer;
    }
    this.put("grid", renderGrid(g, m.timeFolds));
    this.put("ruler", renderRuler(g, m.timeFolds, this.rulerRange));
    this.drawControls(g);
  }

  private shownLanes = new Map<string, ShownLane>();

  /** The layer's range whose pieces a drawing puts in at once (null: all of them). */
  private sight: { from: number; to: number } | null = null;

  private pendingTimer: ReturnType<typeof setTimeout> | undefined;

  /** Splits pieces to add into those put in now and those left to later tasks. */
  private split(texts: readonly string[]): { now: string[]; later: string[] } {
    const room = Math.max(0, FILL_CHUNK - this.putIn);
    const split = this.sight ? splitBySight(texts, this.sight.from, this.sight.to, room) : { now: [...texts], later: [] };
    this.putIn += split.now.length;
    if (split.later.length > 0) this.fillPendingLater();
    return split;
  }

  private fillPendingLater(): void {
    this.pendingTimer ??= setTimeout(() => {
      this.pendingTimer = undefined;
      this.fillPending(FILL_BUDGET_MS);
    }, 0);
  }

  /** Pieces put in by the drawing of this task, against `FILL_CHUNK`. */
  private putIn = 0;

  /** Puts pending pieces in for at most `budget` ms and `FILL_CHUNK` pieces, then leaves the rest to the next task. */
  fillPending(budget: number): void {
    const until = performance.now() + budget;
    const paint = (scope: ParentNode) => this.paintSelection(scope);
    let left = budget === Infinity ? Infinity : FILL_CHUNK;
    for (const shown of this.shownLanes.values()) {
      while (shown?.pending.length) {
        if (left <= 0 || performance.now() >= until) return this.fillPendingLater();
        const step = shown.pending.splice(0, Math.min(FILL_STEP, left));
        left -= step.length;
        addPieces(shown, step, paint);
      }
    }
  }
  private shownParts = new Map<string, string>();

  /** Replaces a container's content only when its text changed. */
  private put(name: string, html: string): void {
    if (this.shownParts.get(name) === html) return;
    this.shownParts.set(name, html);
    this.part(name).innerHTML = html;
  }

  /**
   * Puts the lanes in order, building only what changed: a lane whose frame
   * stayed keeps its element and the pieces whose text stayed (pieces are
   * placed absolutely, so their order in the layer does not matter). What is
   * built is painted.
   */
  private placeLanes(lanes: readonly (LaneRender | SkippedLane)[]): void {
    const container = this.part("lanes");
    const next = new Map<string, ShownLane>();
    const paint = (scope: ParentNode) => this.paintSelection(scope);
    const built: Element[] = [];
    lanes.forEach((lane, i) => {
      let shown = this.shownLanes.get(lane.track.id);
      if ("skipped" in lane) {
        next.set(lane.track.id, shown!);
        const at = container.children[i];
        if (at !== shown!.el) container.insertBefore(shown!.el, at ?? null);
        return;
      }
      const same = shown !== undefined && shown.el.isConnected && shown.frame === lane.frame;
      if (shown && same && !samePieces(shown.texts, lane.pieces)) {
        patchLayer(shown, lane, paint, (texts) => this.split(texts));
      } else if (!shown || !same) {
        const { now, later } = this.split(lane.pieces);
        const el = parse(laneHtml({ ...lane, pieces: now }))[0];
        shown = { frame: lane.frame, texts: lane.pieces, el, pieces: piecesOf(el, now), pending: later };
        built.push(el);
      }
      next.set(lane.track.id, shown);
      const height = `${lane.layout.height}px`;
      const el = shown.el as HTMLElement;
      if (el.style.height !== height) el.style.height = height;
      const at = container.children[i];
      if (at !== shown.el) container.insertBefore(shown.el, at ?? null);
    });
    while (container.children.length > lanes.length) container.lastElementChild!.remove();
    this.shownLanes = next;
    for (const el of built) paint(el);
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
  frame: string;
  texts: readonly string[];
  el: Element;
  /** The elements of each piece shown, by the piece's text. */
  pieces: Map<string, Element[]>;
  /** Pieces of `texts` not in the layer yet: later tasks put them in. */
  pending: string[];
}

const template = typeof document === "undefined" ? null : document.createElement("template");

function parse(html: string): Element[] {
  template!.innerHTML = html;
  return [...template!.content.children];
}

/** Pieces come from a memo, so a kept piece is the very same string. */
function samePieces(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((text, i) => text === b[i]);
}

/** Each piece (a bar or a bubble) is one element of the bars' layer, in order. */
function piecesOf(lane: Element, texts: readonly string[]): Map<string, Element[]> {
  const layer = lane.querySelector(".sw-lane-bars");
  const map = new Map<string, Element[]>();
  if (!layer) return map;
  const children = [...layer.children];
  texts.forEach((text, i) => {
    const list = map.get(text);
    if (list) list.push(children[i]);
    else map.set(text, [children[i]]);
  });
  return map;
}

/** Keeps the pieces whose text stayed, removes the others and adds the new ones, painted. */
function patchLayer(
  shown: ShownLane,
  lane: LaneRender,
  paint: (scope: ParentNode) => void,
  split: (texts: readonly string[]) => { now: string[]; later: string[] },
): void {
  const old = shown.pieces;
  const next = new Map<string, Element[]>();
  const keep = (text: string, el: Element) => {
    const list = next.get(text);
    if (list) list.push(el);
    else next.set(text, [el]);
  };
  const fresh: string[] = [];
  for (const text of lane.pieces) {
    const el = old.get(text)?.pop();
    if (el) keep(text, el);
    else fresh.push(text);
  }
  for (const list of old.values()) for (const el of list) el.remove();
  const { now, later } = split(fresh);
  shown.pieces = next;
  shown.texts = lane.pieces;
  shown.pending = later;
  addPieces(shown, now, paint);
}

/** Parses pieces at once (one element per piece, in order), paints them and adds them to the lane's layer. */
function addPieces(shown: ShownLane, texts: readonly string[], paint: (scope: ParentNode) => void): void {
  if (texts.length === 0) return;
  const layer = shown.el.querySelector(".sw-lane-bars");
  if (!layer) return;
  const els = parse(texts.join(""));
  const made = document.createDocumentFragment();
  texts.forEach((text, i) => {
    const list = shown.pieces.get(text);
    if (list) list.push(els[i]);
    else shown.pieces.set(text, [els[i]]);
  });
  made.append(...els);
  paint(made);
  layer.append(made);
}
