import { useState, type CSSProperties } from "react";
import type { FrameNote } from "../../../bridge/wireFrames";
import { lengthPlan, planHint } from "../continue/lengthPlan";
import { maxRows, rowsOf, targetOf, type RowMeasure } from "./frameLength";
import type { FrameLength } from "./frameNoteHistory";

const KEY_STEPS: Record<string, number> = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: 10, PageDown: -10 };

/**
 * How long the frame is to become, as one slider of the characters the next
 * run writes: its steps are the editor's rows below the text, its ends no
 * rows and the most one request can write. Letting go writes the new length.
 */
export function LengthSlider({
  note,
  written,
  measure,
  onLength,
}: {
  note: FrameNote;
  written: number;
  measure: RowMeasure;
  onLength: (length: FrameLength) => void;
}) {
  const [dragged, setDragged] = useState<number | null>(null);
  const most = maxRows(measure);
  const plan = dragged === null ? lengthPlan(note.targetChars, note.reserveRows, written, measure) : lengthPlan(null, dragged, written, measure);
  const rows = dragged ?? plan.rows ?? rowsOf(written, note.targetChars, measure);
  const fit = (next: number) => Math.min(Math.max(0, next), most);
  const setRows = (next: number) => {
    const r = fit(next);
    if (r !== rows || note.reserveRows === null) onLength({ reserveRows: r, targetChars: targetOf(written, r, measure) });
  };
  const adds = Math.max(0, plan.delta);
  const share = most > 0 ? Math.min(1, rows / most) : 0;
  const rowsAt = (el: HTMLElement, x: number) => {
    const box = el.getBoundingClientRect();
    return fit(Math.round(((x - box.left) / Math.max(1, box.width)) * most));
  };
  return (
    <div className="frame-note-length">
      <div className="frame-note-length-head">
        <span>续写长度</span>
        <strong>{adds > 0 ? `约 ${adds} 字` : "已写满"}</strong>
      </div>
      <div
        className="frame-note-reserve"
        role="slider"
        tabIndex={0}
        aria-label="续写长度（字）"
        aria-valuemin={0}
        aria-valuemax={most}
        aria-valuenow={rows}
        aria-valuetext={`续写约 ${adds} 字`}
        title="拖动或用方向键调整续写的字数"
        style={{ "--reserve-share": `${share * 100}%` } as CSSProperties}
        onKeyDown={(e) => {
          const step = KEY_STEPS[e.key];
          const to = e.key === "Home" ? 0 : e.key === "End" ? most : step === undefined ? null : rows + step;
          if (to === null) return;
          e.preventDefault();
          setRows(to);
        }}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          const el = e.currentTarget;
          el.setPointerCapture?.(e.pointerId);
          let last = rowsAt(el, e.clientX);
          setDragged(last);
          const moveTo = (ev: PointerEvent) => {
            last = rowsAt(el, ev.clientX);
            setDragged(last);
          };
          const end = (ev: PointerEvent) => {
            el.removeEventListener("pointermove", moveTo);
            el.removeEventListener("pointerup", end);
            el.removeEventListener("pointercancel", end);
            setDragged(null);
            if (ev.type === "pointerup") setRows(last);
          };
          el.addEventListener("pointermove", moveTo);
          el.addEventListener("pointerup", end);
          el.addEventListener("pointercancel", end);
        }}
      >
        <span className="frame-note-reserve-fill" />
        <span className="frame-note-reserve-thumb" />
      </div>
      <p>{`框注 ${rows} 行 · 总长约 ${plan.total} 字`}</p>
      <p className="frame-note-plan">{planHint(plan, false)}</p>
    </div>
  );
}
