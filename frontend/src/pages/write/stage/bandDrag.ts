// A boundary drag on the band: follows the pointer a frame at a time,
// scrolls the editor near its edges, and ends on release, cancel, blur,
// Escape or a change of the text.
import type { EditorRows } from "./bandLayout";
import type { Handle, StageBandController } from "./stageBandController";
import type { ChapterStage } from "./stageTypes";

export interface DragStart {
  handle: Handle;
  /** The pointer's first height, in window coordinates. */
  startY: number;
  /** The top of the tracks now, in window coordinates. */
  trackTop: () => number;
  /** How far below the tracks' top the dragged handle stands. */
  handleTop: number;
  /** The editor's scroller, scrolled when the pointer nears its edges. */
  scroller: HTMLElement | null;
  rows: () => EditorRows;
}

export function startBandDrag(band: StageBandController, start: DragStart): void {
  const { handle: h, startY } = start;
  const startText = band.context.text;
  const grip = startY - start.trackTop() - start.handleTop;
  let y = startY;
  let moving = false;
  let frame = 0;
  let result: ChapterStage[] | null = null;
  const step = () => {
    frame = 0;
    if (band.context.text !== startText) return end(false);
    const rows = start.rows();
    result = band.moved(h, rows.atY(y - start.trackTop() - grip), rows);
    band.setPreview(result);
    if (h.kind === "stage") band.setDragging(h.t);
    const scroller = start.scroller;
    if (scroller) {
      const box = scroller.getBoundingClientRect();
      const zone = Math.min(44, box.height / 4);
      const depth = y < box.top + zone ? y - (box.top + zone) : y > box.bottom - zone ? y - (box.bottom - zone) : 0;
      if (depth !== 0) {
        scroller.scrollTop += depth / 3;
        frame = requestAnimationFrame(step);
      }
    }
  };
  const onMove = (ev: PointerEvent) => {
    y = ev.clientY;
    if (!moving && Math.abs(y - startY) < 2) return;
    moving = true;
    if (!frame) frame = requestAnimationFrame(step);
  };
  const end = (apply: boolean) => {
    cancelAnimationFrame(frame);
    window.removeEventListener("pointermove", onMove);
    window.removeEventListener("pointerup", onUp);
    window.removeEventListener("pointercancel", onCancel);
    window.removeEventListener("blur", onCancel);
    window.removeEventListener("keydown", onKey, true);
    band.dragEnded(apply ? result : null, startText);
  };
  const onUp = () => end(moving);
  const onCancel = () => end(false);
  const onKey = (ev: KeyboardEvent) => {
    if (ev.key === "Escape") end(false);
  };
  band.activeDrag = { kind: h.kind, cancel: onCancel };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", onUp);
  window.addEventListener("pointercancel", onCancel);
  window.addEventListener("blur", onCancel);
  window.addEventListener("keydown", onKey, true);
}
