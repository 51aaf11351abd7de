import { INITIAL_STATUS, dismissStale, runningText } from "./memesModel";
import type { MemesPageState } from "./useMemesPage";

/** The notices over the workbench: a recovered file, a stale catalogue, the sync, a failed read. */
export function MemeNotices({ memes }: { memes: MemesPageState }) {
  const { stats, staleShown, startSync, setStaleOk, syncNotice, running, status, cancelSync, setStatus, error, setReloads } = memes;
  return (
    <>
      {stats?.recovered && <p className="meme-notice">词库文件损坏，已另存为 .broken。可以重新下载或还原备份。</p>}
      {staleShown && (
        <div className="meme-notice">
          <span>{"词库已有 " + stats?.staleDays + " 天未更新。"}</span>
          <button type="button" onClick={() => void startSync("auto")}>
            更新
          </button>
          <button
            type="button"
            aria-label="关闭更新提醒"
            onClick={() => {
              setStaleOk(false);
              dismissStale(Date.now());
            }}
          >
            ×
          </button>
        </div>
      )}
      {syncNotice && (
        <div className="meme-notice meme-sync-notice">
          {running ? (
            <>
              <div className="meme-progress" role="progressbar" aria-label="目录下载进度" />
              <span className="meme-sync-text">{runningText(status)}</span>
              <button type="button" onClick={() => void cancelSync()}>
                取消
              </button>
            </>
          ) : (
            <>
              <span className="meme-sync-text">{status.message}</span>
              {status.failed && (
                <button type="button" onClick={() => void startSync("auto")}>
                  重试
                </button>
              )}
              <button type="button" aria-label="关闭更新结果" onClick={() => setStatus(INITIAL_STATUS)}>
                ×
              </button>
            </>
          )}
        </div>
      )}
      {error && (
        <div className="meme-notice" role="alert">
          <span>{error}</span>
          <button type="button" onClick={() => setReloads((n) => n + 1)}>
            重试
          </button>
        </div>
      )}
    </>
  );
}
