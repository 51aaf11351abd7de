// The chapter table of the library: one cell per chapter, shaded by what is
// revealed there. Only the rows in view are rendered, so a draft of ten
// thousand chapters costs no more than one of a hundred.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { chapterLabel, type ChapterCell, type LibraryModel, type Units } from "./model";

const CELL_W = 40;
const ROW_H = 32;
const HEAD_H = 26;
const OVERSCAN = 4;
const MAX_H = 420;

type Row = { kind: "head"; title: string; top: number } | { kind: "cells"; cells: ChapterCell[]; top: number };

export interface ChapterTableProps {
  model: LibraryModel;
  units: Units;
  script: boolean;
  selected: number | null;
  marks: { clue: Set<number>; reveal: Set<number> };
  onSelect: (chapterId: number) => void;
  /** Hears the numbers of the first and last chapter drawn, as the view moves. */
  onShown?: (from: number, to: number) => void;
}

export function layoutRows(model: LibraryModel, columns: number, headings: boolean): { rows: Row[]; height: number } {
  const rows: Row[] = [];
  let top = 0;
  for (const v of model.volumes) {
    if (headings) {
      rows.push({ kind: "head", title: v.title, top });
      top += HEAD_H;
    }
    for (let i = 0; i < v.chapters.length; i += columns) {
      rows.push({ kind: "cells", cells: v.chapters.slice(i, i + columns), top });
      top += ROW_H;
    }
  }
  return { rows, height: top };
}

export function cellText(cell: ChapterCell, units: Units, marks: { clue: Set<number>; reveal: Set<number> }): string {
  let text = `${chapterLabel(cell, units)}，已揭示 ${cell.fulfilled.size} 处，未揭示 ${cell.pending} 条`;
  if (marks.reveal.has(cell.id)) text += `，相关揭示所在${units.unit}`;
  if (marks.clue.has(cell.id)) text += `，相关伏笔所在${units.unit}`;
  return text;
}

export function ChapterTable({ model, units, script, selected, marks, onSelect, onShown }: ChapterTableProps) {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(320);
  const [view, setView] = useState({ top: 0, height: 400 });
  const [focusId, setFocusId] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => {
      if (el.clientWidth > 0) setWidth(el.clientWidth);
      setView({ top: el.scrollTop, height: el.clientHeight || 400 });
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const columns = Math.max(1, Math.floor((width - 8) / CELL_W));
  const { rows, height } = useMemo(() => layoutRows(model, columns, !script), [model, columns, script]);
  const first = Math.max(0, rows.findIndex((r) => r.top + ROW_H >= view.top) - OVERSCAN);
  const shown: Row[] = [];
  for (let i = first; i < rows.length && rows[i].top <= view.top + view.height + OVERSCAN * ROW_H; i++) shown.push(rows[i]);
  const drawn = shown.flatMap((r) => (r.kind === "cells" ? r.cells : []));
  const [fromShown, toShown] = [drawn[0]?.number ?? 0, drawn.at(-1)?.number ?? 0];
  useEffect(() => {
    if (fromShown > 0) onShown?.(fromShown, toShown);
  }, [fromShown, toShown, onShown]);

  // Where each cell stands, for moving between cells with the keys.
  const place = useMemo(() => {
    const at = new Map<number, { row: number; col: number }>();
    const cellRows: ChapterCell[][] = [];
    for (const r of rows) if (r.kind === "cells") cellRows.push(r.cells);
    cellRows.forEach((cells, row) => cells.forEach((c, col) => at.set(c.id, { row, col })));
    return { at, cellRows };
  }, [rows]);

  useEffect(() => {
    if (focusId === null) return;
    box.current?.querySelector<HTMLElement>(`[data-chapter="${focusId}"]`)?.focus();
  }, [focusId, view]);

  const move = (e: ReactKeyboardEvent, cell: ChapterCell) => {
    const order = model.order;
    const p = place.at.get(cell.id);
    if (!p) return;
    let next: ChapterCell | undefined;
    if (e.key === "ArrowRight") next = order[cell.number];
    else if (e.key === "ArrowLeft") next = order[cell.number - 2];
    else if (e.key === "Home") next = order[0];
    else if (e.key === "End") next = order.at(-1);
    else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      const row = place.cellRows[p.row + (e.key === "ArrowUp" ? -1 : 1)];
      next = row?.[Math.min(p.col, row.length - 1)];
    } else return;
    e.preventDefault();
    if (!next) return;
    const target = rows.find((r) => r.kind === "cells" && r.cells.includes(next));
    const el = box.current;
    const height = el?.clientHeight || view.height;
    if (el && target && (target.top < view.top || target.top + ROW_H > view.top + height)) {
      const top = Math.max(0, target.top - ROW_H);
      el.scrollTop = top;
      setView({ top, height });
    }
    setFocusId(next.id);
  };

  const tabStop = selected ?? model.order[0]?.id ?? null;
  return (
    <div
      ref={box}
      className="fl-table-cells"
      style={{ height: Math.min(height, MAX_H) + 4 }}
      onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight || 400 })}
    >
      <div style={{ height, position: "relative" }}>
        {shown.map((r) =>
          r.kind === "head" ? (
            <h4 key={`h${r.top}`} className="fl-volume" style={{ top: r.top }}>
              {r.title}
            </h4>
          ) : (
            <div key={`r${r.top}`} className="fl-row" style={{ top: r.top }}>
              {r.cells.map((c) => {
                const label = cellText(c, units, marks);
                const cls = [
                  "fl-cell",
                  `level-${Math.min(4, c.fulfilled.size)}`,
                  c.id === selected ? "is-selected" : "",
                  marks.clue.has(c.id) ? "has-clue" : "",
                  marks.reveal.has(c.id) ? "has-reveal" : "",
                ]
                  .filter(Boolean)
                  .join(" ");
                return (
                  <button
                    key={c.id}
                    type="button"
                    data-chapter={c.id}
                    className={cls}
                    aria-label={label}
                    title={label}
                    aria-pressed={c.id === selected}
                    tabIndex={c.id === tabStop ? 0 : -1}
                    onClick={() => onSelect(c.id)}
                    onKeyDown={(e) => move(e, c)}
                  >
                    {c.number}
                    {c.pending > 0 && <span className="fl-dot" aria-hidden="true" />}
                  </button>
                );
              })}
            </div>
          ),
        )}
      </div>
    </div>
  );
}
