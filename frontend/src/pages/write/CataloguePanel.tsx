import { useRef, type RefObject } from "react";
import { arcLabel, formatWords } from "./catalogue";
import { arcColorIndex } from "./arcs";
import type { CataloguePanelProps } from "./catalogueProps";
import { catalogueRows } from "./catalogueRows";
import { ROW_STYLE, useCataloguePanel } from "./useCataloguePanel";
import "./catalogue.css";

export type { CataloguePanelProps, ScreenplaySettings } from "./catalogueProps";

/**
 * The catalogue column of the write page (and, in screenplay mode, of the
 * screenplay page). It renders the catalogue it is given and reports every
 * action to its page; it calls no chapter command itself. Its controller
 * holds selection, drag, menus, folding, reveal and scrolling; the rows are
 * drawn by their own part. Only the rows in view are built (with those in
 * use), the rest stand as gaps of their height, so a book of ten thousand
 * chapters costs what a short one does.
 */
export function CataloguePanel(props: CataloguePanelProps) {
  const c = useCataloguePanel(props);
  const { unit, menus, shownArcPick, chosen, clearAll, unused, arcs, pickedArcs, panelRef, scrollRef, rowsRef, layout, band } = c;
  const { script } = props;
  const screenplay = script !== undefined;
  // The rows drawn once act on the controller of the latest render.
  const live = useRef(c);
  live.current = c;
  const { rowsOf, arcHeadParts } = catalogueRows(c, live);
  const words = props.bookWords;

  return (
    <aside
      ref={panelRef}
      className="catalogue-panel"
      data-tour-id="write.chapter-list"
      aria-label={screenplay ? "分集和场次" : "章节"}
      onKeyDown={c.onPanelKeyDown}
      aria-busy={props.catalogLoading || undefined}
    >
      {screenplay && (
        <header className="catalogue-script-head">
          <span className="catalogue-script-title">{script.draftTitle}</span>
          <span className="catalogue-script-format">{script.formatLabel}</span>
          {props.onNumbering && (
            <button type="button" disabled={props.catalogLoading} onClick={() => props.onNumbering?.()}>
              智能排列集数
            </button>
          )}
        </header>
      )}
      <div
        ref={scrollRef}
        className="catalogue-scroll"
        data-toast-dock=""
        style={ROW_STYLE}
        onScroll={() => {
          if (props.catalogLoading) c.scrolledWhileLoading.current = true;
          c.measure();
        }}
        onFocus={c.onRowsFocus}
        onBlur={c.onRowsBlur}
      >
        {screenplay ? (
          <ul ref={rowsRef as RefObject<HTMLUListElement>} className="catalogue-list">
            {rowsOf(layout, band)}
          </ul>
        ) : (
          <div ref={rowsRef as RefObject<HTMLDivElement>} className="catalogue-rows">
            {rowsOf(layout, band)}
          </div>
        )}
        {unused.length > 0 && (
          <section className="catalogue-unused" aria-label="未使用的篇章">
            <div className="catalogue-volume-head">未使用的篇章</div>
            <ul className="catalogue-list">
              {unused.map((arc) => (
                <li key={arc.id} className={`catalogue-arc-head arc-color-${arcColorIndex(arc)}${pickedArcs.has(arc.id) ? " is-selected" : ""}`}>
                  {arcHeadParts({ ...arc, title: arcLabel(arcs, arc.id) }, "catalogue-arc-title")}
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
      {shownArcPick.ids.length > 0 ? (
        <div className="catalogue-status" role="status">
          <span>{`已选 ${shownArcPick.ids.length} 个篇章 · 右键编辑`}</span>
          <button type="button" onClick={clearAll}>
            取消
          </button>
        </div>
      ) : (
        chosen.length >= 2 && (
          <div className="catalogue-status" role="status">
            <span>{`已选 ${chosen.length} ${unit}`}</span>
            <button type="button" onClick={(e) => menus.openSelectionMenu(e.currentTarget)}>
              批量操作
            </button>
            <button type="button" onClick={clearAll}>
              取消
            </button>
          </div>
        )
      )}
      <footer className="catalogue-foot">
        <button type="button" onClick={() => props.onCreate(null)}>
          {screenplay ? "+ 新的一集" : "+ 新章节"}
        </button>
        {screenplay && script.conversion && (
          <button type="button" disabled={script.conversion.disabled} onClick={script.conversion.onOpen}>
            {script.conversion.label}
          </button>
        )}
        {screenplay && (
          <button type="button" onClick={script.onExport}>
            导出整稿…
          </button>
        )}
        {screenplay && script.extra}
        {words !== null && <span className="catalogue-words">{screenplay ? `整稿 ${formatWords(words)} 字` : `全书 ${formatWords(words)} 字`}</span>}
      </footer>
      {menus.element}
    </aside>
  );
}
