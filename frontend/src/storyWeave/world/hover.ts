// Hovering a bar: the scene under the pointer lights up, the hovered record
// is kept for the page (the reading zone lights its tellings) and, with
// Control held (the page's own keys or the host's), a hint lists the
// event's scenes with the hit one marked.
import type { WeavePage } from "../page/context";
import { coverage, readingName, tellingCounts } from "./events";
import { sceneAt } from "./hits";
import { esc } from "./render";
import type { WorldZone } from "./zone";

/** Leaving the bars clears the hovered record this much later, so moving between bars does not flicker. */
export const HOVER_CLEAR_MS = 150;

/**
 * The record whose bar is hovered on the time axis (an event, or a scene
 * with a bar of its own), one per page: the reading zone lights its
 * tellings, and anyone else may listen.
 */
export interface HoverLink {
  readonly id: string | null;
  /** A bar is hovered: takes effect at once. */
  set(id: string): void;
  /** The pointer left the bars: clears after a short wait unless a bar is hovered again. */
  leave(): void;
  /** Clears at once (a press, a drag, a lost focus). */
  clear(): void;
  /** Called with each change; answers the unsubscribe. */
  listen(fn: (id: string | null) => void): () => void;
  /** Control (or Meta) as the page knows it: its own keys, or the host's. */
  readonly control: boolean;
  /** Control went down or up: whatever the pointer rests on lights again without a move. */
  setControl(pressed: boolean): void;
  listenControl(fn: (pressed: boolean) => void): () => void;
}

function listeners<T>() {
  const set = new Set<(value: T) => void>();
  return {
    add(fn: (value: T) => void): () => void {
      set.add(fn);
      return () => set.delete(fn);
    },
    call(value: T): void {
      for (const fn of set) fn(value);
    },
  };
}

const links = new WeakMap<WeavePage, HoverLink>();

export function hoverLink(page: WeavePage): HoverLink {
  let link = links.get(page);
  if (link) return link;
  let id: string | null = null;
  let control = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const hovered = listeners<string | null>();
  const held = listeners<boolean>();
  const change = (next: string | null) => {
    clearTimeout(timer);
    timer = undefined;
    if (next === id) return;
    id = next;
    hovered.call(id);
  };
  link = {
    get id() {
      return id;
    },
    set: (next) => change(next),
    leave: () => {
      if (id === null || timer !== undefined) return;
      timer = setTimeout(() => change(null), HOVER_CLEAR_MS);
    },
    clear: () => change(null),
    listen: hovered.add,
    get control() {
      return control;
    },
    setControl: (pressed) => {
      if (pressed === control) return;
      control = pressed;
      held.call(control);
    },
    listenControl: held.add,
  };
  links.set(page, link);
  return link;
}

/** The hint's text lines: heading, scene names (the hit one marked) and the state under the pointer. */
export function controlHint(
  z: WorldZone,
  eventId: string,
  hit: string | null,
): { head: string; scenes: { name: string; hit: boolean }[]; state: string } | null {
  const m = z.page.model;
  const scenes = z.cache.indexOf(m.events).scenesByEvent.get(eventId) ?? [];
  if (scenes.length === 0) return null;
  const counts = tellingCounts(m.parts);
  const uses = hit ? coverage(m.events, [], counts, hit).uses : 0;
  return {
    head: `${readingName(m.events, eventId)} · ${scenes.length} 个场景`,
    scenes: scenes.map((s) => ({ name: readingName(m.events, s), hit: s === hit })),
    state: hit === null ? "空档" : uses > 0 ? `已呈现×${uses}` : "未呈现（0 次）",
  };
}

function hintEl(z: WorldZone): HTMLElement {
  let el = z.root.querySelector<HTMLElement>(".sw-control-hint");
  if (!el) {
    el = document.createElement("div");
    el.className = "sw-control-hint";
    el.setAttribute("role", "tooltip");
    z.root.append(el);
  }
  return el;
}

