// The reading zone's events, handled by delegation on the zone: the header's
// buttons, selection clicks, the context menu, and the pointer drags of
// tellings, part heads and grips.
import { quoted } from "./names";
import type { Selection } from "../page/context";
import { pick, replace, toggle } from "../page/selection";
import {
  chapterUnder,
  dropOnReading,
  edgeScroll,
  showDrop,
  gripPlan,
  gripValue,
  gripValueAt,
  readingTargetAt,
  type Grip,
  type GripStart,
  type ReadingDrag,
} from "./drag";
import { removePart, removeTellings, partRemovalTexts } from "./edits";
import { esc } from "./chapters";
import { zoomRows } from "./rows";
import { rememberWidths, ZOOM_STEP, zoomScale } from "./units";
import type { ReadingZone } from "./zone";
import { renamePart } from "./rename";

const DRAG_START_PX = 5;
const INSPECTOR_DELAY_MS = 540;

interface Pressed {
  x: number;
  y: number;
  drag: ReadingDrag | null;
  grip: Grip | null;
  /** Chapters between the grip's value and the pointer when it was grabbed. */
  gripStart: GripStart;
  started: boolean;
  pointerId: number;
  selectionBefore?: Selection | null;
}

export function wire(zone: ReadingZone, openInspector: (type: "occurrence" | "part" | "unit", id: string) => void): void {
  const { root, page } = zone;
  const m = page.model;
  const setMode = (mode: "chapters" | "units") => {
    if (m.view.readMode === mode) return;
    m.view.readMode = mode;
    zone.q("[data-rd-scroller]").scrollTo?.({ left: 0, top: 0 });
    zone.redraw();
    const s = m.view.selection;
    if (s?.type === "occurrence") zone.reveal("occurrence", s.primary);
  };

  const zoom = (direction: "in" | "out" | "fit") => {
    if (m.view.readMode === "units") {
      m.view.readScale = direction === "fit" ? 1 : zoomScale(m.view.readScale, direction === "in" ? ZOOM_STEP : 1 / ZOOM_STEP);
      if (direction === "fit") m.view.readPartSizing = {};
    } else {
      const layout = zone.rowLayout;
      if (!layout) return;
      m.view.readZoom = direction === "fit" ? 0 : (zoomRows(layout.limit, layout.base, direction) ?? 0);
    }
    keepInPlace(zone, () => zone.redraw());
  };

  const selectCard = (type: "occurrence" | "part" | "unit", id: string, modified: boolean) => {
    const current = m.view.selection;
    const next = type === "occurrence" && modified ? toggle(current, type, id) : pick(current, type, id);
    // The zone repaints when the page tells it of the new selection.
    page.select(next);
    if (!next) return;
    // Tellings open at once; parts and units wait, so a double click can rename.
    if (type === "occurrence") openInspector(type, id);
    else setTimeout(() => m.view.selection?.primary === id && m.view.selection.ids.length === 1 && openInspector(type, id), INSPECTOR_DELAY_MS);
  };

  root.addEventListener("click", (event) => {
    if (zone.swallowClick) {
      zone.swallowClick = false;
      event.stopPropagation();
      return;
    }
    const target = event.target as HTMLElement;
    const action = target.closest<HTMLElement>("[data-rd]")?.dataset.rd;
    if (action === "mode-chapters" || action === "mode-units") return setMode(action === "mode-units" ? "units" : "chapters");
    if (action === "zoom-in" || action === "zoom-out" || action === "fit") return zoom(action === "fit" ? "fit" : action === "zoom-in" ? "in" : "out");
    if (action === "remove-telling") {
      const id = target.closest<HTMLElement>("[data-id]")!.dataset.id!;
      closeMenu();
      afterRemoval(zone.apply(removeTellings(zone.context(), [id])));
      return;
    }
    const occ = target.closest<HTMLElement>("[data-occ]");
    if (occ) return selectCard("occurrence", occ.dataset.occ!, event.shiftKey || event.ctrlKey || event.metaKey);
    const head = target.closest<HTMLElement>("[data-part]");
    if (head) return selectCard("part", head.dataset.part!, false);
    const unit = target.closest<HTMLElement>("[data-unit]");
    if (unit) return selectCard("unit", unit.dataset.unit!, false);
  });

  root.addEventListener("dblclick", (event) => {
    const head = (event.target as HTMLElement).closest<HTMLElement>("[data-part]");
    if (!head) return;
    if ((event.target as HTMLElement).closest("[data-part-title]")) return renamePart(zone, head);
    page.select(replace("part", [head.dataset.part!]), { announce: false });
    m.view.editor = null;
    page.el("weave-inspector").hidden = true;
    if (m.view.readMode !== "units") setMode("units");
    else zone.redraw();
    zone.root.querySelector(`[data-part="${quoted(head.dataset.part!)}"]`)?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  });

  const menu = zone.q("[data-rd-menu]");
  const closeMenu = () => {
    menu.hidden = true;
    menu.innerHTML = "";
  };
  const afterRemoval = (done: boolean) => {
    if (!done) return;
    const exists = new Set(m.parts.flatMap((p) => [p.id, ...p.units.map((u) => u.id), ...p.occurrences.map((t) => t.id)]));
    const s = m.view.selection;
    if (s && s.scope !== "world" && s.type !== "track" && !s.ids.every((id) => exists.has(id)))
      page.select(
        replace(
          s.type,
          s.ids.filter((id) => exists.has(id)),
        ),
        { announce: false },
      );
    if (m.parts.length === 0) {
      m.view.readScale = 1;
      m.view.readZoom = 0;
      m.view.readPartSizing = {};
    }
    zone.redraw();
    zone.q("[data-rd-scroller]").focus();
    page.report("已从讲述顺序移除，可撤销。");
  };
  zone.removed = afterRemoval;

  root.addEventListener("contextmenu", (event) => {
    const occ = (event.target as HTMLElement).closest<HTMLElement>("[data-occ]");
    if (!occ) return;
    event.preventDefault();
    const box = root.getBoundingClientRect();
    menu.innerHTML = `<div data-id="${esc(occ.dataset.occ!)}"><button type="button" role="menuitem" data-rd="remove-telling">移出篇章</button></div>`;
    menu.style.left = `${event.clientX - box.left}px`;
    menu.style.top = `${event.clientY - box.top}px`;
    menu.hidden = false;
  });

  root.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      if (!menu.hidden) return closeMenu();
      return zone.cancelDrag();
    }
    const grip = (event.target as HTMLElement).closest<HTMLElement>("[data-grip]");
    if (grip && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
      event.preventDefault();
      const g = readGrip(grip);
      zone.apply(gripPlan(zone, g, gripValue(m.parts, g) + (event.key === "ArrowLeft" ? -1 : 1)));
      zone.q<HTMLElement>(`[data-grip="${g.kind}"][data-part-index="${g.part}"][data-index="${g.index}"]`)?.focus();
      return;
    }
    const head = (event.target as HTMLElement).closest<HTMLElement>("[data-part]");
    if (head && (event.key === "Delete" || event.key === "Backspace") && m.view.selection?.type === "part" && m.view.selection.primary === head.dataset.part) {
      event.preventDefault();
      askPartRemoval(head.dataset.part!);
    }
  });

  const askPartRemoval = (partId: string) => {
    const index = m.parts.findIndex((p) => p.id === partId);
    if (index < 0) return;
    const texts = partRemovalTexts(m.parts[index]);
    menu.innerHTML = `<div role="alertdialog" aria-label="${esc(texts.question)}" data-no-operation><strong>${esc(texts.question)}</strong><p>${esc(texts.detail)}</p><button type="button" data-answer="no">取消</button><button type="button" data-answer="yes" data-confirm>确定删除</button></div>`;
    menu.style.left = "40%";
    menu.style.top = "30%";
    menu.hidden = false;
    menu.querySelector<HTMLElement>('[data-answer="no"]')!.focus();
    menu.onclick = (e) => {
      const answer = (e.target as HTMLElement).closest<HTMLElement>("[data-answer]")?.dataset.answer;
      if (!answer) return;
      closeMenu();
      menu.onclick = null;
      if (answer !== "yes") return;
      const start = page.startOperation();
      const done = zone.apply(removePart(zone.context(), index));
      afterRemoval(done);
      page.recordOperation(start);
    };
  };
  zone.askPartRemoval = askPartRemoval;

  wireDrags(zone);
}

