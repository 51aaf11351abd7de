import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import type { Page } from "../../store/pages";
import { startImport } from "../import/startImport";
import { savePrefsPatch } from "../settings/savePrefs";
import { readWritingPosition, type WritingPosition } from "../write/editor/writingPosition";
import { openFinishDialog } from "./openFinish";
import { homeApi, type HomeSummary } from "../../bridge/wireHome";
import { BookHeader, ClueWall, PeopleChart } from "./HomeFigures";
import {
  caretPlace,
  chapterLabel,
  chooseView,
  lastChars,
  lineShown,
  readHomeView,
  splitLastWords,
  switchNotice,
  VIEW_LABELS,
  writtenPosition,
  type ShownView,
  type SwitchNotice,
  type Unit,
} from "./homeModel";
import "./home.css";

interface Loaded {
  summary: HomeSummary;
  view: ShownView;
  words?: number;
  notice: SwitchNotice | null;
  position: WritingPosition | null;
}

/** The first page of an open book, built afresh for each draft. */
export function HomePage(_props: { page: Page; tabId: string }) {
  const draftId = useAppStore((s) => s.draftId);
  return <HomeSheet key={draftId} draftId={draftId} />;
}

function Caret() {
  return <span className="home-caret" aria-hidden="true" />;
}

function HomeSheet({ draftId }: { draftId: number }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const bookTitle = useAppStore((s) => s.book?.title ?? "");
  const draft = useAppStore((s) => s.drafts.find((d) => d.id === draftId));
  const setting = useAppStore((s) => readHomeView(s.prefs?.homeView));
  const foreshadowOn = useAppStore((s) => isModuleOn(s.prefs, "foreshadow"));
  const appearanceOn = useAppStore((s) => isModuleOn(s.prefs, "appearance"));
  const storeNote = useAppStore((s) => s.homeNote);
  // Cards, arcs or text changed elsewhere while the page is shown.
  const arcVersion = useAppStore((s) => s.arcVersion);
  const loreVersion = useAppStore((s) => s.loreVersion);
  const textVersion = useAppStore((s) => s.textVersion);
  const unit: Unit = draft?.kind === "script" ? "集" : "章";
  const [record, setRecord] = useState<Loaded | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [retry, setRetry] = useState(0);
  const resuming = useRef(false);
  const sheet = useRef<HTMLElement>(null);
  const resumeButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let live = true;
    const position = writtenPosition(readWritingPosition(bookPath, draftId));
    const asked = homeApi.homeSummary(bookPath, { chapterId: position?.chapterId, view: setting, includeForeshadow: foreshadowOn });
    const words = api.wordStats(bookPath, draftId).then(
      (stats) => (typeof stats?.bookWords === "number" ? stats.bookWords : undefined),
      () => undefined,
    );
    void Promise.allSettled([asked, words]).then(([summary, total]) => {
      if (!live) return;
      if (summary.status === "rejected") {
        setError(errorText(summary.reason));
        return;
      }
      const view = chooseView(summary.value, setting, appearanceOn);
      const notice = switchNotice(bookPath, draftId, setting, view);
      setError(null);
      setRecord({ summary: summary.value, view, words: total.status === "fulfilled" ? total.value : undefined, notice, position });
    });
    return () => {
      live = false;
    };
  }, [bookPath, draftId, setting, foreshadowOn, appearanceOn, retry, arcVersion, loreVersion, textVersion]);

  // The page takes the focus only from nowhere in particular: the body or its own tab.
  useLayoutEffect(() => {
    if (!record) return;
    const now = document.activeElement;
    const onOwnTab = now?.getAttribute("role") === "tab" && now.getAttribute("aria-selected") === "true";
    if (now === null || now === document.body || onOwnTab) resumeButton.current?.focus({ preventScroll: true });
  }, [record]);

  const chapter = record?.summary.chapter ?? null;
  const caret = chapter ? caretPlace(record!.position, chapter.id, chapter.content) : 0;

  const resume = async () => {
    if (resuming.current) return;
    resuming.current = true;
    try {
      if (!chapter) await openPage({ view: "write", draftScope: draftId });
      else
        await openPage({
          view: "write",
          draftScope: draftId,
          chapter: { chapterId: chapter.id, start: caret, end: caret, resume: true },
          resume: true,
        });
    } finally {
      resuming.current = false;
    }
  };

  const label = chapter ? chapterLabel(chapter.ordinal, chapter.title, unit) : `第一${unit}`;
  const line = chapter ? lineShown(chapter.content, caret, chapter.lastLine) : "";
  const note = typeof storeNote === "string" ? storeNote : (record?.summary.note ?? "");

  const resumeWith = (text: string) => (
    <button ref={resumeButton} type="button" className="primary home-resume" onClick={() => void resume()}>
      {text}
    </button>
  );

  const chapterBlock = (
    <div className="home-current">
      <h2>{label}</h2>
      {line && (
        <p className="home-current-line">
          {line}
          <Caret />
        </p>
      )}
      {resumeWith("接着写")}
    </div>
  );

  let body;
  if (error) {
    body = (
      <p className="home-error" role="alert">
        {error}
        <button
          type="button"
          className="link"
          onClick={() => {
            setError(null);
            setRetry((n) => n + 1);
          }}
        >
          重试
        </button>
      </p>
    );
  } else if (!record) {
    body = <p role="status">正在准备首页…</p>;
  } else if (record.view === "blank") {
    body = (
      <div className="home-blank">
        <h1>{`《${bookTitle}》`}</h1>
        <p className="home-label">{label}</p>
        <p className="home-first">
          <Caret />
          第一句
        </p>
        <div className="home-actions">
          {resumeWith("开始写")}
          <button type="button" onClick={() => void startImport()}>
            导入旧稿
          </button>
        </div>
      </div>
    );
  } else {
    const { summary, view, words } = record;
    const header = (
      <BookHeader
        title={bookTitle}
        draftTitle={draft?.title ?? ""}
        boxRef={sheet}
        view={view}
        unit={unit}
        written={summary.written}
        words={words}
        pins={summary.clues.length}
      />
    );
    if (view === "last") {
      const split = splitLastWords(line);
      body = (
        <div className="home-last">
          {header}
          {split ? (
            <p className="home-words" style={{ "--home-last-chars": lastChars(split) } as CSSProperties}>
              <span className="home-sr">{line}</span>
              <span aria-hidden="true">
                {split.start && <span className="home-words-start">{split.start}</span>}
                <span className="home-words-middle">{split.middle}</span>
                <span className="home-words-ending">
                  {split.ending}
                  {split.mark}
                  <Caret />
                </span>
              </span>
            </p>
          ) : (
            <p className="home-words is-bare" style={{ "--home-last-chars": 4 } as CSSProperties}>
              <span className="home-words-ending">
                {label}
                <Caret />
              </span>
            </p>
          )}
          <div className="home-actions">
            <span className="home-label">{label}</span>
            {resumeWith("接着写")}
          </div>
        </div>
      );
    } else if (view === "cast") {
      body = (
        <div className="home-cast">
          {header}
          <div className="home-cast-row">
            <PeopleChart columns={summary.columns} people={summary.people} currentOrdinal={chapter?.ordinal ?? null} unit={unit} />
            {chapterBlock}
          </div>
        </div>
      );
    } else {
      body = (
        <div className="home-wall-view">
          {header}
          <ClueWall clues={summary.clues}>{chapterBlock}</ClueWall>
        </div>
      );
    }
  }

  const notice = record?.notice;
  return (
    <main ref={sheet} className="home-page" aria-label="首页" data-home-view={record && !error ? record.view : undefined}>
      <div className="home-seal" aria-label="砚川">
        <span aria-hidden="true">砚川</span>
      </div>
      <div className="home-sheet">{body}</div>
      <footer className="home-footer">
        <button type="button" className="link" onClick={() => void openFinishDialog()}>
          收工小结
        </button>
        {notice && record && (
          <span className="home-notice">
            写到 {record.summary.written} {unit}，首页换成了{VIEW_LABELS[notice.to]} ·{" "}
            <button type="button" className="link" onClick={() => void savePrefsPatch({ homeView: notice.from })}>
              换回来
            </button>
          </span>
        )}
        {note && (
          <aside className="home-note" aria-label="上次留的话">
            <h3>上次留的话</h3>
            <p>{note}</p>
          </aside>
        )}
      </footer>
    </main>
  );
}
