import { useEffect, useRef, type KeyboardEvent, type MouseEvent } from "react";
import type { ArcNode } from "../../bridge/wireChapters";
import type { OverviewColumn, OverviewRow, OverviewTable } from "../../bridge/wireHome";
import type { CardPeekTrigger } from "../../components/CardPeek";
import { arcBandRows, arcColor, columnLabel, heatLevel, isCore, rowCountsFor, spanOf } from "./appearanceModel";

export type Selection =
  { kind: "person"; entityId: number; column?: OverviewColumn } | { kind: "column"; column: OverviewColumn; group?: OverviewColumn } | null;

export interface GridProps {
  table: OverviewTable;
  columns: OverviewColumn[];
  rows: OverviewRow[];
  passed: number;
  unit: string;
  screenplay: boolean;
  selection: Selection;
  pending: ReadonlySet<number>;
  target: number | null;
  onSelect: (selection: Selection, opener: HTMLElement, pointer: boolean) => void;
  onJump: (row: OverviewRow, column: OverviewColumn, newTab: boolean) => void;
  onToggleHidden: (row: OverviewRow) => void;
  onEditArc: (arc: ArcNode) => void;
  /** What a person's name needs to show the card preview. */
  peek?: (entityId: number) => CardPeekTrigger;
}

function headerText(column: OverviewColumn, i: number, n: number, dense: boolean): string {
  if (!dense) return columnLabel(column);
  if (i === 0) return String(column.from);
  if (i === n - 1) return String(column.to);
  if (i === 1 || i === 2 || i === n - 3 || i === n - 2) return "·";
  if (column.from === column.to) return column.from % 5 === 0 ? String(column.from) : "·";
  return i % 4 === 0 ? String(column.from) : "·";
}

const within = (outer: OverviewColumn, inner: OverviewColumn) => inner.from >= outer.from && inner.to <= outer.to;

/** Arrow keys, Home and End move along a row of cells or headers. */
function moveFocus(event: KeyboardEvent<HTMLElement>) {
  const keys = ["ArrowLeft", "ArrowRight", "Home", "End"];
  if (!keys.includes(event.key)) return;
  const line = event.currentTarget.closest("[data-line]");
  if (!line) return;
  const items = [...line.querySelectorAll<HTMLElement>("[data-cell]")];
  const at = items.indexOf(event.currentTarget);
  const next = event.key === "Home" ? 0 : event.key === "End" ? items.length - 1 : at + (event.key === "ArrowLeft" ? -1 : 1);
  if (next < 0 || next >= items.length) return;
  event.preventDefault();
  items[next].focus();
}

/** Where the tooltip of a cell stands: above it when there is room, its left edge kept inside the window. */
export function tipPlace(cell: { left: number; top: number; bottom: number }, windowWidth: number): { left: number; top: number; above: boolean } {
  const above = cell.top >= 110;
  return { left: Math.min(Math.max(cell.left, 8), windowWidth - 236), top: above ? cell.top - 7 : cell.bottom + 7, above };
}

