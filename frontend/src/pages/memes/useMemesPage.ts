import { useEffect, useState } from "react";
import { api, errorText } from "../../bridge";
import type { MemeFilters, MemeLevel, MemeSearchAnswer, MemeStats, MemeSyncMode, MemeSyncStatus } from "../../bridge/wireMemes";
import { useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { INITIAL_STATUS, PAGE_SIZE, POLL_MS, SEARCH_DELAY_MS, STALE_DAYS, staleAllowed } from "./memesModel";

const store = () => useAppStore.getState();

interface Location {
  memeId?: number;
  newTitle?: string;
}

/**
 * The memes page's state and steps: the entry shown or being made, the
 * search and its filters, the catalogue's figures, the sync and its polling,
 * the book's level and the backup's restore. The page's parts render it.
 */
export function useMemesPage(page: Page) {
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

  return {
    bookPath,
    blockHigh,
    selected,
    setSelected,
    newTitle,
    setNewTitle,
    query,
    setQuery,
    filters,
    setFilters,
    setFilter,
    reply,
    stats,
    status,
    setStatus,
    about,
    setAbout,
    confirming,
    setConfirming,
    busy,
    levelBusy,
    setStaleOk,
    error,
    setReloads,
    running,
    empty,
    synced,
    staleShown,
    syncNotice,
    startSync,
    cancelSync,
    setLevel,
    leaveThen,
    restore,
    openFolder,
  };
}

export type MemesPageState = ReturnType<typeof useMemesPage>;
