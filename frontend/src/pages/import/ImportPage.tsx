import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { ENCODINGS, type EncodingId } from "../../manuscript/read";
import { usePanelTour } from "../../shell/TourLayer";
import { useAppStore } from "../../store/appStore";
import { ImportProgress, ProgressLine } from "./ImportProgress";
import { formatCount, ImportReview, type ReviewedManuscript } from "./importReview";
import { PieceDetail, VolumeDetail } from "./PieceDetail";
import { PieceList } from "./PieceList";
import { isPending, type PendingManuscript } from "./startImport";
import "./import.css";

export { formatCount, type ReviewedManuscript } from "./importReview";

/** The import page: the progress while the file is read, then its review. */
export function ImportPage({ manuscript }: { manuscript: ReviewedManuscript | PendingManuscript }) {
  return isPending(manuscript) ? <ImportProgress manuscript={manuscript} /> : <ImportReviewPage manuscript={manuscript} />;
}

/** The review of a manuscript before it becomes a book. */
function ImportReviewPage({ manuscript: initial }: { manuscript: ReviewedManuscript }) {
  const list = useRef<HTMLDivElement>(null);
  const [review] = useState(
    () =>
      new ImportReview(initial, (line) =>
        requestAnimationFrame(() => list.current?.querySelector(`[data-line="${line}"]`)?.scrollIntoView?.({ block: "nearest" })),
      ),
  );
  const state = useSyncExternalStore(review.subscribe, review.getState);
  const { manuscript, title, split, volumes, pieces, undo, selection, shown, busy, progress, error } = state;
  const tour = usePanelTour("import", pieces.length > 0);
  const { imported, words, flagged } = review.figures();

  // Ctrl+Z outside a text field steps the split back.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "z") return;
      const el = e.target as HTMLElement | null;
      if (el && (el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName))) return;
      e.preventDefault();
      review.stepUndo();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [review]);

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
              <button type="button" className="link-button" data-tour-id="import.issues" onClick={review.nextIssue}>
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
              <select value={manuscript.encoding ?? "utf-8"} disabled={busy} onChange={(e) => void review.chooseEncoding(e.target.value as EncodingId)}>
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
            <input value={title} maxLength={60} onChange={(e) => review.setTitle(e.target.value)} />
          </label>
          {undo.length > 0 && (
            <button type="button" onClick={review.stepUndo}>
              撤销
            </button>
          )}
          <button type="button" disabled={busy} onClick={() => useAppStore.getState().setManuscript(null)}>
            取消
          </button>
          <button type="button" className="button button-primary" data-tour-id="import.confirm" disabled={busy} onClick={() => void review.confirm()}>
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
        <PieceList volumes={volumes} selected={selectedPiece?.start ?? null} select={review.select} list={list} />
        <div className="import-detail">
          {selectedPiece && <PieceDetail piece={selectedPiece} split={split} shown={shown} showMore={review.showMore} change={review.change} />}
          {selectedVolume && selectedVolume.start !== null && (
            <VolumeDetail volume={{ ...selectedVolume, start: selectedVolume.start }} pieces={pieces} split={split} change={review.change} />
          )}
        </div>
      </div>
    </div>
  );
}