export function hideHover(z: WorldZone): void {
  hoverLink(z.page).leave();
  z.root.querySelector(".sw-control-hint")?.remove();
  for (const el of z.root.querySelectorAll(".sw-bar.hovered, .sw-scene.hovered")) el.classList.remove("hovered");
}

/** What a hover reads of a pointer event; a change of Control replays the last one. */
type HoverPoint = Pick<PointerEvent, "target" | "clientX" | "clientY" | "buttons" | "pointerType" | "ctrlKey" | "metaKey">;

const lastPoints = new WeakMap<WorldZone, HoverPoint>();

/** The pointer left the zone: nothing is under it any more. */
export function leaveHover(z: WorldZone): void {
  lastPoints.delete(z);
  hideHover(z);
}

/**
 * Control went down or up with the pointer resting: the bar under it lights
 * as it would after a move (the bar itself may have been drawn anew since).
 */
export function rehover(z: WorldZone): void {
  const last = lastPoints.get(z);
  if (!last) return void z.root.querySelector(".sw-control-hint")?.remove();
  const under = z.root.ownerDocument.elementFromPoint?.(last.clientX, last.clientY);
  const target = under && z.root.contains(under) ? under : (last.target as Node | null)?.isConnected ? last.target : null;
  if (!target) return hideHover(z);
  hover(z, { ...last, target, ctrlKey: false, metaKey: false });
}

export function hover(z: WorldZone, e: HoverPoint): void {
  lastPoints.set(z, { target: e.target, clientX: e.clientX, clientY: e.clientY, buttons: 0, pointerType: e.pointerType, ctrlKey: false, metaKey: false });
  if (e.buttons !== 0 || z.page.busy() || (e.pointerType && e.pointerType === "touch")) {
    hoverLink(z.page).clear();
    return hideHover(z);
  }
  const bar = (e.target as HTMLElement).closest<HTMLElement>(".sw-bar");
  if (!bar || !z.g) return hideHover(z);
  const m = z.page.model;
  const id = bar.dataset.fact!;
  const index = z.cache.indexOf(m.events);
  const card = index.cards.get(id);
  if (!card) return hideHover(z);
  hoverLink(z.page).set(card.id);
  const rect = bar.getBoundingClientRect();
  const left = bar.offsetLeft;
  const scenes = card.scenes.map((s) => ({ id: s, ...m.events.get(s)! }));
  const px = e.clientX - rect.left + left;
  const hit = sceneAt(
    z.g,
    { x: left, width: bar.offsetWidth || rect.width, top: 0, height: rect.height || 24, start: card.start, end: card.end },
    scenes,
    [],
    px,
    e.clientY - rect.top,
  );
  for (const el of z.root.querySelectorAll(".sw-bar.hovered, .sw-scene.hovered")) el.classList.remove("hovered");
  const control = hoverLink(z.page).control || e.ctrlKey || e.metaKey;
  if (!control || hit === null) bar.classList.add("hovered");
  if (hit) bar.querySelector(`[data-scene="${hit.replace(/["\\]/g, "\\$&")}"]`)?.classList.add("hovered");
  const lines = control && card.id === card.event ? controlHint(z, id, hit) : null;
  if (!lines) return void z.root.querySelector(".sw-control-hint")?.remove();
  const el = hintEl(z);
  el.innerHTML =
    `<strong>${esc(lines.head)}</strong><ul>${lines.scenes.map((s) => `<li${s.hit ? ' class="hit"' : ""}>${esc(s.name)}</li>`).join("")}</ul>` +
    `<p>${esc(lines.state)}</p>`;
  const zone = z.root.getBoundingClientRect();
  const height = el.offsetHeight || 120;
  const above = rect.top - zone.top - height - 8 >= 0;
  Object.assign(el.style, { left: `${e.clientX - zone.left + 10}px`, top: `${above ? rect.top - zone.top - height - 8 : rect.bottom - zone.top + 8}px` });
  el.querySelector(".hit")?.scrollIntoView?.({ block: "center" });
}
