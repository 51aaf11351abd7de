import { useEffect, useState } from "react";
import { api, errorText } from "../../bridge";
import type { MemeFilters, MemeLevel, MemeSearchAnswer, MemeStats, MemeSyncMode, MemeSyncStatus } from "../../bridge/wireMemes";
import { Dialog } from "../../shell/Dialog";
import { MenuButton } from "../../shell/PopupMenu";
import { useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { MemeDetail } from "./MemeDetail";
import { MemeEntryForm } from "./MemeEntryForm";
import { MemeResults } from "./MemeResults";
import { MEME_WIKI_HOST } from "./wikiHost";
import {
  INITIAL_STATUS,
  LEVELS,
  PAGE_SIZE,
  POLL_MS,
  RISK_LABELS,
  SCOPES,
  SEARCH_DELAY_MS,
  STALE_DAYS,
  chineseNumber,
  cutTitle,
  dismissStale,
  runningText,
  shortDate,
  staleAllowed,
} from "./memesModel";
import "../pageFrame.css";
import "./memes.css";

const store = () => useAppStore.getState();

interface Location {
  memeId?: number;
  newTitle?: string;
}

/** The catalogue's page: sync, search and filters, the book's level, the entry pane. */
export function MemesPage({ page }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const memesVersion = useAppStore((s) => s.memesVersion);
  const blockHigh = useAppStore((s) => s.prefs?.memeBlockHigh === true);
  const location = page as Location;
  const [seen, setSeen] = useState(page);
  const [selected, setSelected] = useState<number | null>(typeof location.memeId === "number" ? location.memeId : null);
  const [newTitle, setNewTitle] = useState<string | null>(typeof location.newTitle === "string" ? location.newTitle : null);
  if (seen !== page) {
    // Another page asked for an entry or a new one: start from what it says.
    setSeen(page);
    setSelected(typeof location.memeId === "number" ? location.memeId : null);
    setNewTitle(typeof location.newTitle === "string" ? location.newTitle : null);
  }
  const [query, setQuery] = useState("");
  const [filters, setFilters] = useState<MemeFilters>({ scope: "all" });
  const [reply, setReply] = useState<MemeSearchAnswer | null>(null);
  const [stats, setStats] = useState<MemeStats | null>(null);
  const [status, setStatus] = useState<MemeSyncStatus>(INITIAL_STATUS);
  const [about, setAbout] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [levelBusy, setLevelBusy] = useState(false);
  const [staleOk, setStaleOk] = useState(() => staleAllowed(Date.now()));
  const [error, setError] = useState("");
  const [reloads, setReloads] = useState(0);
  const running = status.phase === "list";
  const empty = stats?.total === 0;

  useEffect(() => {
    let live = true;
    api.memeStats(bookPath).then(
      (answer) => {
        if (!live) return;
        setStats(answer);
        setError("");
      },
      (failure) => live && setError(errorText(failure)),
    );
    return () => {
      live = false;
    };
  }, [bookPath, memesVersion, blockHigh, reloads]);

  useEffect(() => {
    let live = true;
    const read = () =>
      api.memeSearch({ ...filters, query, limit: PAGE_SIZE }, false).then(
        (answer) => {
          if (!live) return;
          setReply(answer);
          setError("");
        },
        (failure) => live && setError(errorText(failure)),
      );
    if (query === "") {
      void read();
      return () => {
        live = false;
      };
    }
    const timer = setTimeout(() => void read(), SEARCH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query, filters, memesVersion, blockHigh, reloads]);

  // The status once on open and whenever a run starts or stops; every second while it runs.
  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const read = async () => {
      try {
        const next = await api.memeSyncStatus();
        if (!live) return;
        setStatus(next);
        if (running && next.phase === "idle") store().bumpMemesVersion();
        else if (running) timer = setTimeout(() => void read(), POLL_MS);
      } catch (failure) {
        if (!live) return;
        if (running) {
          setError(errorText(failure));
          timer = setTimeout(() => void read(), POLL_MS);
        }
      }
    };
    if (running) timer = setTimeout(() => void read(), POLL_MS);
    else void read();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [running]);

  const startSync = async (mode: MemeSyncMode) => {
    setBusy(true);
    try {
      setStatus(await api.memeSyncStart(mode));
    } catch (failure) {
      store().showToast(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const cancelSync = async () => {
    try {
      await api.memeSyncCancel();
      setStatus((s) => ({ ...s, message: "正在取消下载…" }));
    } catch (failure) {
      store().showToast(errorText(failure));
    }
  };
  const setLevel = async (level: MemeLevel) => {
    setLevelBusy(true);
    try {
      await api.memeSetLevel(bookPath, level);
      setStats((s) => (s ? { ...s, level } : s));
      store().bumpMemesVersion();
    } catch (failure) {
      store().showToast(errorText(failure));
    } finally {
      setLevelBusy(false);
    }
  };
  /** Leaves an open form first; only then changes what the pane shows. */
  const leaveThen = async (change: () => void) => {
    try {
      await store().flushPending();
      change();
    } catch (failure) {
      store().showToast(errorText(failure));
    }
  };
  const restore = async () => {
    if (!confirming) {
      setConfirming(true);
      return;
    }
    setBusy(true);
    try {
      await store().flushPending();
      const undoName = await api.memeRestoreBackup();
      setConfirming(false);
      setSelected(null);
      setStatus(INITIAL_STATUS);
      store().bumpMemesVersion();
      store().showToast("词库已还原", {
        label: "撤销",
        run: () =>
          void api.memeRestoreBackup(undoName).then(
            () => store().bumpMemesVersion(),
            (failure) => store().showToast(errorText(failure)),
          ),
      });
    } catch (failure) {
      store().showToast(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const openFolder = () => api.memeOpenFolder().catch((failure) => store().showToast(errorText(failure)));
  const setFilter = (change: MemeFilters) => setFilters((f) => ({ ...f, ...change, offset: 0 }));

  const synced = stats?.lastSyncAt !== null && stats?.lastSyncAt !== undefined;
  const staleShown = staleOk && !running && (stats?.staleDays ?? 0) >= STALE_DAYS;
  const syncNotice = running || status.message !== null;
  const pane =
    newTitle !== null ? (
      <MemeEntryForm
        key={"new:" + newTitle}
        newTitle={newTitle}
        onSaved={(made) => {
          setSelected(made.id);
          setFilters({ scope: "all" });
          setQuery("");
        }}
        onClose={() => setNewTitle(null)}
      />
    ) : selected !== null ? (
      <MemeDetail key={selected} id={selected} onCleared={() => setSelected(null)} />
    ) : (
      <p className="meme-placeholder">选择词条查看释义</p>
    );

  return (
    <div className="page-frame memes-page">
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
      {empty && newTitle === null ? (
        <section className="memes-empty">
          <h3>先下载目录，或建一个词条</h3>
          <p>目录保存梗名、别名和摘要。第一次打开或使用某个梗时，会下载这条释义。</p>
          <div className="meme-actions">
            <button type="button" className="meme-main-button" disabled={running || busy} onClick={() => void startSync("auto")}>
              下载目录
            </button>
            <button type="button" onClick={() => void leaveThen(() => setNewTitle(""))}>
              新建词条
            </button>
          </div>
          <small>数据来自梗维基。搜索在本机进行，释义请求只带站点的词条标识。</small>
        </section>
      ) : (
        <div className="memes-workbench">
          <section className="memes-filters" aria-label="词库筛选">
            <div className="memes-scopes">
              {SCOPES.map((s) => (
                <button key={s.scope} type="button" aria-pressed={(filters.scope ?? "all") === s.scope} onClick={() => setFilter({ scope: s.scope })}>
                  {s.label}
                  {s.count && stats && <span className="memes-count">{chineseNumber(stats[s.count])}</span>}
                </button>
              ))}
            </div>
            <ChoiceFilter label="标签" value={filters.tag} choices={stats?.tags} onChange={(tag) => setFilter({ tag })} />
            <ChoiceFilter label="年代" value={filters.era} choices={stats?.eras} onChange={(era) => setFilter({ era })} />
            <label>
              <span>敏感度</span>
              <select
                value={filters.risk === undefined ? "" : String(filters.risk)}
                onChange={(e) => {
                  const value = e.target.value;
                  setFilters((f) => {
                    const { risk: _dropped, ...rest } = f;
                    return value === "" ? { ...rest, offset: 0 } : { ...rest, risk: Number(value), offset: 0 };
                  });
                }}
              >
                <option value="">全部敏感度</option>
                {RISK_LABELS.slice(0, blockHigh ? 3 : 4).map((label, level) => (
                  <option key={level} value={String(level)}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
          </section>
          <MemeResults
            reply={reply}
            query={query}
            offset={filters.offset ?? 0}
            selected={selected}
            blockHigh={blockHigh}
            onChoose={(id) => void leaveThen(() => (setNewTitle(null), setSelected(id)))}
            onAdd={() => void leaveThen(() => setNewTitle(cutTitle(query)))}
            onOffset={(offset) => setFilters((f) => ({ ...f, offset }))}
          />
          <section className="memes-detail" aria-label="词条详情">
            {pane}
          </section>
        </div>
      )}
      {about && (
        <Dialog label="关于梗词库" className="memes-about" onCancel={() => (setAbout(false), setConfirming(false))}>
          <h3>关于梗词库</h3>
          <p>{"词条来自梗维基（" + MEME_WIKI_HOST + "）的公开接口，版权归梗维基与原作者所有。目录与按需释义保存在本机，供写作参考。"}</p>
          <p>梗维基的内容可能有误。敏感度和年代根据标签与出处推算，可自行修改。词库按本机目录匹配，释义请求只发送词条标识。</p>
          <p>请勿整库转发。发现错误可以从「查看原词条」前往梗维基反馈。</p>
          <p className="memes-about-line">
            {(stats ? chineseNumber(stats.total) : "—") + " 条 · 更新 " + shortDate(stats?.lastSyncAt) + " · 完整核对 " + shortDate(stats?.lastFullScanAt)}
          </p>
          {confirming && <p>还原后，备份之后新增和编辑的词条会回到备份时的状态。可以撤销。</p>}
          <div className="meme-actions">
            <button type="button" onClick={() => void openFolder()}>
              打开词库文件夹
            </button>
            <button type="button" disabled={!stats?.hasBackup || running || busy} onClick={() => void restore()}>
              {confirming ? "确认还原" : "回到上次更新前"}
            </button>
            <button type="button" onClick={() => (setAbout(false), setConfirming(false))}>
              关闭
            </button>
          </div>
        </Dialog>
      )}
    </div>
  );
}

// A filter over one of the catalogue's own lists; the empty choice is every one.
function ChoiceFilter({
  label,
  value,
  choices,
  onChange,
}: {
  label: string;
  value: string | undefined;
  choices: string[] | undefined;
  onChange: (value: string) => void;
}) {
  return (
    <label>
      <span>{label}</span>
      <select value={value ?? ""} onChange={(e) => onChange(e.target.value)}>
        <option value="">全部{label}</option>
        {choices?.map((t) => (
          <option key={t} value={t}>
            {t}
          </option>
        ))}
      </select>
    </label>
  );
}
