// Re-ordering scenes by dragging a bar's number: past 6 pixels the press
// becomes a drag, the tip names the place it would take, and the drop keeps
// every scene's duration and, by position, the gaps between them.
import { sceneOrder } from "./book";
import type { Core } from "./core";
import { reorderScenes } from "./scenes";

const DRAG_START = 6;

/** The ids in their new order with `id` dropped at canvas x. */
export function dropOrder(ids: readonly string[], centres: ReadonlyMap<string, number>, id: string, x: number): string[] {
  const rest = ids.filter((s) => s !== id);
  const at = rest.filter((s) => (centres.get(s) ?? 0) < x).length;
  return [...rest.slice(0, at), id, ...rest.slice(at)];
}

export function bindSort(c: Core): void {
  let press: { id: string; x0: number; pointer: number; moving: boolean } | null = null;
  let swallow = false;
  const canvasX = (ev: PointerEvent) => (ev.clientX - c.canvas.getBoundingClientRect().left) / c.zoom();
  const centres = () => new Map((c.s.layout?.pieces ?? []).filter((p) => p.scene).map((p) => [p.key, p.x + p.w / 2]));
  const order = () => sceneOrder(c.event()!).map((s) => s.id);

  c.canvas.addEventListener("pointerdown", (ev) => {
    const num = (ev.target as HTMLElement).closest<HTMLElement>(".ep-num");
    if (!num || !c.event()) return;
    press = { id: num.dataset.toggle!, x0: ev.clientX, pointer: ev.pointerId, moving: false };
  });
  c.canvas.addEventListener("pointermove", (ev) => {
    if (!press || ev.pointerId !== press.pointer) return;
    const dx = ev.clientX - press.x0;
    if (!press.moving && Math.abs(dx) < DRAG_START) return;
    press.moving = true;
    const bar = c.canvas.querySelector<HTMLElement>(`[data-scene="${press.id}"]`);
    if (bar) bar.style.transform = `translateX(${dx / c.zoom()}px)`;
    const next = dropOrder(order(), centres(), press.id, canvasX(ev));
    c.q("[data-ep-tip]").textContent = `移到第 ${next.indexOf(press.id) + 1} 位`;
  });
  const finish = (ev: PointerEvent, commit: boolean) => {
    if (!press || ev.pointerId !== press.pointer) return;
    const p = press;
    press = null;
    if (!p.moving) return;
    swallow = true;
    c.q("[data-ep-tip]").textContent = "";
    const next = dropOrder(order(), centres(), p.id, canvasX(ev));
    if (!commit || next.join() === order().join()) return c.render();
    c.edit((e) => reorderScenes(e, next), "已调整场景顺序，保留时长和空档");
  };
  c.canvas.addEventListener("pointerup", (ev) => finish(ev, true));
  c.canvas.addEventListener("pointercancel", (ev) => finish(ev, false));
  // The click that ends a drag is not a toggle.
  c.canvas.addEventListener(
    "click",
    (ev) => {
      if (!swallow) return;
      swallow = false;
      ev.stopPropagation();
    },
    true,
  );
}
