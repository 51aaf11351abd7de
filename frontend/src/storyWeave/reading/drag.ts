// Dragging inside the reading zone: tellings and part heads to a drop target,
// and the grips that size parts and tellings. Targets and appliers are plain
// functions so the page's drag machine can call them as well.
import type { Part } from "../model/types";
import { RAIL_WIDTH } from "./chapters";
import { movePart, moveTellings, tellEvent, type DropTarget } from "./edits";
import { quoted } from "./names";
import { laidOutPart } from "./order";
import { dividerBounds, endBounds, moveDivider, moveSeam, partSizeBounds, resizePart, seamBounds, setTellingEnd, setTellingStart, startBounds } from "./resize";
import { chapterTarget, type DragKind, type ReadingTarget } from "./targets";
import { unitsTarget } from "./unitsView";
import type { ReadingZone } from "./zone";

export type ReadingDrag = { kind: "fact"; factId: string } | { kind: "tellings"; ids: string[] } | { kind: "part"; partId: string };

/** The target under a pointer in window coordinates, or null. */
export function readingTargetAt(zone: ReadingZone, drag: ReadingDrag, clientX: number, clientY: number): ReadingTarget | null {
  const content = zone.q("[data-rd-content]");
  const zoneBox = zone.root.getBoundingClientRect();
  if (clientY < zoneBox.top || clientY > zoneBox.bottom || clientX < zoneBox.left || clientX > zoneBox.right) return null;
  const box = content.getBoundingClientRect();
  const x = clientX - box.left;
  const y = clientY - box.top;
  const kind: DragKind = drag.kind;
  const moving = new Set(drag.kind === "tellings" ? drag.ids : []);
  const parts = zone.page.model.parts;
  if (zone.unitsGeometry) return unitsTarget(kind, parts, zone.unitsGeometry, x, y, moving, zone.nameOf);
  const layout = zone.rowLayout;
  if (!layout) return null;
  const rows = zone.chapterView?.rows ?? [];
  return chapterTarget({
    kind,
    parts,
    sizes: zone.sizes,
    offsets: zone.offsets,
    layout,
    rows,
    railWidth: RAIL_WIDTH,
    rulerHeight: 18,
    x,
    y,
    moving,
    nameOf: zone.nameOf,
  });
}

/** Applies a drop: tells an event, moves tellings or moves a part. Answers whether anything changed. */
export function dropOnReading(zone: ReadingZone, drag: ReadingDrag, target: DropTarget): boolean {
  const ctx = zone.context();
  if (drag.kind === "fact") {
    const done = zone.apply(tellEvent(ctx, drag.factId, target));
    const created = zone.page.model.parts[target.partIndex];
    if (done && target.newPart && created)
      zone.root.querySelector(`[data-part="${quoted(created.id)}"]`)?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    return done;
  }
  if (drag.kind === "tellings") return zone.apply(moveTellings(ctx, drag.ids, target));
  const from = ctx.parts.findIndex((p) => p.id === drag.partId);
  return from >= 0 && zone.apply(movePart(ctx, from, target.partIndex));
}

export type GripKind = "part" | "divider" | "start" | "end" | "seam";

export interface Grip {
  kind: GripKind;
  part: number;
  /** The telling (for "seam": the left one). */
  index: number;
}

/** The value a grip edits: a part's size, a telling's first or last chapter, or a seam's end. */
export function gripValue(parts: Part[], grip: Grip): number {
  const part = parts[grip.part];
  if (grip.kind === "part" || grip.kind === "divider") return part.chapters ?? laidOutPart(part).chapters!;
  const t = part.occurrences[grip.index];
  return grip.kind === "start" ? t.from : t.from + t.span - (grip.kind === "end" ? 1 : 0);
}

export function gripBounds(parts: Part[], grip: Grip) {
  const part = parts[grip.part];
  if (grip.kind === "part") return partSizeBounds(parts, grip.part);
  if (grip.kind === "divider") return dividerBounds(parts, grip.part) ?? { min: 0, max: -1 };
  if (grip.kind === "start") return startBounds(part, grip.index);
  if (grip.kind === "end") return endBounds(part, grip.index);
  return seamBounds(part, grip.index);
}

/** The plan of setting a grip to a value, clamped into its bounds. */
export function gripPlan(zone: ReadingZone, grip: Grip, value: number) {
  const ctx = zone.context();
  const { min, max } = gripBounds(ctx.parts, grip);
  const v = Math.max(min, Math.min(max, Math.round(value)));
  if (grip.kind === "part") return resizePart(ctx, grip.part, v);
  if (grip.kind === "divider") return moveDivider(ctx, grip.part, v);
  if (grip.kind === "start") return setTellingStart(ctx, grip.part, grip.index, v);
  if (grip.kind === "end") return setTellingEnd(ctx, grip.part, grip.index, v);
  return moveSeam(ctx, grip.part, grip.index, v);
}

/** The chapter under a pointer in the chapter view, on the rows of the drag's start. */
export function chapterUnder(zone: ReadingZone, clientX: number, clientY: number): number | null {
  const layout = zone.rowLayout;
  const view = zone.chapterView;
  if (!layout || !view) return null;
  const box = zone.q("[data-rd-content]").getBoundingClientRect();
  const y = clientY - box.top;
  let r = view.rows.findIndex((g) => y >= g.top && y < g.top + g.height);
  if (r < 0) r = y < 0 ? 0 : layout.rows.length - 1;
  const row = layout.rows[r];
  const col = (clientX - box.left - RAIL_WIDTH - 8) / layout.cell;
  return row.start + col;
}

export interface GripStart {
  x: number;
  value: number;
  /** Chapter view: chapters between the grip's value and the pointer when grabbed. */
  offset: number;
}

/** The value a grip takes under the pointer: by chapters in the rows, by pixels per chapter in the units view. */
export function gripValueAt(zone: ReadingZone, grip: Grip, start: GripStart, clientX: number, clientY: number): number | null {
  if (zone.unitsLayout) {
    const pitch = zone.unitsLayout.pitches[grip.part] ?? 1;
    return start.value + Math.round((clientX - start.x) / Math.max(0.01, pitch));
  }
  const under = chapterUnder(zone, clientX, clientY);
  return under === null ? null : Math.floor(under + start.offset);
}

/** Shows the drop indicator at a target (hidden for none) and highlights the target part. */
export function showDrop(zone: ReadingZone, found: ReadingTarget | null, clientY: number): void {
  const ind = zone.page.el("weave-drop-indicator");
  for (const el of zone.root.querySelectorAll(".is-drop-target")) el.classList.remove("is-drop-target");
  if (!found) {
    ind.hidden = true;
    return;
  }
  const box = zone.q("[data-rd-content]").getBoundingClientRect();
  const zoneBox = zone.root.getBoundingClientRect();
  ind.hidden = false;
  ind.style.left = `${Math.max(zoneBox.left + RAIL_WIDTH, Math.min(zoneBox.right - 2, box.left + found.x))}px`;
  ind.style.top = `${clientY - 20}px`;
  ind.style.height = "40px";
  const label = ind.querySelector<HTMLElement>(".weave-drop-label");
  if (label) label.textContent = found.label;
  // The label turns to the left near the right edge.
  ind.classList.toggle("is-flipped", box.left + found.x > zoneBox.right - 224);
  if (!found.target.newPart)
    for (const el of zone.root.querySelectorAll(
      `[data-part-index="${found.target.partIndex}"].rd-part, [data-part-index="${found.target.partIndex}"].rd-upart`,
    ))
      el.classList.add("is-drop-target");
}
