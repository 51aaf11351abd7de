// The world zone: the event time axis with its story lines, events, folds,
// timing edits and moves. It renders into the page's world container and
// handles its events by delegation.
import type { WeavePage } from "../page/context";
import { addTrack, createEvent, editEndpoint, renameEvent, renameTrack, showAllTracks, toggleTrack, zoomButton, zoomToEvent } from "./actions";
import { applyProjected, edgeLabel, edgeStep, startEdgeDrag } from "./edges";
import { wireFoldHint } from "./foldHint";
import { hover, hoverLink, leaveHover, rehover } from "./hover";
import { closeInlineBox } from "./inline";
import { hideInspector, refreshInspector, showInspector, wireInspector } from "./inspector";
import type { LaneTarget } from "./drops";
import { dropOnLane, indicator, laneTargetAt, stripLeft } from "./laneDrop";
import { cancelDrag, dragRunning, pointerDown, pointerMove, pointerUp } from "./pointer";
import { closeFoldMenu, foldStretch, openFoldMenu, rulerCancel, rulerDoubleClick, rulerDown, rulerMove, rulerUp } from "./ruler";
import { fromSlider, panByKey, panByPixels, slider, wheel } from "./zoom";
import { attr, WORLD_HINT, WorldZone } from "./zone";
import "./world.css";
import "./overlays.css";

let zone: WorldZone | null = null;

/** The Control key as the host sees it; null when the host lost the focus. */
export function setWorldControl(pressed: boolean | null): void {
  if (!zone) return;
  const link = hoverLink(zone.page);
  const was = link.control;
  link.setControl(pressed === true);
  zone.root.classList.toggle("control-held", link.control);
  if (link.control !== was) rehover(zone);
}

export function worldControl(): boolean {
  return zone ? hoverLink(zone.page).control : false;
}

/** The time axis as the rectangle selection sees it: minutes at screen x and back, and panning. */
export interface WorldAxis {
  minuteAt(clientX: number): number;
  clientXOf(minute: number): number;
  /** The screen stretch of the lanes' time area. */
  timeArea(): { left: number; right: number };
  /** Pans by a number of pixels' worth of time; answers whether the window moved. */
  pan(pixels: number): boolean;
}

export function worldAxis(): WorldAxis | null {
  const z = zone;
  if (!z?.g) return null;
  return {
    minuteAt: (clientX) => z.g!.minuteAt(clientX - stripLeft(z)),
    clientXOf: (minute) => z.g!.x(minute) + stripLeft(z),
    timeArea: () => ({ left: stripLeft(z), right: z.part("scroller").getBoundingClientRect().right }),
    pan: (pixels) => {
      const before = z.g!.projStart;
      z.setView(panByPixels(z.zoomContext(), pixels));
      return z.g!.projStart !== before;
    },
  };
}

/** The time axis's lanes as a scene dragged in from elsewhere on the page sees them. */
export interface WorldLanes {
  /**
   * Where the record lands when its grab minute follows the pointer onto the
   * visible lane under it (not the blank tail); shows the drop indicator.
   * Null, with the indicator hidden, when there is no target.
   */
  targetAt(id: string, grab: number, clientX: number, clientY: number): LaneTarget | null;
  /** Hides the drop indicator. */
  clear(): void;
  /** Moves the record there, selects it, redraws and reports; the caller records the operation. */
  drop(target: LaneTarget): void;
}

export function worldLanes(): WorldLanes | null {
  const z = zone;
  if (!z) return null;
  return {
    targetAt: (id, grab, clientX, clientY) => laneTargetAt(z, id, grab, clientX, clientY),
    clear: () => indicator(z, null, ""),
    drop: (target) => dropOnLane(z, target),
  };
}

export type { LaneTarget };

const SKELETON = `
<header class="sw-world-head">
  <h2 class="sw-world-title">事件时间轴</h2><span class="sw-world-sub">按故事中实际发生的时间排列</span>
  <span class="sw-legend" title="底色跟随事件。短场景和时点用小方块标出，实心表示已讲述，空心表示未讲述。"><span class="told">已讲述</span><span class="untold">未讲述</span><span class="gap">空档</span></span>
  <span class="sw-world-tools">
    <button type="button" data-action="zoom-out" data-view-only aria-label="缩小时间轴">−</button>
    <span class="sw-level" data-world="level"></span>
    <button type="button" data-action="zoom-in" data-view-only aria-label="放大时间轴">＋</button>
    <button type="button" data-action="fit" data-view-only>看全部</button>
    <button type="button" data-action="show-all" hidden>显示所有故事线</button>
    <button type="button" data-action="add-track">＋ 故事线</button>
  </span>
</header>
<div class="sw-world-scroller" data-world="scroller" tabindex="0" aria-label="事件时间轴">
  <div class="sw-ruler-row"><span class="sw-rail-spacer"></span><div class="sw-ruler" data-world="ruler" tabindex="-1"></div></div>
  <div class="sw-lanes-area"><div class="sw-grid-layer" data-world="grid"></div><div class="sw-lanes" data-world="lanes"></div></div>
</div>
<footer class="sw-world-foot">
  <span class="sw-window-text" data-world="window"></span>
  <input type="range" min="0" max="10000" step="1" data-world="slider" data-no-operation aria-label="平移时间轴">
  <span class="sw-world-hint" data-world="selection-hint">${WORLD_HINT}</span>
</footer>`;

