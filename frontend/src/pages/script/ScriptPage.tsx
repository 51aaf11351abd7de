import { memo, useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { StartedEpisode } from "../../bridge/wireScriptPage";
import { NovelDraftButton } from "../../shell/LaterPage";
import { isModuleOn, useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { CataloguePanel } from "../write/CataloguePanel";
import { ConversionDialog } from "./ConversionDialog";
import { EpisodeEditor } from "./EpisodeEditor";
import { EpisodeTools } from "./EpisodeTools";
import { useLineEditing } from "./lineEditing";
import { locateRow, speakerOf } from "./scriptLines";
import { MOVED_TEXT, ScriptSession, type ScriptPageState } from "./scriptSession";
import { DraftExportDialog, ExportMenu, PrintView, QualityPanel, SummaryLine } from "./ScriptParts";
import { useEpisodeStoryboard } from "./EpisodeStoryboard";
import { useScriptCatalogue } from "./useScriptCatalogue";
import { useScriptFollow } from "./useScriptFollow";
import "./scriptPage.css";

// The catalogue renders again only when its own props change, not on each keystroke.
const Catalogue = memo(CataloguePanel);

const SAVE_TEXTS = { pending: "未保存", saving: "正在保存…", saved: "已保存", error: "保存失败，稍后重试" };

function useSession(bookPath: string, draftId: number, episodeId: number | null, sceneId: string | null): [ScriptSession, ScriptPageState] {
  const [session] = useState(() => new ScriptSession());
  useEffect(() => {
    session.open(bookPath, draftId, episodeId);
    return () => session.close();
    // A new episode asked for by the page moves the selection, not the session.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [session, bookPath, draftId]);
  useEffect(() => {
    if (episodeId === null) return;
    // An entry naming a scene (from the story weave, say) opens the episode at it.
    if (sceneId) void session.openAt(episodeId, sceneId);
    else session.select(episodeId);
  }, [session, episodeId, sceneId]);
  return [session, useSyncExternalStore(session.subscribe, session.getState)];
}

function UnsavedNotice({ unsaved, onDismiss, onLoad }: { unsaved: { text: string; reason: string }; onDismiss: () => void; onLoad: () => void }) {
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(unsaved.text);
      useAppStore.getState().showToast("已复制没能保存的内容");
    } catch {
      useAppStore.getState().showToast("没能复制，请手动选中文字复制");
    }
  };
  return (
    <div className="script-unsaved" role="alert">
      <p>这段内容没能保存：{unsaved.reason}。请把它复制出来，放到别处。</p>
      <textarea readOnly aria-label="没能保存的内容" value={unsaved.text} />
      <button type="button" className="button" onClick={() => void copy()}>
        复制内容
      </button>
      {unsaved.reason === MOVED_TEXT && (
        <button type="button" className="button" onClick={onLoad}>
          载入新的正文
        </button>
      )}
      <button type="button" className="button" onClick={onDismiss}>
        收起
      </button>
    </div>
  );
}

const isRunning = (episode: NonNullable<ScriptPageState["episode"]>) => episode.progress !== null || episode.status === "generating";

/** Whether the open episode shows the conversion summary line, which then also says how the last run ended. */
function showsSummary(state: ScriptPageState): boolean {
  const { episode } = state;
  if (state.selectedId === null || state.episodeError || !episode || !state.rows) return false;
  return !!episode.conversion && isModuleOn(useAppStore.getState().prefs, "scriptAdapt") && !isRunning(episode);
}

function EpisodePane({
  session,
  state,
  bookPath,
  offered,
  told,
}: {
  session: ScriptSession;
  state: ScriptPageState;
  bookPath: string;
  offered: boolean;
  told: string | null;
}) {
  const { episode, rows, reminders, qualityOpen } = state;
  const actions = useLineEditing(session);
  const marks = useMemo(() => {
    const set = new Set<number>();
    if (!qualityOpen || !rows || !episode) return set;
    for (const r of reminders) {
      const row = r.episodeId === episode.id ? locateRow(rows, r.sceneId, r.block) : null;
      if (row !== null) set.add(row);
    }
    return set;
  }, [qualityOpen, rows, episode, reminders]);
  const names = useMemo(() => {
    const speakers = (episode?.scenes ?? []).flatMap((scene) => scene.blocks.filter((b) => b.type === "speech").map((b) => speakerOf(b.text)));
    return [...new Set([...state.cast, ...speakers].filter((n) => n !== ""))];
  }, [episode, state.cast]);
  const running = episode !== null && isRunning(episode);
  const storyboard = useEpisodeStoryboard(session, state, bookPath, running);
  if (state.selectedId === null)
    return <p className="script-note">{state.episodes.length === 0 && !state.catalogLoading ? "这份剧本稿还没有剧集。" : "选一集开始写。"}</p>;
  if (state.episodeError)
    return (
      <p role="alert">
        {state.episodeError}{" "}
        <button type="button" className="script-link" onClick={() => void session.readEpisode("full")}>
          重试
        </button>
      </p>
    );
  if (!episode || !rows) return <p className="script-note">正在读取本集…</p>;
  const summary = episode.conversion;
  const editedGenerated = summary?.episodeIds.includes(episode.id) === true && session.hasUnsaved();
  return (
    <>
      <header className="script-episode-head">
        <h2>{episode.title}</h2>
        {running && episode.progress && (
          <span className="script-note">
            正在生成 {episode.progress.done}/{episode.progress.total}
          </span>
        )}
        {offered && <EpisodeTools bookPath={bookPath} episode={episode} focusedScene={state.focusedScene} onStarted={() => session.started()} />}
        {storyboard.toggle}
        {episode.status !== "outline" && !running && (
          <ExportMenu onExport={(f) => void session.exportTo("episode", f)} onPrint={() => void session.print("episode")} />
        )}
        <span className="script-save" aria-live="polite">
          {SAVE_TEXTS[state.saveState]}
        </span>
      </header>
      {episode.message && episode.message !== told && <p className="script-note">{episode.message}</p>}
      {episode.status === "outline" && <p className="script-note">本集的场景大纲等你确认后再写正文。</p>}
      {summary && showsSummary(state) && (
        <SummaryLine
          summary={summary}
          outcome={told}
          catalogue={state.episodes.map((e) => e.id)}
          reminders={reminders.length}
          undoable={summary.canUndo && !editedGenerated}
          onQuality={session.toggleQuality}
          onUndo={() => void session.undoConversion()}
        />
      )}
      {state.unsaved && <UnsavedNotice unsaved={state.unsaved} onDismiss={session.dismissUnsaved} onLoad={session.loadStored} />}
      <div className="script-episode-body">
        <EpisodeEditor
          rows={rows}
          actions={actions}
          marks={marks}
          jump={state.jump}
          names={names}
          place={{ bookPath, episodeId: episode.id, label: episode.title }}
        />
        {(qualityOpen || storyboard.panel) && (
          <div className="script-side">
            {qualityOpen && (
              <QualityPanel
                reminders={reminders}
                onClose={session.toggleQuality}
                onOpen={(r) => void session.openReminder(r)}
                onFix={(r) => void session.repair(r)}
                onIgnore={(key) => void session.ignore(key)}
              />
            )}
            {storyboard.panel}
          </div>
        )}
      </div>
    </>
  );
}

/** The write page of a screenplay draft: its episodes, the open one's lines, and the conversion around them. */
export function ScriptPage({ page, tabId }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const draftId = page.draftScope ?? 0;
  const asked = page.chapter as { chapterId?: number; sceneId?: string } | undefined;
  const [session, state] = useSession(bookPath, draftId, asked?.chapterId ?? null, asked?.sceneId ?? null);
  const active = useAppStore((s) => s.activeTabId === tabId);
  useEffect(() => (active ? session.activate() : undefined), [session, active, bookPath, draftId]);
  // The tab keeps the open episode, so a reload comes back to it.
  const selectedId = state.selectedId;
  useEffect(() => {
    if (active && selectedId !== null && selectedId !== asked?.chapterId)
      useAppStore.getState().rememberPage(bookPath, { view: "write", draftScope: draftId, chapter: { chapterId: selectedId } }, true);
  }, [active, selectedId, asked?.chapterId, bookPath, draftId]);
  const [exporting, setExporting] = useState(false);
  const request = useAppStore((s) => s.scriptRequest as { draftId: number } | null);
  // A new book revision builds the dialog afresh.
  const bookRevision = useAppStore((s) => s.bookRevision);
  const offered = useAppStore(
    (s) => s.prefs?.aiEnabled !== false && isModuleOn(s.prefs, "scriptAdapt") && s.drafts.some((d) => d.kind !== "script" && !d.missing),
  );
  const told = session.outcomeText();
  useScriptFollow(session, bookPath, active);
  const convert = useCallback(() => useAppStore.setState({ scriptRequest: { draftId } }), [draftId]);
  const exportDraft = useCallback(() => setExporting(true), []);
  const novelDraft = useMemo(() => <NovelDraftButton />, []);
  const catalogue = useScriptCatalogue({ session, state, bookPath, draftId, onConvert: offered ? convert : null, onExport: exportDraft, extra: novelDraft });
  const started = (episode: StartedEpisode) => {
    useAppStore.setState({ scriptRequest: null });
    void session.refreshCatalogue(true).then(() => session.select(episode.id));
  };
  return (
    <div className="script-page">
      <div className="script-catalogue-side">
        {state.catalogueError && (
          <p role="alert" className="script-catalogue-error">
            {state.catalogueError}{" "}
            <button type="button" className="script-link" onClick={() => void session.refreshCatalogue(true)}>
              重试
            </button>
          </p>
        )}
        <Catalogue {...catalogue.panel} />
      </div>
      <main className="script-episode">
        {catalogue.dialogs}
        {told && !showsSummary(state) && (
          <p className="script-outcome" role="status">
            {told}
          </p>
        )}
        <EpisodePane session={session} state={state} bookPath={bookPath} offered={offered} told={told} />
      </main>
      {request?.draftId === draftId && (
        <ConversionDialog
          key={bookRevision}
          bookPath={bookPath}
          draftId={draftId}
          onStarted={started}
          onClose={() => useAppStore.setState({ scriptRequest: null })}
        />
      )}
      {exporting && (
        <DraftExportDialog
          empty={state.episodes.length === 0}
          onExport={(f) => void session.exportTo("draft", f)}
          onPrint={() => void session.print("draft")}
          onClose={() => setExporting(false)}
        />
      )}
      {state.print && <PrintView sheet={state.print} onDone={session.printed} />}
    </div>
  );
}
