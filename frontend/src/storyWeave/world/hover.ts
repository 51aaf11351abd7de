// Hovering a bar: the scene under the pointer lights up and, with Control
// held (the page's own keys or the host's), a hint lists the event's scenes
// with the hit one marked.
import { coverage, readingName, tellingCounts } from "./events";
import { sceneAt } from "./hits";
import { esc } from "./render";
import type { WorldZone } from "./zone";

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
  z.root.querySelector(".sw-control-hint")?.remove();
  for (const el of z.root.querySelectorAll(".sw-bar.hovered, .sw-scene.hovered")) el.classList.remove("hovered");
}

export function hover(z: WorldZone, e: PointerEvent): void {
  if (e.buttons !== 0 || z.page.busy() || (e.pointerType && e.pointerType === "touch")) return hideHover(z);
  const bar = (e.target as HTMLElement).closest<HTMLElement>(".sw-bar");
  if (!bar || !z.g) return hideHover(z);
  const m = z.page.model;
  const id = bar.dataset.fact!;
  const index = z.cache.indexOf(m.events);
  const card = index.cards.get(id);
  if (!card) return hideHover(z);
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
