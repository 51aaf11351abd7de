import { useEffect, useState } from "react";
import { api, errorText } from "../../bridge";
import type { MemeAuthor, MemeFieldKey, MemeGetAnswer, MemeView } from "../../bridge/wireMemes";
import { useAppStore } from "../../store/appStore";
import { MemeEntryForm } from "./MemeEntryForm";
import { FIELD_LABELS, FIELD_ORDER, adoptWikiPatch, riskLabel, shownValue, undoAdoptPatch } from "./memesModel";
import { copyTitle, copyTitleAction, insertAtWritingPosition } from "./writingPosition";

const store = () => useAppStore.getState();

/** One entry with its actions, or the form that edits it. */
export function MemeDetail({ id, onCleared }: { id: number; onCleared: () => void }) {
  const memesVersion = useAppStore((s) => s.memesVersion);
  const blockHigh = useAppStore((s) => s.prefs?.memeBlockHigh === true);
  const writeTarget = useAppStore((s) => s.memeWriteTarget);
  const [answer, setAnswer] = useState<MemeGetAnswer | null>(null);
  const [error, setError] = useState("");
  const [downloading, setDownloading] = useState(false);
  const [editing, setEditing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [retries, setRetries] = useState(0);

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const first = await api.memeGet(id);
        if (!live) return;
        setError("");
        setAnswer(first);
        if (first.entry.detailState === "none" && !first.entry.gone) {
          setDownloading(true);
          const loaded = await api.memeGet(id, { load: true });
          if (live) setAnswer(loaded);
        }
      } catch (failure) {
        if (live) setError(errorText(failure));
      } finally {
        if (live) setDownloading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [id, memesVersion, blockHigh, retries]);

  const entry = answer?.entry;
  if (!entry || (blockHigh && entry.risk >= 3)) {
    const text = entry ? "这条高敏感梗已屏蔽" : error || "正在读取词条…";
    return (
      <div className="meme-detail meme-placeholder">
        <p>{text}</p>
        {error && (
          <button type="button" onClick={() => setRetries((n) => n + 1)}>
            重试
          </button>
        )}
      </div>
    );
  }

  // Closing the form reads the entry again: a discarded form may have hidden a change made elsewhere.
  const closeForm = () => {
    setEditing(false);
    setRetries((n) => n + 1);
  };
  const replace = (next: MemeView) => setAnswer((a) => (a ? { ...a, entry: next } : a));
  if (editing) return <MemeEntryForm key={entry.id} entry={entry} onSaved={replace} onClose={closeForm} />;

  /** Runs one action with the pane busy; a failure is a toast. */
  const act = async (run: () => Promise<void>) => {
    setBusy(true);
    try {
      await run();
    } catch (failure) {
      store().showToast(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const undoable = (text: string, undo: () => Promise<unknown>) =>
    store().showToast(text, {
      label: "撤销",
      run: () =>
        void undo().then(
          () => store().bumpMemesVersion(),
          (failure) => store().showToast(errorText(failure)),
        ),
    });

  const star = () =>
    act(async () => {
      const before = entry.author.starred;
      const next = await api.memeUpdate(entry.id, { starred: !before, expected: entry.author });
      replace(next);
      store().bumpMemesVersion();
      undoable(before ? "已取消收藏" : "已收藏", () => api.memeUpdate(entry.id, { starred: before, expected: next.author }));
    });
  const adopt = () =>
    act(async () => {
      const before: MemeAuthor = entry.author;
      const next = await api.memeUpdate(entry.id, adoptWikiPatch(entry));
      replace(next);
      store().bumpMemesVersion();
      undoable("已采用梗维基的版本", () => api.memeUpdate(entry.id, undoAdoptPatch(before, next.author)));
    });
  const hide = () =>
    act(async () => {
      const before = entry.author.hidden;
      await api.memeSetHidden(entry.id, !before, before);
      onCleared();
      store().bumpMemesVersion();
      undoable(before ? "已取消隐藏" : "已隐藏词条", () => api.memeSetHidden(entry.id, before, !before));
    });
  const remove = () =>
    act(async () => {
      await api.memeDelete(entry.id, true, entry.author);
      onCleared();
      store().bumpMemesVersion();
      undoable("已删除自建词条", () => api.memeDelete(entry.id, false, entry.author));
    });
  const retry = () =>
    act(async () => {
      const next = await api.memeGet(entry.id, { retry: true });
      setAnswer(next);
      setError("");
      store().bumpMemesVersion();
    });
  const copy = () => copyTitle(entry.title);
  // Without a caret to insert at, the title can still be copied and pasted by hand.
  const insert = () =>
    act(async () => {
      if (!(await insertAtWritingPosition(entry.title))) store().showToast("未能打开刚才的正文位置", copyTitleAction(entry.title));
    });
  const openWiki = () => api.memeOpenWiki({ id: entry.id }).catch((failure) => store().showToast(errorText(failure)));

  const fromWiki = entry.slug !== null;
  const failed = !downloading && (entry.detailState === "failed" || error !== "");
  const edited = Object.keys(entry.author.edits) as MemeFieldKey[];
  const original = answer?.original;
  const video = entry.sourceVideo;
  return (
    <article className="meme-detail" aria-label={entry.title}>
      <header className="meme-detail-head">
        <h3>{entry.title}</h3>
        <button
          type="button"
          className="meme-star"
          aria-pressed={entry.author.starred}
          aria-label={entry.author.starred ? "取消收藏" : "收藏"}
          disabled={busy}
          onClick={() => void star()}
        >
          {entry.author.starred ? "★" : "☆"}
        </button>
        <button type="button" disabled={downloading || busy} onClick={() => setEditing(true)}>
          编辑
        </button>
      </header>
      <p className="meme-meta">
        <span className={`meme-risk meme-risk-${entry.risk}`}>{riskLabel(entry.risk)}</span>
        {entry.era !== "" && <span>{entry.era} 年</span>}
        <span>{fromWiki ? "梗维基" : "自建词条"}</span>
        {entry.gone && <span>梗维基已下架</span>}
      </p>
      {downloading && <p className="meme-downloading">正在下载这条释义…</p>}
      {failed && (
        <div className="meme-notice meme-detail-failed">
          <span>{(error || entry.detailError || "释义暂时无法下载") + "。已显示本机摘要。"}</span>
          <button type="button" disabled={busy} onClick={() => void retry()}>
            重试
          </button>
        </div>
      )}
      <p className="meme-summary">{entry.summary || "这条词条还没有释义。"}</p>
      {(["usage", "origin", "other"] as const).map(
        (key) =>
          entry[key] !== "" && (
            <section key={key} className="meme-section">
              <h4>{FIELD_LABELS[key]}</h4>
              <p>{entry[key]}</p>
            </section>
          ),
      )}
      {entry.aliases.length > 0 && <p className="meme-aliases">别名 {entry.aliases.join("、")}</p>}
      {entry.tags.length > 0 && (
        <p className="meme-tags">
          {entry.tags.map((tag, i) => (
            <span key={i} className="meme-chip">
              {tag}
            </span>
          ))}
        </p>
      )}
      {entry.author.note !== "" && (
        <section className="meme-section">
          <h4>我的笔记</h4>
          <p>{entry.author.note}</p>
        </section>
      )}
      {original && edited.length > 0 && (
        <details className="meme-compare">
          <summary>{entry.wikiChanged ? "梗维基有新版本 · 看看差别" : "查看梗维基的版本"}</summary>
          <dl>
            {FIELD_ORDER.filter((key) => edited.includes(key)).map((key) => (
              <div key={key}>
                <dt>{FIELD_LABELS[key]}</dt>
                <dd>{shownValue(original[key])}</dd>
              </div>
            ))}
          </dl>
          <button type="button" disabled={busy} onClick={() => void adopt()}>
            用梗维基的版本
          </button>
        </details>
      )}
      {fromWiki && (
        <p className="meme-source">
          {video && video.title !== "" && <span>{"出处 " + video.title + (video.creator_name ? " · " + video.creator_name : "")}</span>}
          <button type="button" className="meme-link" onClick={() => void openWiki()}>
            来自梗维基 · 查看原词条 ↗
          </button>
        </p>
      )}
      <div className="meme-actions">
        <button type="button" onClick={() => void copy()}>
          复制
        </button>
        <button type="button" disabled={busy || !writeTarget} title={writeTarget ? undefined : "先打开一章正文"} onClick={() => void insert()}>
          插入正文
        </button>
        {!writeTarget && <span className="meme-hint">先打开一章正文</span>}
        <button type="button" disabled={busy} onClick={() => void hide()}>
          {entry.author.hidden ? "取消隐藏" : "隐藏"}
        </button>
        {!fromWiki && (
          <button type="button" disabled={busy} onClick={() => void remove()}>
            删除
          </button>
        )}
      </div>
    </article>
  );
}
