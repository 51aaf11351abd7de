// Dragging a scene's clip out of the event's internal timeline, through the
// page's drag machine: along its own row it reorders the scenes; over a lane
// of the time axis it moves the scene there; over the reading zone it tells
// the scene there.
import { ghostPlace, ghostText, idle, move, press, release, type DragState } from "../../gestures/drag";
import type { WeavePage } from "../../page/context";
import { dropOnReading, readingTargetAt, showDrop } from "../../reading/drag";
import type { ReadingTarget } from "../../reading/targets";
import type { ReadingZone } from "../../reading/zone";
import { quoted } from "../../reading/names";
import { worldLanes, type LaneTarget } from "../index";
import { nameOf } from "./records";
import { planReorder, reorderTarget } from "./reorder";

type Over =
  | { where: "timeline"; target: ReturnType<typeof reorderTarget> }
  | { where: "lane"; target: LaneTarget | null }
  | { where: "reading"; target: ReadingTarget | null }
  | { where: "none" };

/** The minute of a scene at the same fraction of its range as the press was of its clip's width. */
function grabMinute(scene: { start: number; end: number }, fraction: number): number {
  return scene.start + fraction * (scene.end - scene.start);
}

/** `pick` makes the moved scene the timeline's picked child. */
export function mountClipDrag(page: WeavePage, inspector: HTMLElement, pick: (scene: string) => void): { justDragged(): boolean } {
  let drag: DragState = idle;
  let row: HTMLElement | null = null;
  let dragged = false;
  /** Where the clip was pressed, as a fraction of its width. */
  let fraction = 0;
  const ghost = page.el("weave-drag-ghost");
  const indicator = page.el("weave-drop-indicator");
  const reading = () => page.zoneOf("reading") as ReadingZone | undefined;
  const clipsOf = (r: HTMLElement) =>
    [...r.querySelectorAll<HTMLElement>("[data-scene]")].map((el) => {
      const box = el.getBoundingClientRect();
      return { id: el.dataset.scene!, left: box.left, right: box.right };
    });
  const inside = (el: HTMLElement | null | undefined, x: number, y: number) => {
    const box = el?.getBoundingClientRect();
    return !!box && x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
  };
  /**
   * What the pointer is over: the timeline (by its box), else the reading
   * zone, else a lane of the time axis not hidden under the inspector.
   */
  const overAt = (id: string, x: number, y: number): Over => {
    const section = row?.closest<HTMLElement>("[data-internal-timeline]");
    if (row && inside(section, x, y)) return { where: "timeline", target: reorderTarget(clipsOf(row), id, x, page.model.events) };
    const zone = reading();
    if (zone && inside(zone.root, x, y)) return { where: "reading", target: readingTargetAt(zone, { kind: "fact", factId: id }, x, y) };
    const lanes = worldLanes();
    const scene = page.model.events.get(id);
    if (!lanes || !scene || inside(inspector, x, y)) return { where: "none" };
    const target = lanes.targetAt(id, grabMinute(scene, fraction), x, y);
    return target ? { where: "lane", target } : { where: "none" };
  };
  const stop = () => {
    drag = idle;
    row = null;
    ghost.hidden = true;
    indicator.hidden = true;
    worldLanes()?.clear();
    const zone = reading();
    if (zone) showDrop(zone, null, 0);
  };
  inspector.addEventListener("pointerdown", (e) => {
    const clip = (e.target as HTMLElement).closest<HTMLElement>("[data-internal-timeline] [data-scene]");
    dragged = false;
    if (!clip || e.button !== 0 || page.busy()) return;
    const sel = page.model.view.selection;
    const id = clip.dataset.scene!;
    row = clip.closest<HTMLElement>("[data-inner-row]");
    const box = clip.getBoundingClientRect();
    fraction = box.width > 0 ? Math.min(1, Math.max(0, (e.clientX - box.left) / box.width)) : 0;
    drag = press({ kind: "clip", id, selected: !!sel?.ids.includes(id), selectedCount: 1, horizontal: false, x: e.clientX, y: e.clientY });
  });
  document.addEventListener("pointermove", (e) => {
    if (drag.phase === "idle" || !row) return;
    const moved = move(drag, e.clientX, e.clientY);
    drag = moved.state;
    if (drag.phase !== "dragging") return;
    if (moved.started) {
      // Its cut menu closes and its scene is picked; picking draws the row anew.
      page.el("weave-event-menu").hidden = true;
      pick(drag.candidate.id);
      row =
        inspector
          .querySelector<HTMLElement>(`[data-internal-timeline] [data-scene="${quoted(drag.candidate.id)}"]`)
          ?.closest<HTMLElement>("[data-inner-row]") ?? row;
    }
    const id = drag.candidate.id;
    const over = overAt(id, e.clientX, e.clientY);
    const text = ghostText("clip", nameOf(page.model.events.get(id)), over.where, null);
    ghost.querySelector(".weave-ghost-caption")!.textContent = text.caption;
    ghost.querySelector(".weave-ghost-name")!.textContent = text.name;
    ghost.hidden = false;
    const at = ghostPlace({ x: e.clientX, y: e.clientY }, { w: ghost.offsetWidth, h: ghost.offsetHeight }, { w: innerWidth, h: innerHeight });
    Object.assign(ghost.style, { left: `${at.x}px`, top: `${at.y}px` });
    const zone = reading();
    if (zone) showDrop(zone, over.where === "reading" ? over.target : null, e.clientY);
    if (over.where !== "lane") worldLanes()?.clear();
    if (over.where !== "timeline") {
      indicator.hidden = true;
      return;
    }
    indicator.hidden = !over.target;
    if (over.target) {
      const box = row.getBoundingClientRect();
      Object.assign(indicator.style, { left: `${e.clientX}px`, top: `${box.top}px`, height: `${box.height}px` });
      indicator.querySelector(".weave-drop-label")!.textContent = over.target.label;
    }
  });
  // A cancelled pointer or a window losing focus drops the drag unrecorded.
  document.addEventListener("pointercancel", stop);
  window.addEventListener("blur", () => drag.phase !== "idle" && stop());
  // Escape ends the drag before the page reads it as clearing the selection.
  document.addEventListener(
    "keydown",
    (e) => {
      if (e.key !== "Escape" || drag.phase !== "dragging") return;
      stop();
      e.preventDefault();
    },
    true,
  );
  document.addEventListener("pointerup", (e) => {
    const state = drag;
    const over = state.phase === "dragging" && row ? overAt(state.candidate.id, e.clientX, e.clientY) : null;
    stop();
    if (release(state) !== "drop" || state.phase !== "dragging" || !over) return;
    dragged = true;
    const id = state.candidate.id;
    if (over.where === "reading" && over.target) {
      const start = page.startOperation();
      dropOnReading(reading()!, { kind: "fact", factId: id }, over.target.target);
      page.recordOperation(start);
      return;
    }
    if (over.where === "lane" && over.target) {
      const start = page.startOperation();
      worldLanes()!.drop(over.target);
      page.recordOperation(start);
      return;
    }
    if (over.where !== "timeline" || !over.target) return;
    const plan = planReorder(page.model.events, page.model.tracks, id, over.target.anchor, over.target.side);
    if (plan.ok === "unchanged") return;
    if (plan.ok === false) return page.report(plan.message);
    const start = page.startOperation();
    for (const [sid, timing] of plan.changes) page.model.events.set(sid, { ...page.model.events.get(sid)!, ...timing });
    page.redraw();
    pick(id);
    page.recordOperation(start);
    page.report("已调整子事件顺序。");
  });
  return { justDragged: () => dragged };
}
