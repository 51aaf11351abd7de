// The reading zone's events, handled by delegation on the zone: the header's
// buttons, selection clicks, the context menu and the grips' arrow keys; the
// pointer drags are wired in drags.ts.
import { quoted } from "./names";
import { pick, replace, toggle } from "../page/selection";
import { gripPlan, gripValue } from "./drag";
import { readGrip, wireDrags } from "./drags";
import { removePart, removeTellings, partRemovalTexts } from "./edits";
import { esc } from "./chapters";
import { zoomRows } from "./rows";
import { ZOOM_STEP, zoomScale } from "./units";
import type { ReadingZone } from "./zone";
import { renamePart } from "./rename";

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
    else page.showWhenSettled(() => openInspector(type, id));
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

/**
 * Runs a redraw keeping the selected record's card where it was on screen. A
 * telling is followed by the geometry, since its card may fall outside the
 * cards the new draw writes; the scroll then writes the cards around it.
 */
function keepInPlace(zone: ReadingZone, redraw: () => void): void {
  const s = zone.page.model.view.selection;
  const head = s?.type === "part" ? `[data-part="${quoted(s.primary)}"]` : null;
  const scroller = zone.q("[data-rd-scroller]");
  const place = () => {
    if (s?.type === "occurrence") return zone.cardBox(s.primary);
    return head ? zone.root.querySelector(head)?.getBoundingClientRect() : undefined;
  };
  const before = place();
  redraw();
  const after = place();
  if (before && after) {
    scroller.scrollLeft += after.left - before.left;
    scroller.scrollTop += after.top - before.top;
    zone.scrolled();
  }
}
