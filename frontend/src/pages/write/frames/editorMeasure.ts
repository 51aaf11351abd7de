// The rows of the chapter editor as the length of a frame counts them: the
// note panel shows the plan and the continuation sends it from one measure.
import { charsPerLine, SAMPLE_TEXT } from "../continue/lengthPlan";
import type { RowMeasure } from "./frameLength";

/** Characters a row holds, measured with the sample text in the editor's own font, outside the editable text. */
export function measureEditorRows(): RowMeasure {
  const text = document.querySelector<HTMLElement>(".chapter-editor-text");
  if (!text) return { perLine: 30, indent: 2, rowHeight: 24 };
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
