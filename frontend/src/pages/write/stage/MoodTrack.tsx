import { ratingText, MOOD_EMOJI, MOOD_NAMES, type MoodCell, type StageBandLayout } from "./bandLayout";
import type { BandHandlers } from "./bandHandlers";
import type { MoodLabelMode } from "./bandSwitches";
import type { Selection } from "./stageBandController";
import type { ChapterStage } from "./stageTypes";
import "./moodTrack.css";

/** The reader-mood track: a colour ribbon of cells, and the junctions between its blocks. */
export function MoodTrack({
  layout,
  stages,
  selection,
  mode,
  busy,
  on,
}: {
  layout: StageBandLayout;
  stages: ChapterStage[];
  selection: Selection;
  mode: MoodLabelMode;
  busy: boolean;
  on: BandHandlers;
}) {
  const stageAt = (offset: number) => stages.findIndex((s) => s.startOffset <= offset && offset < s.endOffset);
  return (
    <div className="mood-track" role="group" aria-label="读者心理轨道" onKeyDown={(e) => on.trackKey(e, "mood")}>
      <div className="mood-ribbon" role="group" aria-label="读者心理色带" style={{ background: layout.gradient }}>
        {layout.cells.map((cell) => (
          <MoodCellButton
            key={cell.startOffset}
            cell={cell}
            mode={mode}
            picked={cell.block !== null && selection.picked.includes(cell.block.startOffset)}
            onPick={(e) => cell.block && on.band.pick("mood", cell.block.startOffset, e)}
            onMenu={(e) => on.menu(e, "mood", stageAt(cell.startOffset), cell)}
            menuKey={on.isMenuKey}
          />
        ))}
      </div>
      {layout.edges.map((edge) => (
        <div
          key={`m${edge.offset}`}
          role="separator"
          tabIndex={busy ? -1 : 0}
          aria-orientation="horizontal"
          aria-label={`移动读者心理分界：第 ${edge.n} 处`}
          title="拖动渐变分界，或用方向键上下移动"
          className={`mood-boundary${edge.compact ? " is-compact" : ""}`}
          style={{ top: edge.top }}
          onKeyDown={(e) => on.boundaryKey(e, { kind: "mood", offset: edge.offset })}
          onPointerDown={(e) => on.drag(e, { kind: "mood", offset: edge.offset })}
        />
      ))}
    </div>
  );
}

function MoodCellButton({
  cell,
  mode,
  picked,
  onPick,
  onMenu,
  menuKey,
}: {
  cell: MoodCell;
  mode: MoodLabelMode;
  picked: boolean;
  onPick: (e: React.MouseEvent) => void;
  onMenu: (e: React.MouseEvent | React.KeyboardEvent) => void;
  menuKey: (e: React.KeyboardEvent) => boolean;
}) {
  const b = cell.block;
  const rating = b ? ratingText(b.mood, b.intensity) : null;
  return (
    <button
      type="button"
      className={`mood-cell${cell.compact ? " is-compact" : ""}${picked ? " is-picked" : ""}${b ? "" : " is-unmarked"}`}
      style={{ top: cell.top, height: cell.height }}
      title={rating ?? undefined}
      aria-label={rating ? `读者心理：${rating}` : "未标注的读者心理区域"}
      aria-pressed={b ? picked : undefined}
      onClick={onPick}
      onContextMenu={onMenu}
      onKeyDown={(e) => menuKey(e) && onMenu(e)}
    >
      {b && (mode === "text" || cell.height >= 14) && (
        <>
          <span className="mood-cell-name">{mode === "text" ? MOOD_NAMES[b.mood] : MOOD_EMOJI[b.mood]}</span>
          <span className="mood-cell-level">{b.intensity}级</span>
        </>
      )}
    </button>
  );
}
