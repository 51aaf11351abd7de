import { useAppStore } from "../../store/appStore";
import { stepText, type Progress } from "./importReview";
import type { PendingManuscript } from "./startImport";
import "./importProgress.css";

/** The progress line shared by reading, splitting and saving. */
export function ProgressLine({ text, done, total }: Progress) {
  return (
    <div className="import-progress-line">
      <p className="import-progress" role="status">
        {text}
      </p>
      <progress aria-label={text} max={total} value={total ? done : undefined} />
    </div>
  );
}

/** The window while a manuscript is being read, and its failure after. */
export function ImportProgress({ manuscript }: { manuscript: PendingManuscript }) {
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
