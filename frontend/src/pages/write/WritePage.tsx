import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api, type CatalogueVolume, type ChapterView, type WordStats } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { CataloguePanel } from "./CataloguePanel";
import { flatChapters, foldStorageKey } from "./catalogue";
import { useChapterDeleteDecision } from "./deleteDecision";
import { notePage, notify, writeActions, type PageGuard } from "./writeActions";

const store = () => useAppStore.getState();

function requestedChapter(value: unknown): number | null {
  const id = (value as { chapterId?: unknown } | null | undefined)?.chapterId;
  return typeof id === "number" && Number.isSafeInteger(id) ? id : null;
}

/**
 * The write page of the novel draft: the catalogue beside the open chapter.
 * The chapter is shown read-only here; the editor with its save cycle takes
 * this place later.
 */
export function WritePage({ page, tabId }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const screenplay = useAppStore((s) => s.drafts.find((d) => d.id === page.draftScope)?.kind === "script");
  const writeFocus = useAppStore((s) => s.writeFocus);

  const [volumes, setVolumes] = useState<CatalogueVolume[]>([]);
  const [stats, setStats] = useState<WordStats | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [activeId, setActiveId] = useState<number | null>(null);
  const [chapter, setChapter] = useState<ChapterView | null>(null);
  const [reveal, setReveal] = useState<number[] | null>(null);
  const [attempt, setAttempt] = useState(0);

  const volumesRef = useRef(volumes);
  volumesRef.current = volumes;
  const activeRef = useRef(activeId);
  activeRef.current = activeId;
  const openGeneration = useRef(0);

  const chapters = useMemo(() => flatChapters(volumes), [volumes]);
  const decision = useChapterDeleteDecision(bookPath, chapters);

  const reload = useCallback(async (guard: PageGuard) => {
    setLoading(true);
    try {
      const [listed, figures] = await Promise.all([api.listVolumes(guard.bookPath), api.wordStats(guard.bookPath)]);
      if (!guard.valid()) return null;
      setVolumes(listed);
      setStats(figures);
      const s = store();
      s.setChapterCatalog(s.draftId, flatChapters(listed).map((c) => ({ id: c.id, title: c.title })));
      return listed;
    } finally {
      setLoading(false);
    }
  }, []);

  const open = useCallback(
    (chapterId: number | null) => {
      openGeneration.current += 1;
      const mine = openGeneration.current;
      setActiveId(chapterId);
      if (chapterId === null) {
        setChapter(null);
        return;
      }
      const guard = notePage();
      if (!guard) return;
      const s = store();
      if (s.activeTabId === tabId) s.rememberPage(guard.bookPath, { view: "write", chapter: { chapterId } }, true);
      api.getChapter(guard.bookPath, chapterId).then(
        (view) => {
          if (guard.valid() && openGeneration.current === mine) setChapter(view);
        },
        (failure) => {
          if (guard.valid() && openGeneration.current === mine) notify(failure);
        },
      );
    },
    [tabId],
  );

  // First read of catalogue and statistics, again for another book and on "重试".
  useEffect(() => {
    if (screenplay) return;
    const guard = notePage();
    if (!guard) return;
    setLoadError(null);
    reload(guard).then(
      (listed) => {
        if (!listed || !guard.valid()) return;
        const ids = flatChapters(listed).map((c) => c.id);
        const focus = requestedChapter(store().writeFocus);
        if (focus !== null) useAppStore.setState({ writeFocus: null });
        const wanted = [focus, activeRef.current, requestedChapter(page.chapter)].find((id) => id !== null && ids.includes(id));
        const target = wanted ?? ids[0] ?? null;
        open(target);
      },
      (failure) => {
        if (guard.valid()) setLoadError("没能读取章节：" + errorText(failure));
      },
    );
    // The page's own chapter entry only matters for the first read, so it is no dependency.
  }, [bookPath, attempt, screenplay, reload, open]);

  // Another page asks to show a chapter of this catalogue.
  useEffect(() => {
    const id = requestedChapter(writeFocus);
    if (id === null || loading || store().activeTabId !== tabId) return;
    if (!chapters.some((c) => c.id === id)) return;
    useAppStore.setState({ writeFocus: null });
    if (id !== activeRef.current) open(id);
  }, [writeFocus, loading, chapters, tabId, open]);

  const actions = useMemo(
    () =>
      writeActions({
        volumes: () => volumesRef.current,
        activeId: () => activeRef.current,
        reload,
        open,
        setVolumes: (change) => setVolumes((v) => change(v)),
        reveal: (ids) => setReveal(ids.slice()),
        decide: decision.decide,
      }),
    [reload, open, decision.decide],
  );

  if (screenplay) return null;
  if (loadError) {
    return (
      <div className="write-page write-page-failed">
        <p role="alert">{loadError}</p>
        <button type="button" onClick={() => setAttempt((n) => n + 1)}>
          重试
        </button>
      </div>
    );
  }

  return (
    <div className="write-page">
      {decision.dialog}
      <CataloguePanel
        bookPath={bookPath}
        volumes={volumes}
        activeId={activeId}
        bookWords={stats?.bookWords ?? null}
        catalogLoading={loading}
        foldKey={foldStorageKey(bookPath)}
        revealSelection={reveal}
        onSelect={(id) => {
          if (id !== activeRef.current) open(id);
        }}
        onCreate={actions.create}
        onDelete={actions.deleteOne}
        onDeleteMany={actions.deleteMany}
        onReorder={actions.reorder}
        onMove={actions.move}
        onMoveMany={actions.moveMany}
        onCreateVolume={actions.createVolume}
        onRenameVolume={actions.renameVolume}
        onDeleteVolume={actions.deleteVolume}
      />
      <section className="write-reader" aria-label="正文">
        {chapter && chapter.id === activeId && (
          <>
            <h2 className="write-reader-title">{chapter.title}</h2>
            <textarea className="write-reader-text" aria-label="章节正文" readOnly value={chapter.content} />
          </>
        )}
      </section>
    </div>
  );
}
