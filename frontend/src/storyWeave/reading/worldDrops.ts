// Telling an event by dragging its bar from the time axis into the reading
// zone. The time axis runs the drag and records it as its operation; this
// watches the same pointer and, over the reading zone, shows the target and
// tells the event on release. It stands down once the page's drag machine
// asks the zone for targets itself.
import { dropOnReading, edgeScroll, readingTargetAt, showDrop, type ReadingDrag } from "./drag";
import type { ReadingZone } from "./zone";

const DRAG_START_PX = 5;

export function wireWorldDrops(zone: ReadingZone): void {
  const doc = zone.root.ownerDocument;
  const page = zone.page;
  let pressed: { drag: ReadingDrag; x: number; y: number; pointerId: number; moved: boolean } | null = null;
  const hide = () => showDrop(zone, null, 0);

  doc.addEventListener(
    "pointerdown",
    (event) => {
      pressed = null;
      if (event.button !== 0 || zone.externalDrops) return;
      const target = event.target as HTMLElement;
      if (!target.closest || target.closest("#weave-reading")) return;
      const scene = event.ctrlKey ? target.closest<HTMLElement>("[data-scene]") : null;
      const bar = target.closest<HTMLElement>(".sw-bar[data-fact], [data-scene-marker]");
      const factId = scene?.dataset.scene ?? bar?.dataset.fact ?? bar?.dataset.sceneMarker;
      if (!factId || !page.model.events.has(factId)) return;
      pressed = { drag: { kind: "fact", factId }, x: event.clientX, y: event.clientY, pointerId: event.pointerId, moved: false };
    },
    true,
  );

  doc.addEventListener(
    "pointermove",
    (event) => {
      const p = pressed;
      if (!p || p.pointerId !== event.pointerId || zone.externalDrops) return;
      if (!p.moved && Math.hypot(event.clientX - p.x, event.clientY - p.y) < DRAG_START_PX) return;
      p.moved = true;
      edgeScroll(zone, event.clientX, event.clientY);
      showDrop(zone, readingTargetAt(zone, p.drag, event.clientX, event.clientY), event.clientY);
    },
    true,
  );

  doc.addEventListener(
    "pointerup",
    (event) => {
      const p = pressed;
      pressed = null;
      if (!p || p.pointerId !== event.pointerId || !p.moved || zone.externalDrops) return;
      hide();
      const found = readingTargetAt(zone, p.drag, event.clientX, event.clientY);
      if (found) dropOnReading(zone, p.drag, found.target);
    },
    true,
  );

  // A drag the time axis cancels (Escape, a lost focus) tells nothing either.
  const drop = () => {
    if (pressed?.moved) hide();
    pressed = null;
  };
  doc.addEventListener("keydown", (event) => event.key === "Escape" && drop(), true);
  doc.defaultView?.addEventListener("blur", drop);
  doc.addEventListener(
    "pointercancel",
    () => {
      if (pressed?.moved) hide();
      pressed = null;
    },
    true,
  );
}
