// The reading zone's pointer drags of tellings, part heads and grips, run on
// the page's drag machine: a press remembers a candidate, the threshold
// starts the drag with the pointer captured and one operation open, each
// animation frame shows the target (or the resize preview), a release applies
// it and records the operation, and a cancel restores what was there.
import { ghostPlace, ghostText, idle, move, press, release, type DragState } from "../gestures/drag";
import type { OperationStart, Selection } from "../page/context";
import { replace } from "../page/selection";
import { chapterUnder, dropOnReading, gripPlan, gripValue, gripValueAt, readingTargetAt, showDrop, type Grip, type GripStart } from "./drag";
import { partName } from "./names";
import type { ReadingTarget } from "./targets";
import { rememberWidths } from "./units";
import type { ReadingZone } from "./zone";

export const readGrip = (el: HTMLElement): Grip => ({
  kind: el.dataset.grip as Grip["kind"],
  part: Number(el.dataset.partIndex),
  index: Number(el.dataset.index ?? 0),
});

type TellingsOrPart = { kind: "tellings"; ids: string[] } | { kind: "part"; partId: string };

interface Session {
  state: DragState;
  pointerId: number;
  drag: TellingsOrPart | null;
  grip: Grip | null;
  gripStart: GripStart;
  pointer: { x: number; y: number };
  op?: OperationStart;
  selectionBefore?: Selection | null;
  target: ReadingTarget | null;
}

