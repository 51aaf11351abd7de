import type { FormEvent } from "react";
import { blockRange } from "./appearanceModel";

export type Position = { whole: true; target: null } | { whole: false; block: number; target: number | null };

/** Past a hundred chapters: the block of a hundred shown, a jump to a chapter, the whole draft at once. */
export function HundredBar({
  unit,
  screenplay,
  chapterCount,
  position,
  block,
  blocks,
  selectedBlocks,
  onMove,
  jumpText,
  onJumpText,
  jumpError,
  onJump,
}: {
  unit: string;
  screenplay: boolean;
  chapterCount: number;
  position: Position;
  block: number;
  blocks: number;
  selectedBlocks: ReadonlySet<number>;
  onMove: (next: Position) => void;
  jumpText: string;
  onJumpText: (text: string) => void;
  jumpError: string;
  onJump: (e: FormEvent) => void;
}) {
  return (
    <div className="overview-hundred" data-tour-id="overview.timeline">
      <div className="overview-range">
        {position.whole ? (
          <span>全稿概览</span>
        ) : (
          <>
            <button type="button" aria-label={`前 100 ${unit}`} disabled={block === 0} onClick={() => onMove({ whole: false, block: block - 1, target: null })}>
              ‹
            </button>
            <span>
              第 {blockRange(block, chapterCount).start}–{blockRange(block, chapterCount).end} {unit}
            </span>
            <button
              type="button"
              aria-label={`后 100 ${unit}`}
              disabled={block === blocks - 1}
              onClick={() => onMove({ whole: false, block: block + 1, target: null })}
            >
              ›
            </button>
          </>
        )}
      </div>
      <form className="overview-jump" onSubmit={onJump}>
        <label>
          跳到第{" "}
          <input
            inputMode="numeric"
            aria-label={`跳到第几${unit}`}
            value={jumpText}
            onChange={(e) => onJumpText(e.target.value.normalize("NFKC").replace(/[^0-9]/g, ""))}
          />
        </label>
        {unit}
        <button type="submit">前往</button>
        {jumpError && <span role="alert">{jumpError}</span>}
      </form>
      <button type="button" aria-pressed={position.whole} onClick={() => onMove({ whole: true, target: null })}>
        {screenplay ? "全剧概览" : "全书概览"}
      </button>
      <div role="group" aria-label={`每 100 ${unit}一段`} className="overview-blocks">
        {Array.from({ length: blocks }, (_, b) => {
          const { start, end } = blockRange(b, chapterCount);
          const marked = selectedBlocks.has(b);
          return (
            <button
              key={b}
              type="button"
              aria-pressed={!position.whole && b === block}
              className={marked ? "is-marked" : undefined}
              aria-label={`第 ${start}–${end} ${unit}${marked ? "，所选人物有出场" : ""}`}
              onClick={() => onMove({ whole: false, block: b, target: null })}
            >
              {start}–{end}
            </button>
          );
        })}
      </div>
    </div>
  );
}
