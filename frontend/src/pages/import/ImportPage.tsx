import { memo, useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { api, errorText, pickNewBookPath } from "../../bridge";
import { prepareOffThread } from "../../manuscript/offThread";
import type { PrepareStep } from "../../manuscript/prepare";
import { ENCODINGS, type EncodingId, type Manuscript } from "../../manuscript/read";
import {
  buildImportPayload,
  buildVolumes,
  mergeTarget,
  mergeUp,
  proposeSplit,
  removeVolume,
  renamePiece,
  splitAt,
  toggleSkip,
  type Piece,
  type SplitState,
  type Volume,
} from "../../manuscript/split";
import { useAppStore } from "../../store/appStore";
import { usePanelTour } from "../../shell/TourLayer";
import { isPending, type PendingManuscript } from "./startImport";
import "./import.css";

const PAGE = 300;
const ROWS_FIRST = 100;
const ROWS_STEP = 250;

/**
 * Counts from 10000 on read as "1.2 万"; smaller ones get Chinese digit
 * grouping. A unit follows 万 directly ("1.2 万字") and a plain number after a
 * space ("9,999 字").
 */
export function formatCount(n: number, unit = ""): string {
  if (n >= 10000) return `${(n / 10000).toFixed(1)} 万${unit}`;
  const grouped = n.toLocaleString("zh-CN");
  return unit === "" ? grouped : `${grouped} ${unit}`;
}

type Selection = { piece: number } | { volume: number } | null;

/** A manuscript with the split proposed where it was read. */
export type ReviewedManuscript = Manuscript & { proposal?: SplitState };

/** The progress line shared by reading, splitting and saving. */
function ProgressLine({ text, done, total }: { text: string; done?: number; total?: number }) {
  return (
    <div className="import-progress-line">
      <p className="import-progress" role="status">
        {text}
      </p>
      <progress aria-label={text} max={total} value={total ? done : undefined} />
    </div>
  );
}

function stepText(step: PrepareStep | null): { text: string; done?: number; total?: number } {
  if (step === null) return { text: "正在读取…" };
  if (step.stage === "splitting") return { text: `正在分章：${formatCount(step.lines, "段")}` };
  const percent = step.total === 0 ? 100 : Math.floor((100 * step.done) / step.total);
  return { text: `正在读取：${percent}%`, done: step.done, total: step.total };
}

/** The window while a manuscript is being read, and its failure after. */
function ImportProgress({ manuscript }: { manuscript: PendingManuscript }) {
  const { step, failure } = manuscript.pending;
  return (
    <div className="import-page">
      <header className="import-head">
        <div className="import-summary">
          <h1>{manuscript.fileName}</h1>
          {failure === null ? (
            <ProgressLine {...stepText(step)} />
          ) : (
            <p className="import-error" role="alert">
              {failure}
            </p>
          )}
        </div>
        <div className="import-side">
          <button type="button" onClick={() => useAppStore.getState().setManuscript(null)}>
            {failure === null ? "取消" : "返回"}
          </button>
        </div>
      </header>
    </div>
  );
}

/** The import page: the progress while the file is read, then its review. */
export function ImportPage({ manuscript }: { manuscript: ReviewedManuscript | PendingManuscript }) {
  return isPending(manuscript) ? <ImportProgress manuscript={manuscript} /> : <ImportReview manuscript={manuscript} />;
}

interface UndoEntry {
  split: SplitState;
  manuscript: Manuscript;
}

function firstWithIssue(volumes: Volume[]): number | null {
  const pieces = volumes.flatMap((v) => v.chapters);
  return (pieces.find((p) => !p.skipped && p.issues.length > 0) ?? pieces[0])?.start ?? null;
}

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

/** The review of a manuscript before it becomes a book. */
function ImportReview({ manuscript: initial }: { manuscript: ReviewedManuscript }) {
  const [manuscript, setManuscript] = useState<Manuscript>(initial);
  const [title, setTitle] = useState(initial.title);
  const [split, setSplit] = useState(() => initial.proposal ?? proposeSplit(initial.lines, initial.headingHints));
  const [undo, setUndo] = useState<UndoEntry[]>([]);
  const volumes = useMemo(() => buildVolumes(split), [split]);
  const pieces = useMemo(() => volumes.flatMap((v) => v.chapters), [volumes]);
  const [selection, setSelection] = useState<Selection>(() => {
    const first = firstWithIssue(volumes);
    return first === null ? null : { piece: first };
  });
  const [shown, setShown] = useState(PAGE);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<{ text: string; done?: number; total?: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const tour = usePanelTour("import", pieces.length > 0);

  const imported = pieces.filter((p) => !p.skipped);
  const words = imported.reduce((sum, p) => sum + p.words, 0);
  const flagged = imported.filter((p) => p.issues.length > 0);

  const select = useCallback((next: Selection) => {
    setSelection(next);
    setShown(PAGE);
    const line = next && "piece" in next ? next.piece : next?.volume;
    requestAnimationFrame(() => list.current?.querySelector(`[data-line="${line}"]`)?.scrollIntoView?.({ block: "nearest" }));
  }, []);

  const change = (next: SplitState, selectAfter?: Selection) => {
    if (next === split) return;
    setUndo([...undo, { split, manuscript }]);
    setSplit(next);
    if (selectAfter !== undefined) select(selectAfter);
  };

  const stepUndo = () => {
    const last = undo.at(-1);
    if (!last) return;
    setUndo(undo.slice(0, -1));
    setSplit(last.split);
    setManuscript(last.manuscript);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "z") return;
      const el = e.target as HTMLElement | null;
      if (el && (el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName))) return;
      e.preventDefault();
      stepUndo();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const nextIssue = () => {
    if (flagged.length === 0) return;
    const current = selection && "piece" in selection ? selection.piece : -1;
    const next = flagged.find((p) => p.start > current) ?? flagged[0];
    select({ piece: next.start });
  };

  const chooseEncoding = async (encoding: EncodingId) => {
    setBusy(true);
    setProgress(stepText(null));
    try {
      const next = await prepareOffThread(manuscript.fileName, manuscript.bytes, encoding, (step) => setProgress(stepText(step)));
      setUndo([...undo, { split, manuscript }]);
      setManuscript(next.manuscript);
      setSplit(next.split);
      setSelection(null);
      setError(null);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  const confirm = async () => {
    const bookTitle = title.trim();
    if (!bookTitle) {
      setError("先给书起个名字");
      return;
    }
    const payload = buildImportPayload(split, volumes);
    if (payload.length === 0) {
      setError("所有章节都设成了“不导入”，至少留一章");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await useAppStore.getState().flushPending();
      const path = await pickNewBookPath(bookTitle);
      if (!path) return;
      const chapters = payload.reduce((sum, v) => sum + v.chapters.length, 0);
      setProgress({ text: `正在保存 ${formatCount(chapters, "章")}…` });
      const book = await api.importBook(path, bookTitle, payload);
      const store = useAppStore.getState();
      store.setManuscript(null);
      store.setBook(book);
      const counts = `已导入 ${formatCount(Number(book.chapterCount ?? 0), "章")}，共 ${formatCount(Number(book.wordCount ?? 0), "字")}`;
      store.showToast(book.note ? `${counts}。${book.note}` : counts);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  const selectedPiece = selection && "piece" in selection ? pieces.find((p) => p.start === selection.piece) : undefined;
  const selectedVolume = selection && "volume" in selection ? volumes.find((v) => v.start === selection.volume) : undefined;

  return (
    <div className="import-page">
      <header className="import-head">
        <div className="import-summary">
          <h1>{manuscript.fileName}</h1>
          <p data-tour-id="import.summary">{`找到 ${formatCount(imported.length, "章")}，共 ${formatCount(words, "字")}`}</p>
          {flagged.length > 0 ? (
            <p>
              {`有 ${formatCount(flagged.length, "处")}可能分错了，`}
              <button type="button" className="link-button" data-tour-id="import.issues" onClick={nextIssue}>
                看下一处
              </button>
            </p>
          ) : (
            <p>分章看起来没问题，也可以点开左边的章节检查一下。</p>
          )}
          {manuscript.indented > 0 && <p className="import-note">{`${formatCount(manuscript.indented, "段")}的段首缩进已去掉，编辑器会自动缩进两格`}</p>}
          {progress && <ProgressLine {...progress} />}
          {manuscript.format !== "docx" && (
            <label className={manuscript.unreadable > 0 ? "import-encoding import-warning" : "import-encoding"} data-tour-id="import.encoding">
              <span>
                {manuscript.unreadable > 0 ? `有 ${formatCount(manuscript.unreadable, "个字")}认不出来，换一种编码试试：` : "文字是乱码？换一种编码："}
              </span>
              <select value={manuscript.encoding ?? "utf-8"} disabled={busy} onChange={(e) => void chooseEncoding(e.target.value as EncodingId)}>
                {ENCODINGS.map((enc) => (
                  <option key={enc.id} value={enc.id}>
                    {enc.label}
                  </option>
                ))}
              </select>
            </label>
          )}
        </div>
        <div className="import-side">
          <label className="import-field">
            <span>书名</span>
            <input value={title} maxLength={60} onChange={(e) => setTitle(e.target.value)} />
          </label>
          {undo.length > 0 && (
            <button type="button" onClick={stepUndo}>
              撤销
            </button>
          )}
          <button type="button" disabled={busy} onClick={() => useAppStore.getState().setManuscript(null)}>
            取消
          </button>
          <button type="button" className="button button-primary" data-tour-id="import.confirm" disabled={busy} onClick={() => void confirm()}>
            导入，开始写
          </button>
          {pieces.length > 0 && !busy && !error && (
            <button type="button" className="help-button" aria-label="本页说明" title="本页说明" onClick={(e) => tour.open(e)}>
              ?
            </button>
          )}
        </div>
      </header>
      {error && (
        <p className="import-error" role="alert">
          {error}
        </p>
      )}
      <div className="import-body">
        <PieceList volumes={volumes} selected={selectedPiece?.start ?? null} select={select} list={list} />
        <div className="import-detail">
          {selectedPiece && <PieceDetail piece={selectedPiece} split={split} shown={shown} showMore={() => setShown(shown + PAGE)} change={change} />}
          {selectedVolume && selectedVolume.start !== null && (
            <div className="import-volume-detail">
              <TitleFieldVolume volume={selectedVolume} onCommit={(t) => change(renamePiece(split, selectedVolume.start!, t))} />
              <p>{`这一卷有 ${formatCount(selectedVolume.chapters.length, "章")}。`}</p>
              <button
                type="button"
                onClick={() => {
                  const line = selectedVolume.start!;
                  const before = pieces.filter((p) => p.start < line).at(-1);
                  change(removeVolume(split, line), before ? { piece: before.start } : null);
                }}
              >
                这不是卷名，并入上一章
              </button>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

/**
 * The split's pieces, one button each. Kept apart so that typing the book's
 * title or editing a piece does not re-render a thousand rows.
 */
const PieceList = memo(function PieceList({
  volumes,
  selected,
  select,
  list,
}: {
  volumes: Volume[];
  selected: number | null;
  select: (next: Selection) => void;
  list: RefObject<HTMLDivElement | null>;
}) {
  // A thousand rows at once are one long task; the first screenful comes at
  // once and the rest a few hundred rows per task after it.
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
      {volumes.map((volume) => {
        if (left <= 0) return null;
        left -= 1;
        const chapters = volume.chapters.slice(0, left);
        left -= chapters.length;
        return (
          <div key={volume.start ?? "default"} className="import-volume">
            {volume.start === null ? (
              <div className="import-volume-title">{volume.title}</div>
            ) : (
              <button type="button" className="import-volume-title" data-line={volume.start} onClick={() => select({ volume: volume.start! })}>
                {volume.title}
              </button>
            )}
            {chapters.map((piece) => (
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
      })}
    </div>
  );
});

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

function PieceDetail({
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
  change: (next: SplitState, selectAfter?: Selection) => void;
}) {
  const target = mergeTarget(split, piece.start);
  const body = split.lines.slice(piece.bodyStart, piece.end);
  const visible = body.slice(0, shown);
  const rest = body.length - visible.length;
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
          {visible.map((line, i) => {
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