const readGrip = (el: HTMLElement): Grip => ({
  kind: el.dataset.grip as Grip["kind"],
  part: Number(el.dataset.partIndex),
  index: Number(el.dataset.index ?? 0),
});

function wireDrags(zone: ReadingZone): void {
  const { root, page } = zone;
  const m = page.model;
  let pressed: Pressed | null = null;
  let previewFrame = 0;

  root.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || page.busy()) return;
    const target = event.target as HTMLElement;
    const gripEl = target.closest<HTMLElement>("[data-grip]");
    const occ = target.closest<HTMLElement>("[data-occ]");
    const head = target.closest<HTMLElement>("[data-part]");
    let drag: ReadingDrag | null = null;
    let grip: Grip | null = null;
    let gripStart: GripStart = { x: event.clientX, value: 0, offset: 0 };
    if (gripEl) {
      grip = readGrip(gripEl);
      const under = chapterUnder(zone, event.clientX, event.clientY);
      const value = gripValue(m.parts, grip);
      gripStart = { x: event.clientX, value, offset: under === null ? 0 : value - under };
    } else if (occ) {
      const id = occ.dataset.occ!;
      const s = m.view.selection;
      const group = s?.type === "occurrence" && s.ids.includes(id) && s.ids.length > 1;
      drag = { kind: "tellings", ids: group ? s.ids.slice() : [id] };
    } else if (head) drag = { kind: "part", partId: head.dataset.part! };
    else return;
    pressed = { x: event.clientX, y: event.clientY, drag, grip, gripStart, started: false, pointerId: event.pointerId };
  });

  const ghost = () => page.el("weave-drag-ghost");

  const begin = (p: Pressed) => {
    p.started = true;
    p.selectionBefore = m.view.selection;
    page.setDragging(true);
    root.setPointerCapture?.(p.pointerId);
    if (p.grip) {
      zone.keepRows = zone.rowLayout;
      // The units view keeps every part's pixels per chapter while one is resized.
      if (zone.unitsLayout) zone.heldPitches = rememberWidths(m.parts, zone.unitsLayout, m.view.readScale).pitches;
      return;
    }
    const drag = p.drag!;
    if (drag.kind === "tellings" && drag.ids.length === 1) page.select(replace("occurrence", drag.ids), { announce: false });
    const g = ghost();
    const caption = g.querySelector(".weave-ghost-caption");
    const name = g.querySelector(".weave-ghost-name");
    if (drag.kind === "part") {
      if (caption) caption.textContent = "移动篇章";
      if (name) name.textContent = m.parts.find((pt) => pt.id === drag.partId)?.title.trim() || "未命名篇章";
    } else if (drag.kind === "tellings" && drag.ids.length > 1) {
      if (caption) caption.textContent = "故事讲述顺序";
      if (name) name.textContent = `移动 ${drag.ids.length} 次讲述`;
    } else if (drag.kind === "tellings") {
      const t = m.parts.flatMap((pt) => pt.occurrences).find((o) => o.id === drag.ids[0]);
      if (caption) caption.textContent = "移动这次讲述";
      if (name) name.textContent = t ? zone.nameOf(t.factId) : "";
    }
    g.hidden = false;
  };

  const showTarget = (clientX: number, clientY: number, drag: ReadingDrag) => {
    edgeScroll(zone, clientX, clientY);
    const found = readingTargetAt(zone, drag, clientX, clientY);
    showDrop(zone, found, clientY);
    return found;
  };

  root.addEventListener("pointermove", (event) => {
    const p = pressed;
    if (!p || p.pointerId !== event.pointerId) return;
    if (!p.started) {
      const dx = event.clientX - p.x;
      const dy = event.clientY - p.y;
      const far = p.grip && m.view.readMode === "units" ? Math.abs(dx) : Math.hypot(dx, dy);
      if (far < DRAG_START_PX) return;
      begin(p);
    }
    if (p.grip) {
      // One preview per frame, however many moves arrive.
      const { clientX, clientY } = event;
      if (previewFrame) cancelAnimationFrame(previewFrame);
      previewFrame = requestAnimationFrame(() => {
        previewFrame = 0;
        if (pressed !== p || !p.grip) return;
        const value = gripValueAt(zone, p.grip, p.gripStart, clientX, clientY);
        if (value === null) return;
        const plan = gripPlan(zone, p.grip, value);
        zone.preview = plan && !("error" in plan) ? plan.parts : null;
        zone.redraw();
      });
      return;
    }
    const g = ghost();
    g.style.left = `${Math.min(event.clientX + 13, innerWidth - 6 - g.offsetWidth)}px`;
    g.style.top = `${Math.min(event.clientY + 14, innerHeight - 6 - g.offsetHeight)}px`;
    showTarget(event.clientX, event.clientY, p.drag!);
  });

  const finish = () => {
    if (previewFrame) cancelAnimationFrame(previewFrame);
    previewFrame = 0;
    ghost().hidden = true;
    showDrop(zone, null, 0);
    zone.keepRows = null;
    pressed = null;
    page.setDragging(false);
  };

  const cancel = () => {
    // The selection from before the drag comes back.
    const before = pressed?.selectionBefore;
    if (pressed?.started && before !== undefined && m.view.selection !== before) page.select(before, { announce: false });
    zone.preview = null;
    zone.heldPitches = null;
    finish();
    zone.redraw();
  };
  // Escape cancels wherever the focus went (the drag redraws the cards).
  root.ownerDocument.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "Escape" || !pressed?.started) return;
      event.preventDefault();
      cancel();
    },
    true,
  );
  zone.cancelDrag = () => {
    if (pressed?.started) cancel();
    pressed = null;
  };

  root.addEventListener("pointerup", (event) => {
    const p = pressed;
    if (!p || p.pointerId !== event.pointerId) return;
    if (!p.started) {
      pressed = null;
      return;
    }
    zone.swallowClick = true;
    setTimeout(() => (zone.swallowClick = false), 0);
    const found = p.drag ? readingTargetAt(zone, p.drag, event.clientX, event.clientY) : null;
    zone.preview = null;
    finish();
    const start = page.startOperation();
    if (p.grip) {
      const value = gripValueAt(zone, p.grip, p.gripStart, event.clientX, event.clientY);
      if (zone.heldPitches) m.view.readPartSizing = zone.heldPitches;
      zone.heldPitches = null;
      if (value === null || !zone.apply(gripPlan(zone, p.grip, value))) zone.redraw();
    } else if (found) dropOnReading(zone, p.drag!, found.target);
    else zone.redraw();
    page.recordOperation(start);
  });
  root.addEventListener("pointercancel", () => pressed?.started && cancel());
  root.addEventListener("lostpointercapture", () => pressed?.started && cancel());
}

/** Runs a redraw keeping the selected record's card where it was on screen. */
function keepInPlace(zone: ReadingZone, redraw: () => void): void {
  const s = zone.page.model.view.selection;
  const selector = s?.type === "occurrence" ? `[data-occ="${quoted(s.primary)}"]` : s?.type === "part" ? `[data-part="${quoted(s.primary)}"]` : null;
  const scroller = zone.q("[data-rd-scroller]");
  const before = selector ? zone.root.querySelector(selector)?.getBoundingClientRect() : undefined;
  redraw();
  const after = selector ? zone.root.querySelector(selector)?.getBoundingClientRect() : undefined;
  if (before && after) {
    scroller.scrollLeft += after.left - before.left;
    scroller.scrollTop += after.top - before.top;
  }
}