function worldRoot(page: WeavePage): HTMLElement {
  for (const id of ["weave-world", "world-zone"]) {
    try {
      const el = page.el(id);
      if (el) return el;
    } catch {
      // the page file names it otherwise
    }
  }
  throw new Error("the page has no world zone container");
}

function onClick(z: WorldZone, e: MouseEvent): void {
  const target = e.target as HTMLElement;
  const button = target.closest<HTMLElement>("[data-action]");
  const track = target.closest<HTMLElement>("[data-track]")?.dataset.track;
  switch (button?.dataset.action) {
    case "add-track":
      return addTrack(z);
    case "show-all":
      return showAllTracks(z);
    case "zoom-in":
      return zoomButton(z, "in");
    case "zoom-out":
      return zoomButton(z, "out");
    case "fit":
      return zoomButton(z, "fit");
    case "track-title":
      return track ? renameTrack(z, track, button) : undefined;
    case "track-toggle":
      return track ? toggleTrack(z, track) : undefined;
    case "track-manage":
      return track ? z.page.select({ scope: "other", type: "track", ids: [track], primary: track }) : undefined;
    case "axis-start":
      return editEndpoint(z, "start", button);
    case "axis-end":
      return editEndpoint(z, "end", button);
  }
  const marker = target.closest<HTMLElement>(".sw-fold-marker");
  if (marker && e.detail === 0 && !e.shiftKey) {
    const fold = z.page.model.timeFolds[Number(marker.dataset.fold)];
    if (fold) foldStretch(z, fold, "toggle", false);
    return;
  }
  const bar = target.closest<HTMLElement>(".sw-bar, .sw-bubble");
  if (bar && e.detail <= 1) {
    const id = bar.dataset.fact!;
    z.page.select({ scope: "world", type: "fact", ids: [id], primary: id });
    clearTimeout(z.openTimer);
    z.openTimer = setTimeout(() => z.page.openEvent(id), 300);
  }
}

function onDoubleClick(z: WorldZone, e: MouseEvent): void {
  const target = e.target as HTMLElement;
  if (target.closest(".sw-ruler")) return rulerDoubleClick(z, e);
  const bar = target.closest<HTMLElement>(".sw-bar, .sw-bubble");
  if (bar) {
    clearTimeout(z.openTimer);
    const id = bar.dataset.fact!;
    const anchor = z.root.querySelector<HTMLElement>(`.sw-bar[data-fact="${attr(id)}"]`) ?? bar;
    return target.closest("[data-part=title]") ? renameEvent(z, id, anchor) : zoomToEvent(z, id);
  }
  const strip = target.closest<HTMLElement>("[data-strip]");
  if (strip && !z.page.busy()) createEvent(z, strip.dataset.strip!, e.clientX - stripLeft(z));
}

function onWheel(z: WorldZone, e: WheelEvent): void {
  if (dragRunning(z) || !z.g || e.ctrlKey) return;
  e.preventDefault();
  z.applyView(Math.abs(e.deltaX) > Math.abs(e.deltaY) || e.shiftKey ? "world-pan" : "world-zoom", wheel(z.zoomContext(), e, e.clientX - stripLeft(z)));
}

function onKey(z: WorldZone, e: KeyboardEvent): void {
  if (e.key === "Escape") {
    if (cancelDrag(z) || rulerCancel(z)) return;
    closeFoldMenu(z);
    if (z.rulerRange || z.rulerAnchor !== null) {
      z.rulerRange = null;
      z.rulerAnchor = null;
      z.draw();
    }
    return;
  }
  const target = e.target as HTMLElement;
  const handle = target.closest<HTMLElement>("[data-edge]");
  if ((e.key === "ArrowLeft" || e.key === "ArrowRight") && handle && !z.page.busy()) {
    e.preventDefault();
    return stepHandle(z, handle, e.key === "ArrowLeft" ? -1 : 1);
  }
  if ((e.key === "ArrowLeft" || e.key === "ArrowRight") && target === z.part("scroller")) {
    e.preventDefault();
    z.viewOperation(panByKey(z.zoomContext(), e.key === "ArrowLeft" ? -1 : 1));
  }
}