export function wireDrags(zone: ReadingZone): void {
  const { root, page } = zone;
  const m = page.model;
  const doc = root.ownerDocument;
  let session: Session | null = null;
  let frame = 0;
  const dragging = () => session?.state.phase === "dragging";

  root.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || page.busy()) return;
    const target = event.target as HTMLElement;
    const gripEl = target.closest<HTMLElement>("[data-grip]");
    const occ = target.closest<HTMLElement>("[data-occ]");
    const head = target.closest<HTMLElement>("[data-part]");
    const s = m.view.selection;
    let drag: TellingsOrPart | null = null;
    let grip: Grip | null = null;
    let gripStart: GripStart = { x: event.clientX, value: 0, offset: 0 };
    let id: string;
    if (gripEl) {
      grip = readGrip(gripEl);
      const under = chapterUnder(zone, event.clientX, event.clientY);
      const value = gripValue(m.parts, grip);
      gripStart = { x: event.clientX, value, offset: under === null ? 0 : value - under };
      id = `${grip.kind}-${grip.part}-${grip.index}`;
    } else if (occ) {
      id = occ.dataset.occ!;
      drag = { kind: "tellings", ids: [id] };
    } else if (head) {
      id = head.dataset.part!;
      drag = { kind: "part", partId: id };
    } else return;
    const kind = grip ? "grip" : occ ? "occurrence" : "part";
    const type = kind === "occurrence" ? "occurrence" : "part";
    const selected = s?.type === type && s.ids.includes(id);
    const candidate = {
      kind,
      id,
      selected,
      selectedCount: s?.type === type ? s.ids.length : 0,
      horizontal: !!grip && m.view.readMode === "units",
      x: event.clientX,
      y: event.clientY,
    } as const;
    session = { state: press(candidate), pointerId: event.pointerId, drag, grip, gripStart, pointer: { x: event.clientX, y: event.clientY }, target: null };
  });

  const ghost = () => page.el("weave-drag-ghost");

  const begin = (p: Session, group: boolean) => {
    p.selectionBefore = m.view.selection;
    p.op = page.startOperation();
    page.setDragging(true);
    root.setPointerCapture?.(p.pointerId);
    if (p.grip) {
      zone.keepRows = zone.rowLayout;
      // The units view keeps every part's pixels per chapter while one is resized.
      if (zone.unitsLayout) zone.heldPitches = rememberWidths(m.parts, zone.unitsLayout, m.view.readScale).pitches;
      return;
    }
    const drag = p.drag!;
    // A selected telling among several moves them all; any other card is dragged alone, selected.
    if (drag.kind === "tellings" && group) drag.ids = (m.view.selection?.ids ?? drag.ids).slice();
    else if (drag.kind === "tellings") page.select(replace("occurrence", drag.ids), { announce: false, inspect: false });
    else if (m.view.selection?.type !== "part" || m.view.selection.primary !== drag.partId)
      page.select(replace("part", [drag.partId]), { announce: false, inspect: false });
    const name =
      drag.kind === "part"
        ? partName(m.parts.find((pt) => pt.id === drag.partId)!)
        : zone.nameOf(m.parts.flatMap((pt) => pt.occurrences).find((o) => o.id === drag.ids[0])?.factId ?? "");
    const text = ghostText(
      drag.kind === "part" ? "part" : "occurrence",
      name,
      "reading",
      drag.kind === "tellings" && drag.ids.length > 1 ? { count: drag.ids.length } : null,
    );
    const g = ghost();
    g.querySelector(".weave-ghost-caption")!.textContent = text.caption;
    g.querySelector(".weave-ghost-name")!.textContent = text.name;
    g.hidden = false;
  };

  // One frame per animation frame, however many moves (or scrolls) arrive.
  const step = () => {
    frame = 0;
    const p = session;
    if (!p || p.state.phase !== "dragging") return;
    const { x, y } = p.pointer;
    if (p.grip) {
      const value = gripValueAt(zone, p.grip, p.gripStart, x, y);
      if (value === null) return;
      const plan = gripPlan(zone, p.grip, value);
      zone.preview = plan && !("error" in plan) ? plan.parts : null;
      zone.redraw();
      return;
    }
    const g = ghost();
    const at = ghostPlace(p.pointer, { w: g.offsetWidth, h: g.offsetHeight }, { w: innerWidth, h: innerHeight });
    g.style.left = `${at.x}px`;
    g.style.top = `${at.y}px`;
    p.target = readingTargetAt(zone, p.drag!, x, y);
    showDrop(zone, p.target, y);
  };
  const schedule = () => {
    if (!frame) frame = requestAnimationFrame(step);
  };

  root.addEventListener("pointermove", (event) => {
    const p = session;
    if (!p || p.pointerId !== event.pointerId) return;
    const moved = move(p.state, event.clientX, event.clientY);
    p.state = moved.state;
    p.pointer = { x: event.clientX, y: event.clientY };
    if (moved.started) begin(p, moved.state.phase === "dragging" && moved.state.group);
    if (dragging()) schedule();
  });
  // The auto-scroll moves the content under a resting pointer.
  zone.q("[data-rd-scroller]").addEventListener("scroll", () => dragging() && schedule());

  const finish = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    ghost().hidden = true;
    showDrop(zone, null, 0);
    zone.keepRows = null;
    zone.preview = null;
    session = null;
    page.setDragging(false);
  };

  const cancel = () => {
    const p = session!;
    // The selection from before the drag comes back; nothing is recorded.
    if (p.selectionBefore !== undefined && m.view.selection !== p.selectionBefore) page.select(p.selectionBefore, { announce: false, inspect: false });
    zone.heldPitches = null;
    finish();
    zone.redraw();
  };

  // Escape cancels wherever the focus went (the drag redraws the cards).
  doc.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "Escape" || !dragging()) return;
      event.preventDefault();
      cancel();
    },
    true,
  );
  doc.defaultView?.addEventListener("blur", () => dragging() && cancel());
  zone.cancelDrag = () => {
    if (dragging()) cancel();
    session = null;
  };

  root.addEventListener("pointerup", (event) => {
    const p = session;
    if (!p || p.pointerId !== event.pointerId) return;
    if (release(p.state) !== "drop") {
      session = null;
      return;
    }
    p.state = idle;
    zone.swallowClick = true;
    setTimeout(() => (zone.swallowClick = false), 0);
    const found = p.drag ? readingTargetAt(zone, p.drag, event.clientX, event.clientY) : null;
    finish();
    if (p.grip) {
      const value = gripValueAt(zone, p.grip, p.gripStart, event.clientX, event.clientY);
      if (zone.heldPitches) m.view.readPartSizing = zone.heldPitches;
      zone.heldPitches = null;
      if (value === null || !zone.apply(gripPlan(zone, p.grip, value))) zone.redraw();
    } else if (found) dropOnReading(zone, p.drag!, found.target);
    else zone.redraw();
    page.recordOperation(p.op!);
  });
  root.addEventListener("pointercancel", () => dragging() && cancel());
  root.addEventListener("lostpointercapture", () => dragging() && cancel());
}
