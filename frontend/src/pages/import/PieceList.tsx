import { memo, useEffect, useMemo, useState, type RefObject } from "react";
import type { Piece, Volume } from "../../manuscript/split";
import { formatCount, type Selection } from "./importReview";
import "./pieceList.css";

const ROWS_FIRST = 50;
const ROWS_STEP = 100;
/** Rows drawn as one unit: a new batch or a new selection renders a few units, not the whole list. */
const BLOCK = 50;
/** A row's height before it was ever laid out, as pieceList.css guesses it. */
const ROW_GUESS_PX = 28;

type Select = (next: Selection) => void;

/** A run of rows; it renders again only when its pieces or its own selection change. */
const PieceRows = memo(function PieceRows({ pieces, selected, select }: { pieces: Piece[]; selected: number | null; select: Select }) {
  // Out of view, a run is one box of its guessed height: a later batch or a
  // font that arrives relays the runs in view, not a thousand rows.
  return (
    <div className="import-rows" style={{ containIntrinsicSize: `auto ${pieces.length * ROW_GUESS_PX}px` }}>
      {pieces.map((piece) => (
        <button
          key={piece.start}
          type="button"
          data-line={piece.start}
          className={selected === piece.start ? "import-piece import-piece-selected" : "import-piece"}
          onClick={() => select({ piece: piece.start })}
        >
          <span className="import-piece-title">{piece.title}</span>
          <span className="import-piece-words">{piece.skipped ? "不导入" : formatCount(piece.words, "字")}</span>
          {!piece.skipped && piece.issues.length > 0 && (
            <span className="import-flag" title={piece.issues.join("；")}>
              !
            </span>
          )}
        </button>
      ))}
    </div>
  );
});

function blocksOf(pieces: Piece[]): Piece[][] {
  const blocks: Piece[][] = [];
  for (let at = 0; at < pieces.length; at += BLOCK) blocks.push(pieces.slice(at, at + BLOCK));
  return blocks;
}

/**
 * The split's pieces, one button each. Kept apart so that typing the book's
 * title or editing a piece does not re-render a thousand rows.
 */
export const PieceList = memo(function PieceList({
  volumes,
  selected,
  select,
  list,
}: {
  volumes: Volume[];
  selected: number | null;
  select: Select;
  list: RefObject<HTMLDivElement | null>;
}) {
  // A thousand rows at once are one long task; the first screenful comes at
  // once and the rest a hundred rows per task after it.
  const blocks = useMemo(() => volumes.map((v) => blocksOf(v.chapters)), [volumes]);
  const total = volumes.reduce((sum, v) => sum + 1 + v.chapters.length, 0);
  const [limit, setLimit] = useState(ROWS_FIRST);
  useEffect(() => {
    if (limit >= total) return;
    const timer = setTimeout(() => setLimit(limit + ROWS_STEP), 0);
    return () => clearTimeout(timer);
  }, [limit, total]);
  let left = limit;
  return (
    <div className="import-list" ref={list} aria-label="分好的章节">
      <h2>分好的章节</h2>
      {volumes.map((volume, v) => {
        if (left <= 0) return null;
        left -= 1;
        const shown: Piece[][] = [];
        for (const block of blocks[v]) {
          if (left <= 0) break;
          shown.push(block);
          left -= block.length;
        }
        return (
          <div key={volume.start ?? "default"} className="import-volume">
            {volume.start === null ? (
              <div className="import-volume-title">{volume.title}</div>
            ) : (
              <button type="button" className="import-volume-title" data-line={volume.start} onClick={() => select({ volume: volume.start! })}>
                {volume.title}
              </button>
            )}
            {shown.map((block) => (
              <PieceRows
                key={block[0].start}
                pieces={block}
                selected={selected !== null && selected >= block[0].start && selected <= block[block.length - 1].start ? selected : null}
                select={select}
              />
            ))}
          </div>
        );
      })}
    </div>
  );
});