/** The heat map: arc bands, the label row with one button per column, and one line per person. */
export function AppearanceGrid(props: GridProps) {
  const { table, columns, rows, passed, unit, screenplay, selection, pending, target } = props;
  const dense = columns.length > 40 || columns.some((c) => c.from !== c.to);
  const cell = dense ? (table.chapterCount >= 1000 ? 17 : 15) : columns.length > 26 ? 23 : 26;
  const clickTimer = useRef<number | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const mark = useRef<HTMLDivElement>(null);
  // Drawn without React: hovering must not render the whole map again.
  const showTip = (cellEl: HTMLElement, head: string, text: string) => {
    const box = tip.current;
    const line = mark.current;
    const grid = scroller.current;
    if (!box || !line || !grid) return;
    const r = cellEl.getBoundingClientRect();
    const at = tipPlace(r, window.innerWidth);
    box.replaceChildren(
      Object.assign(document.createElement("strong"), { textContent: head }),
      Object.assign(document.createElement("span"), { textContent: text }),
    );
    box.style.left = `${at.left}px`;
    box.style.top = `${at.top}px`;
    box.classList.toggle("is-above", at.above);
    box.hidden = false;
    const g = grid.getBoundingClientRect();
    line.style.left = `${r.left - g.left + grid.scrollLeft}px`;
    line.style.width = `${r.width}px`;
    line.hidden = false;
  };
  const hideTip = () => {
    if (tip.current) tip.current.hidden = true;
    if (mark.current) mark.current.hidden = true;
  };
  useEffect(() => () => void (clickTimer.current !== null && window.clearTimeout(clickTimer.current)), []);

  useEffect(() => {
    const box = scroller.current;
    if (!box) return;
    if (target === null) {
      box.scrollLeft = 0;
      return;
    }
    const header = box.querySelector<HTMLElement>(`[data-ordinal="${target}"]`);
    if (!header) return;
    const nameWidth = box.querySelector<HTMLElement>(".appearance-name-head")?.offsetWidth ?? 0;
    box.scrollLeft = Math.max(0, header.offsetLeft - nameWidth - (box.clientWidth - nameWidth) / 2 + header.offsetWidth / 2);
    header.focus({ preventScroll: true });
  }, [target, columns]);

  const bands = !screenplay && table.arcs.length > 0 ? arcBandRows(columns, table.arcs) : null;
  const arcIndex = new Map(table.arcs.map((a) => [a.id, a]));
  const selColumn = selection?.column;
  const template = `var(--appearance-name) repeat(${columns.length}, ${cell}px)`;

  const cellClick = (event: MouseEvent<HTMLButtonElement>, row: OverviewRow, column: OverviewColumn) => {
    if (event.ctrlKey || event.metaKey) {
      props.onJump(row, column, true);
      return;
    }
    const opener = event.currentTarget;
    const pick = () => props.onSelect({ kind: "person", entityId: row.entityId, column }, opener, event.detail > 0);
    if (event.detail === 0 || selection) {
      pick();
      return;
    }
    if (event.detail > 1) return;
    clickTimer.current = window.setTimeout(() => {
      clickTimer.current = null;
      pick();
    }, 300);
  };
  const cellDouble = (row: OverviewRow, column: OverviewColumn) => {
    if (clickTimer.current !== null) window.clearTimeout(clickTimer.current);
    clickTimer.current = null;
    props.onJump(row, column, false);
  };

  const band = (segments: ReturnType<typeof arcBandRows>["top"], name: string) =>
    segments.length > 0 && (
      <div
        className="appearance-band"
        style={{ gridTemplateColumns: template }}
        aria-label={name}
        role="group"
        data-tour-id={name === "篇章" ? "overview.arcs" : undefined}
      >
        <span className="appearance-band-name">{name}</span>
        {segments.map((seg) => {
          const arc = arcIndex.get(seg.arcId);
          if (!arc) return null;
          const label = `${arc.title}：第 ${columnLabel({ from: columns[seg.first].from, to: columns[seg.first + seg.span - 1].to })} 章`;
          return (
            <button
              key={`${seg.arcId}-${seg.first}`}
              type="button"
              className={`appearance-arc arc-color-${arcColor(arc.color)}`}
              style={{ gridColumn: `${seg.first + 2} / span ${seg.span}` }}
              aria-label={label}
              title={`${label}（编辑篇章）`}
              onClick={() => props.onEditArc(arc)}
            >
              {arc.title}
            </button>
          );
        })}
      </div>
    );

  return (
    <div
      className={`appearance-grid${dense ? " appearance-dense" : ""}`}
      ref={scroller}
      data-tour-id="overview.heat"
      onScroll={hideTip}
      onPointerLeave={hideTip}
    >
      <div className="appearance-colmark" ref={mark} hidden aria-hidden="true" />
      <div className="appearance-tip" ref={tip} role="tooltip" hidden />
      {bands && band(bands.top, "篇章")}
      {bands && band(bands.sub, "分篇")}
      <div className="appearance-line appearance-head" data-line style={{ gridTemplateColumns: template }}>
        <span className="appearance-name-head">
          人物 {rows.length}/{passed}
          {columns.length > 0 && ` ${unit}`}
        </span>
        {columns.map((column, i) => {
          const label = columnLabel(column);
          const chosen = selection?.kind === "column" && selColumn === column;
          return (
            <button
              key={`${column.from}-${column.to}`}
              type="button"
              data-cell
              data-ordinal={column.from === column.to ? column.from : undefined}
              tabIndex={i === 0 ? 0 : -1}
              className={`appearance-col${chosen ? " is-selected" : ""}${selColumn && within(column, selColumn) ? " is-within" : ""}`}
              aria-label={`第 ${label} ${unit}在场人物`}
              title={`第 ${label} ${unit}在场人物`}
              onKeyDown={moveFocus}
              onClick={(e) => props.onSelect({ kind: "column", column }, e.currentTarget, e.detail > 0)}
            >
              {headerText(column, i, columns.length, dense)}
            </button>
          );
        })}
      </div>
      {rows.map((row, at) => {
        const counts = rowCountsFor(row, columns, table);
        const busy = pending.has(row.entityId);
        return (
          <div key={row.entityId} className={`appearance-line${isCore(row) ? " is-core" : ""}`} data-line style={{ gridTemplateColumns: template }}>
            <span className="appearance-name" data-tour-id={at === 0 ? "overview.hide" : undefined}>
              <button
                type="button"
                data-cell
                tabIndex={0}
                className="appearance-person"
                {...props.peek?.(row.entityId)}
                onKeyDown={moveFocus}
                onClick={(e) => props.onSelect({ kind: "person", entityId: row.entityId }, e.currentTarget, e.detail > 0)}
              >
                {row.name}
              </button>
              {row.hidden && <span className="appearance-badge">已隐藏</span>}
              <span className="appearance-count">
                {row.chapters}
                {unit}
              </span>
              <button
                type="button"
                className="appearance-hide"
                disabled={busy}
                aria-label={row.hidden ? `恢复显示${row.name}` : `隐藏${row.name}`}
                title={row.hidden ? "恢复显示" : "隐藏（可撤销）"}
                onClick={() => props.onToggleHidden(row)}
              >
                {row.hidden ? "显" : "隐"}
              </button>
            </span>
            {columns.map((column, i) => {
              const count = counts[i];
              const label = columnLabel(column);
              const titles = column.from === column.to ? column.firstTitle : `${column.firstTitle} — ${column.lastTitle}`;
              const text = count > 0 ? `提及 ${count} 次` : "没有出场";
              const chosen = selection?.kind === "person" && selection.entityId === row.entityId && selColumn === column;
              return (
                <button
                  key={`${column.from}-${column.to}`}
                  type="button"
                  data-cell
                  tabIndex={-1}
                  className={`appearance-cell heat-${heatLevel(count, spanOf(column))}${chosen ? " is-selected" : ""}${selColumn && within(column, selColumn) ? " is-within" : ""}`}
                  aria-label={`${row.name} · 第 ${label} ${unit}（${titles}），${text}`}
                  onPointerEnter={(e) => e.pointerType !== "touch" && showTip(e.currentTarget, `${row.name} · 第 ${label} ${unit}`, text)}
                  onFocus={(e) => showTip(e.currentTarget, `${row.name} · 第 ${label} ${unit}`, text)}
                  onBlur={hideTip}
                  onKeyDown={moveFocus}
                  onMouseDown={(e) => e.button === 1 && e.preventDefault()}
                  onAuxClick={(e) => e.button === 1 && props.onJump(row, column, true)}
                  onClick={(e) => cellClick(e, row, column)}
                  onDoubleClick={() => cellDouble(row, column)}
                />
              );
            })}
          </div>
        );
      })}
    </div>
  );
}
