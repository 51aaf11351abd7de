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
}

const links = new WeakMap<WeavePage, HoverLink>();

export function hoverLink(page: WeavePage): HoverLink {
  let link = links.get(page);
  if (link) return link;
  let id: string | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const listeners = new Set<(id: string | null) => void>();
  const change = (next: string | null) => {
    clearTimeout(timer);
    timer = undefined;
    if (next === id) return;
    id = next;
    for (const fn of listeners) fn(id);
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
    listen: (fn) => {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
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

export function hover(z: WorldZone, e: PointerEvent): void {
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
  const control = z.control || e.ctrlKey || e.metaKey;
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
