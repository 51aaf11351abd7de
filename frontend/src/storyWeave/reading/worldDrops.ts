// Telling an event by dragging its bar (or a scene by its marker) from the
// time axis into the reading zone. The time axis runs the drag and records it
// as its operation (and shows the ghost); this follows the same pointer on the
// page's drag machine and, over the reading zone, shows the target each frame
// and tells the event on release. It stands down once the page's drag machine
// asks the zone for targets itself.
import { move, press, release, type DragState } from "../gestures/drag";
import { dropOnReading, readingTargetAt, showDrop, type ReadingDrag } from "./drag";
import type { ReadingZone } from "./zone";

interface Session {
  state: DragState;
  drag: ReadingDrag & { kind: "fact" };
  pointerId: number;
  pointer: { x: number; y: number };
}

/** The event or scene a press on the time axis would drag into the reading zone, or null. */
export function pressedFact(target: HTMLElement, control: boolean): { id: string; scene: boolean } | null {
  if (!target.closest?.("#weave-world") || target.closest("[data-edge]")) return null;
  // A square scene marker drags its scene; with Control, so does any strip of one.
  const scene = target.closest<HTMLElement>(control ? "[data-scene]" : ".sw-marker[data-scene]")?.dataset.scene;
  if (scene) return { id: scene, scene: true };
  const id = target.closest<HTMLElement>(".sw-bar[data-fact]")?.dataset.fact;
  return id ? { id, scene: false } : null;
}

export function wireWorldDrops(zone: ReadingZone): void {
  const doc = zone.root.ownerDocument;
  const page = zone.page;
  const m = page.model;
  let session: Session | null = null;
  let frame = 0;
  const live = () => (session?.state.phase === "dragging" && !session.state.group && !zone.externalDrops ? session : null);

  const hide = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    showDrop(zone, null, 0);
  };

  const step = () => {
    frame = 0;
    const p = live();
    if (!p) return;
    const { x, y } = p.pointer;
    showDrop(zone, readingTargetAt(zone, p.drag, x, y), y);
  };
  const schedule = () => {
    if (!frame) frame = requestAnimationFrame(step);
  };

  doc.addEventListener(
    "pointerdown",
    (event) => {
      session = null;
      if (event.button !== 0 || zone.externalDrops || page.busy()) return;
      const found = pressedFact(event.target as HTMLElement, event.ctrlKey || event.metaKey);
      if (!found || !m.events.has(found.id)) return;
      const s = m.view.selection;
      const selected = s?.type === "fact" && s.ids.includes(found.id);
      const candidate = {
        kind: found.scene ? "scene" : "fact",
        id: found.id,
        selected,
        selectedCount: s?.type === "fact" ? s.ids.length : 0,
        horizontal: false,
        x: event.clientX,
        y: event.clientY,
      } as const;
      session = {
        state: press(candidate),
        drag: { kind: "fact", factId: found.id },
        pointerId: event.pointerId,
        pointer: { x: event.clientX, y: event.clientY },
      };
    },
    true,
  );

  doc.addEventListener(
    "pointermove",
    (event) => {
      const p = session;
      if (!p || p.pointerId !== event.pointerId) return;
      p.state = move(p.state, event.clientX, event.clientY).state;
      p.pointer = { x: event.clientX, y: event.clientY };
      if (live()) schedule();
    },
    true,
  );
  zone.q("[data-rd-scroller]").addEventListener("scroll", () => live() && schedule());

  doc.addEventListener(
    "pointerup",
    (event) => {
      const p = live();
      if (!p || p.pointerId !== event.pointerId) {
        session = null;
        return;
      }
      hide();
      session = null;
      if (release(p.state) !== "drop" || !m.events.has(p.drag.factId)) return;
      const found = readingTargetAt(zone, p.drag, event.clientX, event.clientY);
      if (found) dropOnReading(zone, p.drag, found.target);
    },
    true,
  );

  // A drag the time axis cancels (Escape, a lost pointer or focus) tells nothing.
  const drop = () => {
    if (live()) hide();
    session = null;
  };
  doc.addEventListener("keydown", (event) => event.key === "Escape" && drop(), true);
  doc.defaultView?.addEventListener("blur", drop);
  doc.addEventListener("pointercancel", drop, true);
}
