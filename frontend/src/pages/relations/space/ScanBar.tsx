import { fenText } from "../../../bridge/wireRelationScan";
import { type RelationsRead } from "../../../bridge/wireRelations";
import { canResume, ResumeButton } from "../ScanDialog";
import type { Space } from "./useRelationSpace";
import "./scanBar.css";

/** The scan's progress while it runs and its outcome once it ends, with the steps that follow from it. */
export function ScanBar({ space, read }: { space: Space; read: RelationsRead }) {
  const { script, running, scan, scanBusy, stopScan, setOverlay, undoScan, aiOn, bookPath, quickStart, scanError, watcher } = space;
  if (script) return null;
  return (
    <>
      {running && scan && (
        <div className="relscan-bar" role="status">
          <span>
            正在整理角色关系 {scan.done}/{scan.total} 章
          </span>
          <progress value={scan.done} max={Math.max(scan.total, 1)} />
          <button type="button" onClick={() => void stopScan()} disabled={scanBusy === "cancel"}>
            {scanBusy === "cancel" ? "正在停止…" : "停止整理 · 已花 " + fenText(scan.costFen)}
          </button>
        </div>
      )}
      {scan && (scan.state === "completed" || scan.state === "cancelled" || scan.state === "error") && (
        <div className="relscan-result">
          <p>
            {{ completed: "关系整理完成", cancelled: "关系整理已停止", error: "本次关系整理未完成" }[scan.state]} ·{" "}
            {scan.state === "completed" ? "已完成" : "已保存"}
            {scan.done}/{scan.total} 章{scan.costFen > 0 ? " · 费用 " + fenText(scan.costFen) : ""}
          </p>
          {scan.batchId && (
            <p>
              自动写入 {scan.autoWritten} 处，{scan.conflicts} 处冲突待你决定。
            </p>
          )}
          {scan.state !== "completed" && scan.remainingChapters?.find((c) => c.error) && (
            <p>
              失败章节 · 《{scan.remainingChapters.find((c) => c.error)!.title}》。{scan.remainingChapters.find((c) => c.error)!.error}
            </p>
          )}
          {scan.error && !scan.remainingChapters?.some((c) => c.error === scan.error) && <p>{scan.error}</p>}
          {scan.state === "error" && <p>失败章节的原有关系记录已保留。</p>}
          {scan.conflicts > 0 && (
            <button type="button" onClick={() => setOverlay({ kind: "queue" })}>
              逐条处理冲突
            </button>
          )}
          {scan.undoAvailable && scan.batchId && (
            <button type="button" disabled={scanBusy !== null} onClick={() => void undoScan(scan.batchId!)}>
              撤销本次自动写入
            </button>
          )}
          {scan.state !== "completed" && aiOn && !!scan.remainingChapters?.length && (
            <ResumeButton
              bookPath={bookPath}
              chapters={read.chapters}
              remaining={scan.remainingChapters}
              disabled={scanBusy !== null || !canResume(read.chapters, scan.remainingChapters)}
              onSpend={(context, scope) => quickStart(context, scope, scan.remainingChapters)}
            />
          )}
        </div>
      )}
      {scanError && (
        <p className="relspace-problem">
          无法读取整理状态。{scanError}
          <button type="button" onClick={() => watcher.current?.ask()}>
            重试
          </button>
        </p>
      )}
    </>
  );
}
