import type { Page } from "../../store/pages";
import { MemeDetail } from "./MemeDetail";
import { MemeEntryForm } from "./MemeEntryForm";
import { MemeFilters } from "./MemeFilters";
import { MemeNotices } from "./MemeNotices";
import { MemeResults } from "./MemeResults";
import { MemesAbout } from "./MemesAbout";
import { MemesHead } from "./MemesHead";
import { cutTitle } from "./memesModel";
import { useMemesPage } from "./useMemesPage";
import "../pageFrame.css";
import "./memes.css";

/** The catalogue's page: sync, search and filters, the book's level, the entry pane. */
export function MemesPage({ page }: { page: Page; tabId: string }) {
  const memes = useMemesPage(page);
  const {
    selected,
    setSelected,
    newTitle,
    setNewTitle,
    setFilters,
    setQuery,
    empty,
    running,
    busy,
    startSync,
    leaveThen,
    reply,
    query,
    filters,
    blockHigh,
    about,
  } = memes;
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
      <MemesHead memes={memes} />
      <MemeNotices memes={memes} />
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
          <MemeFilters memes={memes} />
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
      {about && <MemesAbout memes={memes} />}
    </div>
  );
}
