// The strip under automatic rows wider than the zone: one line per row with
// every telling in its event's colour at its columns, part starts marked, and
// a window over the visible columns. The lines are built on each draw of the
// zone; scrolling moves only the window.
import type { Part } from "../model/types";
import { cutIntoRows, type RowLayout } from "./rows";

export interface MinimapMark {
  row: number;
  /** Percent of the widest row. */
  left: number;
  width: number;
  factId: string;
}

/** The telling pieces and the part starts inside rows, in percent of the widest row. */
export function minimapMarks(layout: RowLayout, parts: Part[], offsets: number[]): { tellings: MinimapMark[]; starts: { row: number; left: number }[] } {
  const scale = 100 / Math.max(1, layout.widest);
  const tellings: MinimapMark[] = [];
  parts.forEach((part, pi) => {
    for (const t of part.occurrences) {
      const first = offsets[pi] + t.from;
      for (const piece of cutIntoRows(layout, first, first + t.span))
        tellings.push({ row: piece.row, left: piece.left * scale, width: (piece.right - piece.left) * scale, factId: t.factId });
    }
  });
  const starts: { row: number; left: number }[] = [];
  for (const offset of offsets) {
    const r = layout.rows.findIndex((row) => offset > row.start && offset < row.end);
    if (r >= 0) starts.push({ row: r, left: (offset - layout.rows[r].start) * scale });
  }
  return { tellings, starts };
}

/** The window over the visible columns and the strip's label. */
export function minimapWindow(layout: RowLayout, scrollLeft: number, clientWidth: number, railWidth: number, unit: string) {
  const scale = 100 / Math.max(1, layout.widest);
  const visibleFrom = Math.max(0, (scrollLeft - railWidth) / layout.cell);
  const visibleCols = Math.max(1, clientWidth / layout.cell);
  const a = Math.floor(visibleFrom) + 1;
  const b = Math.min(layout.widest, Math.floor(visibleFrom + visibleCols));
  const label = layout.rows.length === 1 ? `第${a}–${b}${unit} / ${layout.total}` : `每行第${a}–${b}列`;
  return { left: visibleFrom * scale, width: visibleCols * scale, label };
}
