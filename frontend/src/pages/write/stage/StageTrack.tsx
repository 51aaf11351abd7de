import type { ReactNode } from "react";
import type { StageBandLayout } from "./bandLayout";
import type { BandHandlers } from "./bandHandlers";
import type { Selection } from "./stageBandController";
import "./stageTrack.css";

/** The main structure track: one block per stage, a marker per folded one, and the boundaries between them. */
export function StageTrack({
  layout,
  selection,
  busy,
  dragging,
  on,
  mark,
}: {
  layout: StageBandLayout;
  selection: Selection;
  busy: boolean;
  dragging: number | null;
  on: BandHandlers;
  /** What a titled block shows beside its title (its frame's note). */
  mark?: (index: number) => ReactNode;
}) {
  return (
    <div className="stage-track" role="list" aria-label="章节主结构" onKeyDown={(e) => on.trackKey(e, "stage")}>
      {layout.boxes.map((box) => {
        const s = layout.stages[box.index];
        if (box.folded) {
          return (
            <div key={box.index} role="listitem" className="stage-marker" data-stage-index={box.index} style={{ top: box.markerTop ?? box.top }}>
              <button type="button" aria-label={`展开结构：${s.title}`} onClick={() => on.band.openFolded(box.index)}>
                ▸ {s.title}
              </button>
            </div>
          );
        }
        const picked = selection.picked.includes(box.index);
        return (
          <div
            key={box.index}
            role="listitem"
            className={`stage-block${box.compact ? " is-compact" : ""}${picked ? " is-picked" : ""}${s.title ? "" : " is-untitled"}`}
            data-stage-index={box.index}
            data-range={`${s.startOffset}–${s.endOffset}`}
            style={{ top: box.top, height: box.height }}
            onContextMenu={(e) => on.menu(e, "stage", box.index, null)}
          >
            {box.height > 0 &&
              (s.title ? (
                <button
                  type="button"
                  className="stage-title"
                  aria-label={`编辑结构：${s.title}`}
                  aria-pressed={picked}
                  onClick={(e) => on.band.pick("stage", box.index, e)}
                  onDoubleClick={() => on.band.renameDialog(box.index)}
                  onKeyDown={(e) => on.isMenuKey(e) && on.menu(e, "stage", box.index, null)}
                >
                  {s.title}
                </button>
              ) : (
                <button
                  type="button"
                  className="stage-title"
                  aria-label="未命名的章节结构区域"
                  title="右键在此行添加结构"
                  onKeyDown={(e) => on.isMenuKey(e) && on.menu(e, "stage", box.index, null)}
                />
              ))}
            {box.height > 0 && s.title && mark?.(box.index)}
          </div>
        );
      })}
      {layout.boundaries.map(({ t, top }) => (
        <div
          key={`b${t}`}
          role="separator"
          tabIndex={busy ? -1 : 0}
          aria-orientation="horizontal"
          aria-label={`移动结构分界：${layout.stages[t - 1].title || "未命名"} / ${layout.stages[t].title || "未命名"}`}
          title="拖动分界，或用方向键上下移动"
          className="stage-boundary"
          style={{ top }}
          onKeyDown={(e) => on.boundaryKey(e, { kind: "stage", t })}
          onPointerDown={(e) => on.drag(e, { kind: "stage", t })}
          onContextMenu={(e) => on.menu(e, "stage", t, null)}
        />
      ))}
      {dragging !== null && layout.boxes[dragging] && <div className="stage-drag-line" style={{ top: layout.boxes[dragging].top }} />}
    </div>
  );
}
