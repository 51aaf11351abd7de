import { useEffect, useState } from "react";
import { mergeTarget, mergeUp, removeVolume, renamePiece, splitAt, toggleSkip, type Piece, type SplitState, type Volume } from "../../manuscript/split";
import { formatCount, PAGE, type Selection } from "./importReview";
import "./pieceDetail.css";

type Change = (next: SplitState, selectAfter?: Selection) => void;

function TitleField({ piece, onCommit }: { piece: Piece; onCommit: (title: string) => void }) {
  const [text, setText] = useState(piece.title);
  useEffect(() => setText(piece.title), [piece.title, piece.start]);
  const commit = () => {
    if (text.trim() !== piece.title.trim()) onCommit(text);
  };
  return (
    <label className="import-field">
      <span>章节名</span>
      <input
        value={text}
        maxLength={80}
        onChange={(e) => setText(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") commit();
          else if (e.key === "Escape") setText(piece.title);
        }}
      />
    </label>
  );
}

function TitleFieldVolume({ volume, onCommit }: { volume: Volume; onCommit: (title: string) => void }) {
  const [text, setText] = useState(volume.title);
  useEffect(() => setText(volume.title), [volume.title, volume.start]);
  return (
    <label className="import-field">
      <span>卷名</span>
      <input
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => text.trim() !== volume.title.trim() && onCommit(text)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && text.trim() !== volume.title.trim()) onCommit(text);
          else if (e.key === "Escape") setText(volume.title);
        }}
      />
    </label>
  );
}

const LINES_FIRST = 20;
const LINES_STEP = 100;

/**
 * How many of a piece's shown lines are drawn: a screenful at once and the
 * rest in the tasks after it, since laying out hundreds of paragraphs of
 * fresh text (and again as each font slice arrives) held the page too long.
 */
function useDrawnLines(pieceStart: number, lines: number): number {
  const [drawn, setDrawn] = useState({ piece: pieceStart, lines: LINES_FIRST });
  const current = drawn.piece === pieceStart ? drawn.lines : LINES_FIRST;
  useEffect(() => {
    if (current >= lines) return;
    const timer = setTimeout(() => setDrawn({ piece: pieceStart, lines: current + LINES_STEP }), 0);
    return () => clearTimeout(timer);
  }, [pieceStart, current, lines]);
  return current;
}

export function PieceDetail({
  piece,
  split,
  shown,
  showMore,
  change,
}: {
  piece: Piece;
  split: SplitState;
  shown: number;
  showMore: () => void;
  change: Change;
}) {
  const target = mergeTarget(split, piece.start);
  const body = split.lines.slice(piece.bodyStart, piece.end);
  const visible = body.slice(0, shown);
  const rest = body.length - visible.length;
  const drawn = useDrawnLines(piece.start, visible.length);
  return (
    <div className="import-piece-detail">
      <TitleField piece={piece} onCommit={(t) => change(renamePiece(split, piece.start, t))} />
      <p>
        {formatCount(piece.words, "字")}
        {piece.skipped && " · 这一章不会导入"}
      </p>
      {piece.issues.length > 0 && (
        <ul className="import-issues">
          {piece.issues.map((issue) => (
            <li key={issue}>{issue}</li>
          ))}
        </ul>
      )}
      <div className="import-actions">
        {target !== null && (
          <button type="button" onClick={() => change(mergeUp(split, piece.start), { piece: target })}>
            并入上一章
          </button>
        )}
        <button type="button" onClick={() => change(toggleSkip(split, piece.start))}>
          {piece.skipped ? "恢复导入" : "不导入这一章"}
        </button>
      </div>
      <p className="import-hint">漏分了章节？把鼠标移到那一段上，点“设为章节名”或“从这里分开”。</p>
      {body.length === 0 ? (
        <p className="import-empty">（没有正文）</p>
      ) : (
        <ol className="import-lines">
          {visible.slice(0, drawn).map((line, i) => {
            const at = piece.bodyStart + i;
            const heading = [...line].length <= 40 && !line.includes("。");
            return (
              <li key={at} className="import-line">
                <span>{line}</span>
                {at !== piece.start && (
                  <button type="button" className="import-line-action" onClick={() => change(splitAt(split, at, heading ? "chapter" : "break"), { piece: at })}>
                    {heading ? "设为章节名" : "从这里分开"}
                  </button>
                )}
              </li>
            );
          })}
        </ol>
      )}
      {rest > 0 && (
        <button type="button" onClick={showMore}>
          {`显示后面的 ${formatCount(Math.min(PAGE, rest), "段")}（还有 ${formatCount(rest, "段")}）`}
        </button>
      )}
    </div>
  );
}

/** A volume heading: its name, and a way to undo a heading that is no volume. */
export function VolumeDetail({ volume, pieces, split, change }: { volume: Volume & { start: number }; pieces: Piece[]; split: SplitState; change: Change }) {
  return (
    <div className="import-volume-detail">
      <TitleFieldVolume volume={volume} onCommit={(t) => change(renamePiece(split, volume.start, t))} />
      <p>{`这一卷有 ${formatCount(volume.chapters.length, "章")}。`}</p>
      <button
        type="button"
        onClick={() => {
          const line = volume.start;
          const before = pieces.filter((p) => p.start < line).at(-1);
          change(removeVolume(split, line), before ? { piece: before.start } : null);
        }}
      >
        这不是卷名，并入上一章
      </button>
    </div>
  );
}