/** An arrow key on a focused edge handle: one snapped step, applied as one operation. */
function stepHandle(z: WorldZone, handle: HTMLElement, direction: -1 | 1): void {
  const id = handle.closest<HTMLElement>(".sw-bar")?.dataset.fact;
  const edge = handle.dataset.edge as "start" | "end";
  const m = z.page.model;
  const g = z.g;
  if (!id || !g) return;
  const drag = startEdgeDrag(g, z.cache.indexOf(m.events), m.events, id, edge);
  const next = drag && edgeStep(g, drag, direction);
  if (!drag || !next) return;
  const start = z.page.startOperation();
  applyProjected(m.events, id, next);
  z.page.redraw();
  z.page.report(edgeLabel(drag, m.events));
  z.page.recordOperation(start);
  z.root.querySelector<HTMLElement>(`.sw-bar[data-fact="${attr(id)}"] [data-edge="${edge}"]`)?.focus();
}

function wire(z: WorldZone): void {
  const root = z.root;
  root.addEventListener("click", (e) => onClick(z, e));
  root.addEventListener("dblclick", (e) => onDoubleClick(z, e));
  root.addEventListener("pointerdown", (e) => {
    if ((e.target as HTMLElement).closest(".sw-ruler")) rulerDown(z, e);
    else pointerDown(z, e);
  });
  // A drag follows the pointer over the whole page: the lanes under it are built anew while it moves.
  document.addEventListener("pointermove", (e) => pointerMove(z, e));
  document.addEventListener("pointerup", (e) => pointerUp(z, e));
  root.addEventListener("pointermove", (e) => {
    rulerMove(z, e);
    if (!dragRunning(z)) hover(z, e);
  });
  root.addEventListener("pointerleave", () => leaveHover(z));
  root.addEventListener("pointerup", () => rulerUp(z));
  document.addEventListener("pointercancel", () => cancelDrag(z));
  root.addEventListener("lostpointercapture", () => {
    if (dragRunning(z)) cancelDrag(z);
  });
  root.addEventListener("contextmenu", (e) => {
    if ((e.target as HTMLElement).closest(".sw-ruler")) openFoldMenu(z, e);
  });
  z.part("scroller").addEventListener("wheel", (e) => onWheel(z, e), { passive: false });
  // Lanes drawn out of sight keep an older drawing until they come into view.
  z.part("scroller").addEventListener("scroll", () => z.drawStale(), { passive: true });
  window.addEventListener("scroll", () => z.drawStale(), { passive: true });
  const input = z.part("slider") as HTMLInputElement;
  input.addEventListener("input", () => {
    const c = z.zoomContext();
    z.applyView("world-slider", fromSlider(c, slider(c), Number(input.value)));
  });
  input.addEventListener("change", () => z.page.viewEdit("world-slider", true));
  root.addEventListener("keydown", (e) => onKey(z, e));
  // Escape ends a drag wherever the focus is, before the page clears the selection.
  document.addEventListener(
    "keydown",
    (e) => {
      if (e.key === "Escape" && dragRunning(z) && cancelDrag(z)) e.preventDefault();
    },
    true,
  );
  // Control counts wherever the focus is in the page, not only inside the zone.
  for (const type of ["keydown", "keyup"] as const)
    document.addEventListener(type, (e) => {
      if (e.key === "Control" || e.key === "Meta") setWorldControl(type === "keydown");
    });
  window.addEventListener("blur", () => {
    setWorldControl(false);
    cancelDrag(z);
  });
}

export function mountWorld(page: WeavePage): void {
  const root = worldRoot(page);
  root.classList.add("sw-world");
  root.innerHTML = SKELETON;
  const z = new WorldZone(page, root);
  zone = z;
  wire(z);
  wireInspector(z);
  wireFoldHint(z);
  const scroller = z.part("scroller");
  page.register("world", {
    redraw: function redraw() {
      if (z.deferFirst(redraw)) return;
      z.draw();
      refreshInspector(z);
    },
    invalidate: () => z.invalidate(),
    selectionChanged: (selection, options) => {
      z.paintSelection();
      if (options.inspect === false) return;
      const mine = selection && (selection.type === "fact" || selection.type === "track");
      if (!mine) return hideInspector(z);
      const show = () => {
        if (page.model.view.selection === selection) showInspector(z, selection.type as "fact" | "track", selection.primary);
      };
      if (options.delay) page.showWhenSettled(show);
      else show();
    },
    closeMenus: () => {
      closeFoldMenu(z);
      closeInlineBox();
    },
    scrollPosition: () => ({ left: scroller.scrollLeft, top: scroller.scrollTop }),
    setScrollPosition: (p) => {
      scroller.scrollTop = p.top;
    },
    reveal: (kind, id) => {
      if (kind !== "event" || !page.model.events.has(id)) return false;
      const track = page.model.tracks.find((t) => t.id === page.model.events.get(id)!.track);
      if (track?.hidden) track.hidden = false;
      page.select({ scope: "world", type: "fact", ids: [id], primary: id }, { announce: false });
      z.draw(true);
      root.querySelector(`.sw-bar[data-fact="${attr(id)}"]`)?.scrollIntoView?.({ block: "nearest" });
      return true;
    },
  });
}

export { WorldZone };
export { openEventDialog } from "./dialog";
