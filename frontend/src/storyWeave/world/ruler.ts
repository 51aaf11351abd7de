// The fold ruler's gestures: a drag selects a stretch, a click sets the
// anchor (Shift-click extends it), a double click folds or unfolds, and the
// context menu offers the actions on the stretch.
import type { Geometry, Span } from "./axis";
import { rulerTicks } from "./axis";
import { afterFoldAction } from "./foldHint";
import { applyFoldAction, type FoldAction } from "./folds";
import { clockText, dayText, durationText } from "./time";
import type { WorldZone } from "./zone";

/** The minute under x: a tick under the pointer or within 8 px, else the minute at x in the window. */
export function rulerMinute(g: Geometry, ticks: readonly { minute: number; x: number }[], x: number): number {
  let best: { minute: number; d: number } | null = null;
  for (const t of ticks) {
    const d = Math.abs(t.x - x);
    if (d <= 8 && (!best || d < best.d)) best = { minute: t.minute, d };
  }
  if (best) return best.minute;
  const end = g.window.start + g.window.span;
  return Math.min(end, Math.max(g.window.start, Math.round(g.minuteAt(x))));
}

/** The stretch between the two ticks around a minute. */
export function stretchAround(ticks: readonly { minute: number }[], minute: number): Span | null {
  let before: number | null = null;
  let after: number | null = null;
  for (const t of ticks) {
    if (t.minute <= minute) before = t.minute;
    else if (after === null) after = t.minute;
  }
  return before !== null && after !== null && after > before ? { start: before, end: after } : null;
}

/** Applies a fold action to a stretch as one operation, reports it and shows the fold's hint. */
export function foldStretch(z: WorldZone, stretch: Span, action: FoldAction, byMouse = true): void {
  const m = z.page.model;
  const outcome = applyFoldAction(m.timeFolds, stretch, action);
  closeFoldMenu(z);
  if ("refusal" in outcome) return z.page.report(outcome.refusal);
  const start = z.page.startOperation();
  m.timeFolds = outcome.folds;
  z.rulerRange = null;
  z.rulerAnchor = null;
  z.page.redraw("world");
  z.page.recordOperation(start);
  z.page.report(outcome.message);
  afterFoldAction(z, stretch, byMouse);
}

function localX(z: WorldZone, clientX: number): number {
  return clientX - z.part("ruler").getBoundingClientRect().left;
}

function ticksOf(z: WorldZone) {
  return rulerTicks(z.g!, z.page.model.timeFolds);
}

export function rulerDown(z: WorldZone, e: PointerEvent): void {
  const target = e.target as HTMLElement;
  if (e.button !== 0 || !z.g || z.page.busy() || target.closest(".sw-endpoint, .sw-fold-marker, .sw-fold-menu")) return;
  const x = localX(z, e.clientX);
  if (z.g.tail && x >= z.g.activeEnd) return;
  z.rulerPress = { x, minute: rulerMinute(z.g, ticksOf(z), x), shift: e.shiftKey, moved: false, before: { range: z.rulerRange, anchor: z.rulerAnchor } };
}

export function rulerMove(z: WorldZone, e: PointerEvent): void {
  const p = z.rulerPress;
  if (!p || !z.g) return;
  const x = localX(z, e.clientX);
  if (!p.moved && Math.abs(x - p.x) < 4) return;
  p.moved = true;
  if (p.shift) return;
  const minute = rulerMinute(z.g, ticksOf(z), x);
  z.rulerRange = minute === p.minute ? null : { start: Math.min(p.minute, minute), end: Math.max(p.minute, minute) };
  z.rulerAnchor = p.minute;
  z.draw();
}

export function rulerUp(z: WorldZone): void {
  const p = z.rulerPress;
  z.rulerPress = null;
  if (!p || p.moved) return;
  const range = z.rulerRange;
  if (p.shift && z.rulerAnchor !== null) {
    z.rulerRange = { start: Math.min(z.rulerAnchor, p.minute), end: Math.max(z.rulerAnchor, p.minute) };
  } else if (range && p.minute >= range.start && p.minute <= range.end) {
    z.rulerAnchor = p.minute;
  } else {
    z.rulerAnchor = p.minute;
    z.rulerRange = null;
  }
  z.draw();
}

export function rulerCancel(z: WorldZone): boolean {
  const p = z.rulerPress;
  z.rulerPress = null;
  if (!p?.moved) return false;
  z.rulerRange = p.before.range;
  z.rulerAnchor = p.before.anchor;
  z.draw();
  return true;
}

/** The stretch a double click or the menu acts on: a marker's fold, the range holding the minute, or the ticks around it. */
export function stretchAt(z: WorldZone, target: HTMLElement, clientX: number): Span | null {
  const marker = target.closest<HTMLElement>(".sw-fold-marker");
  const folds = z.page.model.timeFolds;
  if (marker) {
    const fold = folds[Number(marker.dataset.fold)];
    return fold ? { start: fold.start, end: fold.end } : null;
  }
  if (!z.g) return null;
  const x = localX(z, clientX);
  const exact = Math.round(z.g.minuteAt(x));
  const range = z.rulerRange;
  if (range && exact >= range.start && exact <= range.end) return range;
  return stretchAround(ticksOf(z), exact);
}

export function rulerDoubleClick(z: WorldZone, e: MouseEvent): void {
  const target = e.target as HTMLElement;
  if (target.closest(".sw-endpoint") || z.page.busy()) return;
  const stretch = stretchAt(z, target, e.clientX);
  if (stretch) foldStretch(z, stretch, "toggle");
}

export function closeFoldMenu(z: WorldZone): void {
  z.root.querySelector(".sw-fold-menu")?.remove();
}

export function openFoldMenu(z: WorldZone, e: MouseEvent): void {
  const stretch = stretchAt(z, e.target as HTMLElement, e.clientX);
  if (!stretch) return;
  e.preventDefault();
  closeFoldMenu(z);
  const fold = z.page.model.timeFolds.find((f) => f.start === stretch.start && f.end === stretch.end);
  const menu = document.createElement("div");
  menu.className = "sw-fold-menu";
  menu.setAttribute("role", "menu");
  const header = `${durationText(stretch.end - stretch.start)} · ${dayText(stretch.start)} ${clockText(stretch.start)} 至 ${dayText(stretch.end)} ${clockText(stretch.end)}`;
  const items = [`<button type="button" role="menuitem" data-fold-action="toggle">${fold && fold.collapsed ? "展开" : "折叠"}</button>`];
  if (fold) items.push(`<button type="button" role="menuitem" data-fold-action="remove">取消可折叠状态</button>`);
  menu.innerHTML = `<div class="sw-fold-menu-head">${header}</div>${items.join("")}`;
  menu.style.left = `${localX(z, e.clientX)}px`;
  menu.addEventListener("click", (ev) => {
    const action = (ev.target as HTMLElement).closest<HTMLElement>("[data-fold-action]")?.dataset.foldAction as FoldAction | undefined;
    if (action) foldStretch(z, stretch, action, ev.detail > 0);
  });
  z.part("ruler").append(menu);
  menu.querySelector<HTMLElement>("button")?.focus();
}
