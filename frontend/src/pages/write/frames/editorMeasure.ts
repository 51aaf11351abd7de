// The rows of the chapter editor as the length of a frame counts them: the
// note panel shows the plan and the continuation sends it from one measure.
import { useEffect, useState } from "react";
import { afterNextFrame } from "../editor/afterFrame";
import { charsPerLine, SAMPLE_TEXT } from "../continue/lengthPlan";
import type { RowMeasure } from "./frameLength";

const UNMEASURED: RowMeasure = { perLine: 30, indent: 2, rowHeight: 24 };

/** Characters a row holds, measured with the sample text in the editor's own font, outside the editable text. */
export function measureEditorRows(): RowMeasure {
  const text = document.querySelector<HTMLElement>(".chapter-editor-text");
  if (!text) return UNMEASURED;
  const style = getComputedStyle(text);
  const sample = document.createElement("span");
  sample.textContent = SAMPLE_TEXT;
  sample.style.cssText = "position:absolute;visibility:hidden;white-space:nowrap";
  sample.style.font = style.font;
  sample.style.letterSpacing = style.letterSpacing;
  document.body.appendChild(sample);
  const width = sample.getBoundingClientRect().width;
  sample.remove();
  const size = parseFloat(style.fontSize) || 16;
  return { perLine: charsPerLine(text.clientWidth, width), indent: 2, rowHeight: parseFloat(style.lineHeight) || size * 1.6 };
}

const same = (a: RowMeasure, b: RowMeasure) => a.perLine === b.perLine && a.indent === b.indent && a.rowHeight === b.rowHeight;

/**
 * The measure, taken again when the editor's text changes size or its fonts
 * arrive, so what the panel promises is what a run asks for. The first one is
 * taken after the next frame is drawn: measuring reads the layout, which before
 * the first frame would lay the page out twice.
 */
export function useEditorMeasure(): RowMeasure {
  const [measure, setMeasure] = useState(UNMEASURED);
  useEffect(() => {
    const again = () =>
      setMeasure((was) => {
        const next = measureEditorRows();
        return same(was, next) ? was : next;
      });
    const text = document.querySelector<HTMLElement>(".chapter-editor-text");
    // The text grows a row on many keystrokes; the measure needs another look only when its width or type changed.
    let seen = "";
    const resized = () => {
      if (!text) return;
      const style = getComputedStyle(text);
      const now = `${text.clientWidth} ${style.font} ${style.letterSpacing} ${style.lineHeight}`;
      if (now === seen) return;
      seen = now;
      again();
    };
    const fonts = typeof document.fonts === "object" ? document.fonts : null;
    let watch: ResizeObserver | null = null;
    let live = true;
    const first = afterNextFrame(() => {
      watch = typeof ResizeObserver === "function" && text ? new ResizeObserver(resized) : null;
      if (text) watch?.observe(text);
      fonts?.addEventListener?.("loadingdone", again);
      void fonts?.ready?.then(() => live && again());
      window.addEventListener("resize", again);
      again();
    });
    return () => {
      live = false;
      first();
      watch?.disconnect();
      fonts?.removeEventListener?.("loadingdone", again);
      window.removeEventListener("resize", again);
    };
  }, []);
  return measure;
}
