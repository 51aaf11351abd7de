import type { Failed } from "../page/pageState";

/** A save that failed: try it again, or drop the page's changes and read the board anew. */
export function FailedBar({ failed, onReread }: { failed: Failed | null; onReread: () => void }) {
  return (
    failed && (
      <div className="world-failed" role="alert">
        <span>{failed.text}</span>
        <button type="button" onClick={failed.retry}>
          重试
        </button>
        <button type="button" onClick={onReread}>
          放弃本次修改，重新读取
        </button>
      </div>
    )
  );
}
