import type { MemeLevel } from "../../bridge/wireMemes";
import { MenuButton } from "../../shell/PopupMenu";
import { LEVELS, chineseNumber, shortDate } from "./memesModel";
import type { MemesPageState } from "./useMemesPage";

/** The title with the figures, the search, the level and the sync and menu buttons. */
export function MemesHead({ memes }: { memes: MemesPageState }) {
  const { stats, empty, query, setQuery, filters, setFilters, levelBusy, setLevel, running, busy, startSync, synced, leaveThen, setNewTitle, setAbout } = memes;
  return (
    <header className="memes-head">
      <div className="memes-title">
        <h2>梗词库</h2>
        {stats && (
          <span className="memes-total">
            {chineseNumber(stats.total) + " 条"}
            {stats.lastSyncAt !== null && " · " + shortDate(stats.lastSyncAt) + " 更新"}
          </span>
        )}
      </div>
      {!empty && (
        <input
          type="search"
          className="memes-search"
          aria-label="搜索词库"
          placeholder="搜梗名、别名、关键词"
          maxLength={2000}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            if ((filters.offset ?? 0) !== 0) setFilters((f) => ({ ...f, offset: 0 }));
          }}
        />
      )}
      <div className="memes-head-actions">
        <label className="memes-level">
          <span>本书玩梗</span>
          <select
            aria-label="本书玩梗档位"
            disabled={!stats || levelBusy}
            value={stats?.level ?? "moderate"}
            onChange={(e) => void setLevel(e.target.value as MemeLevel)}
          >
            {LEVELS.map((l) => (
              <option key={l.value} value={l.value}>
                {l.label}
              </option>
            ))}
          </select>
        </label>
        {stats && !empty && (
          <button type="button" disabled={running || busy} onClick={() => void startSync("auto")}>
            {synced ? "更新目录" : "下载目录"}
          </button>
        )}
        <MenuButton className="memes-more" menuClassName="memes-menu" label="词库操作" content="⋯">
          {(close) => (
            <>
              <button type="button" role="menuitem" onClick={() => (close(), void leaveThen(() => setNewTitle("")))}>
                新建词条
              </button>
              <button type="button" role="menuitem" disabled={busy || running || !synced} onClick={() => (close(), void startSync("fullCheck"))}>
                完整核对目录
              </button>
              <button type="button" role="menuitem" onClick={() => (close(), setAbout(true))}>
                关于词库
              </button>
            </>
          )}
        </MenuButton>
      </div>
    </header>
  );
}
