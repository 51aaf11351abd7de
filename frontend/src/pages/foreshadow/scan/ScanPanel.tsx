// The scan panel of the foreshadow library: a contiguous range of chapters,
// the price before anything is sent, the running scan followed by polling,
// and the review of the report into the registry.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { ScanCandidate, ScanPassage, ScanScene, ScanStateView, SourceInput } from "../../../bridge/wireForeshadow";
import { requestPermit, useAiKeyGate } from "../../../shell/AiKeyGate";
import { providerName } from "../../../shell/aiMoney";
import { scanConsent } from "../../../shell/analysis/estimateDialog";
import { CostButton, type SpendContext } from "../../../shell/CostButton";
import type { Quote } from "../../../shell/CostApproval";
import { useAppStore } from "../../../store/appStore";
import { openPage } from "../../../store/navigation";
import { useTourStore } from "../../../store/tours";
import { isModuleOn } from "../../../modules";
import { normalisedOffset } from "../passage/passageText";
import { runForeshadowEdit } from "../undoStack";
import { AddClueDialog } from "./AddClueDialog";
import { SceneCard } from "./SceneCard";
import {
  chapterLabel,
  chosenIds,
  clampRange,
  defaultRange,
  flattenCatalogue,
  locateQuote,
  previewBasis,
  rangeLabel,
  reportRangeLabel,
  sameIds,
  type ScanChapter,
  type ScanRange,
} from "./scanRange";
import "./scan.css";

export const POLL_MS = 650;
export const NO_TEXT = "所选范围没有正文，可换个范围或先补入正文。";
export const PROVIDER_CHANGED = "AI 服务商已变化，请再试一次。";
export const QUOTE_UNPLACED = "当前正文里无法确认这段引文的位置。可以重扫更新引文。";
const ASKS_NEW_ESTIMATE = "需要重新估算并确认";
const NOT_A_RUN = "请选择目录中连续的章节";

export interface ScanPanelProps {
  bookPath: string;
  /** The chapters the scan was opened for (the catalogue's choice, an AI run's), or the library's chosen chapter; null for none. */
  chapterIds: readonly number[] | null;
  /** True when the page was opened for a scan of `chapterIds`. */
  openedForScan?: boolean;
  /** The reveals that a registration created or found, in list order. */
  onRegistered: (revealIds: number[]) => void;
  /** Shows one registered reveal in the library's list. */
  onShowReveal: (revealId: number) => void;
}

type Catalogue = { chapters: ScanChapter[] } | { problem: string } | null;
type Action = "start" | "stop" | "save" | "register";

const store = () => useAppStore.getState();

/** Whether the window still shows what it showed when the step began. */
function noteWindow(bookPath: string, mounted: { current: boolean }): () => boolean {
  const { bookRevision, draftId, pageRevision } = store();
  return () => {
    const now = store();
    return (
      mounted.current &&
      now.book?.path === bookPath &&
      now.bookRevision === bookRevision &&
      now.draftId === draftId &&
      now.pageRevision === pageRevision &&
      now.view === "tools" &&
      now.manuscript === null
    );
  };
}

function runningText(state: ScanStateView): string {
  const r = state.running!;
  const phase = r.phase === "reveals" ? "正在找反转和揭示" : "正在回查前文的伏笔";
  return phase + (r.total > 0 ? ` ${r.done}/${r.total}` : "…");
}

/** Moves the editor's selection to the quote: its offsets as the editor counts them. */
function editorSpan(text: string, start: number, quote: string) {
  return { start: normalisedOffset(text, start), end: normalisedOffset(text, start + quote.length) };
}

export function ScanPanel({ bookPath, chapterIds, openedForScan = false, onRegistered, onShowReveal }: ScanPanelProps) {
  const version = useAppStore((s) => s.foreshadowVersion);
  const bookRevision = useAppStore((s) => s.bookRevision);
  const draftId = useAppStore((s) => s.draftId);
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false);
  const provider = useAppStore((s) => s.prefs?.aiProvider ?? null);
  const moduleOn = useAppStore((s) => isModuleOn(s.prefs, "foreshadow"));
  const gate = useAiKeyGate();
  const checking = gate.checking;

  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const [catalogue, setCatalogue] = useState<Catalogue>(null);
  const [picked, setPicked] = useState<ScanRange | null>(null);
  const [state, setState] = useState<ScanStateView | null>(null);
  const [stateVersion, setStateVersion] = useState<number | null>(null);
  const [stateProblem, setStateProblem] = useState<string | null>(null);
  const [action, setAction] = useState<Action | null>(null);
  const [actionProblem, setActionProblem] = useState<string | null>(null);
  const [stopped, setStopped] = useState(false);
  const [manualScene, setManualScene] = useState<number | null>(null);
  const [registering, setRegistering] = useState<"all" | number | null>(null);
  const [onlyEmpty, setOnlyEmpty] = useState(false);
  const [reads, setReads] = useState(0);

  const readSeq = useRef(0);
  const inFlight = useRef(0);
  const actionRef = useRef<Action | null>(null);
  const catalogueSeq = useRef(0);

  const guard = useCallback(() => noteWindow(bookPath, mounted), [bookPath]);

  const loadCatalogue = useCallback(async () => {
    const valid = guard();
    const seq = ++catalogueSeq.current;
    setCatalogue(null);
    try {
      const volumes = await api.listVolumes(bookPath);
      if (valid() && seq === catalogueSeq.current) setCatalogue({ chapters: flattenCatalogue(volumes) });
    } catch (failure) {
      if (valid() && seq === catalogueSeq.current) setCatalogue({ problem: errorText(failure) });
    }
  }, [bookPath, guard]);

  const read = useCallback(
    async (progressOnly = false): Promise<void> => {
      const valid = guard();
      const seq = ++readSeq.current;
      const asked = store().foreshadowVersion;
      const fresh = () => valid() && seq === readSeq.current && store().foreshadowVersion === asked;
      inFlight.current += 1;
      let ended = false;
      try {
        const answer = await api.foreshadowState(bookPath, progressOnly);
        if (!fresh()) return;
        if (progressOnly && !answer.running) {
          // The scan has ended: its report comes with a full read.
          ended = true;
        } else {
          setState((before) => (progressOnly && answer.running && !answer.report ? { ...answer, report: before?.report ?? null } : answer));
          setStateProblem(null);
          setStateVersion(asked);
        }
      } catch (failure) {
        if (fresh()) setStateProblem(errorText(failure));
      } finally {
        inFlight.current -= 1;
        if (valid()) setReads((n) => n + 1);
      }
      if (ended) await read(false);
    },
    [bookPath, guard],
  );

  useEffect(() => {
    void loadCatalogue();
  }, [loadCatalogue]);

  // The first read, and another whenever the registry changed.
  useEffect(() => {
    void read();
  }, [read, version]);

  // While a scan runs, one progress read at a time, each 650 ms after the last ended.
  const running = !!state?.running;
  useEffect(() => {
    if (!running) return;
    const timer = setTimeout(() => {
      if (inFlight.current === 0) void read(true);
    }, POLL_MS);
    return () => clearTimeout(timer);
  }, [running, reads, read]);

  const chapters = catalogue && "chapters" in catalogue ? catalogue.chapters : null;
  const selection = useMemo(() => (chapters ? defaultRange(chapters, chapterIds) : null), [chapters, chapterIds]);
  const range = chapters ? clampRange(picked ?? selection!.range, chapters.length) : null;
  const ids = useMemo(() => (chapters ? chosenIds(chapters, range) : []), [chapters, range]);
  const scopeNote = !picked && !!selection && (selection.missing || selection.gaps > 0);

  const current = state !== null && stateVersion === version;
  const report = state?.report ?? null;
  const editable = !!report && current && !report.stale && stateProblem === null && !running && action === null && !checking;
  const startable = !!state && current && stateProblem === null && !!chapters && chapters.length > 0 && action === null && !checking && !scopeNote;

  // The tour of the panel, once there is something to show in it.
  useEffect(() => {
    if (current && chapters && chapters.length > 0 && (aiOn || report)) useTourStore.getState().request("foreshadow-scan", () => moduleOn);
  }, [current, chapters, aiOn, report, moduleOn]);

  const begin = (kind: Action) => {
    actionRef.current = kind;
    setAction(kind);
    setActionProblem(null);
  };
  const end = () => {
    actionRef.current = null;
    if (mounted.current) setAction(null);
  };

  /** A failure that may come of a changed catalogue or text reads both again. */
  const recover = (text: string) => {
    if (text.includes(ASKS_NEW_ESTIMATE) || text.includes(NOT_A_RUN)) void loadCatalogue();
    void read();
  };

  const quote = (): Promise<Quote> => {
    const shownRange = range!;
    return api
      .foreshadowEstimate(bookPath, ids, true)
      .then((e) => ({ minFen: e.minFen, maxFen: e.maxFen, basis: previewBasis(shownRange, e.chars, e.provider) }));
  };
  const quoteKey = JSON.stringify(["foreshadow", bookPath, bookRevision, draftId, version, ids, provider]);

  const start = async ({ approve, signal }: SpendContext) => {
    const valid = guard();
    if (actionRef.current || !valid() || !range) return;
    const still = () => !signal.aborted && valid() && store().prefs?.aiEnabled !== false;
    const scanIds = ids;
    const shownRange = range;
    begin("start");
    try {
      for (let attempt = 1; attempt <= 2; attempt++) {
        await store().flushPending();
        if (!still()) return;
        const estimate = await api.foreshadowEstimate(bookPath, scanIds);
        if (!still()) return;
        if (estimate.chars === 0) throw new Error(NO_TEXT);
        const approved = await approve(
          { minFen: estimate.minFen, maxFen: estimate.maxFen, basis: previewBasis(shownRange, estimate.chars, estimate.provider) },
          {
            signal,
            consents: [scanConsent(estimate.provider)],
          },
        );
        if (!approved || !still()) return;
        const granted = await requestPermit(gate.request, bookPath, signal, "扫描伏笔");
        if (!granted || !still()) return;
        if (providerName(granted.provider) !== estimate.provider) continue;
        try {
          await api.foreshadowStart(bookPath, scanIds, estimate.fingerprint, granted.permit);
        } catch (failure) {
          const text = errorText(failure);
          if (attempt === 1 && text.includes(ASKS_NEW_ESTIMATE)) continue;
          throw failure;
        }
        if (!valid()) return;
        setStopped(false);
        void read();
        return;
      }
      throw new Error(PROVIDER_CHANGED);
    } catch (failure) {
      if (valid()) {
        setActionProblem(errorText(failure));
        recover(errorText(failure));
      }
    } finally {
      end();
    }
  };

  const stop = async () => {
    const valid = guard();
    if (actionRef.current || !valid()) return;
    begin("stop");
    try {
      await api.foreshadowCancel(bookPath);
      if (valid()) setStopped(true);
    } catch (failure) {
      if (valid()) setActionProblem(errorText(failure));
    } finally {
      end();
    }
    if (valid()) void read();
  };

  /** Runs one review decision as a registry edit; a failure reads the state again. */
  const decide = async <T,>(kind: Action, run: () => Promise<T>, after?: (result: T) => void): Promise<boolean> => {
    const valid = guard();
    if (actionRef.current || !valid()) return false;
    begin(kind);
    try {
      const result = await run();
      if (!valid()) return false;
      after?.(result);
      return true;
    } catch (failure) {
      if (valid()) {
        setActionProblem(errorText(failure));
        void read();
      }
      return false;
    } finally {
      end();
    }
  };

  const select = (scene: ScanScene, candidate: ScanCandidate, selected: boolean) => {
    if (!editable) return;
    void decide("save", () => runForeshadowEdit(bookPath, () => api.foreshadowSelect(bookPath, scene.id, candidate.id, selected)));
  };

  const addClue = (scene: ScanScene, passage: SourceInput) => {
    void decide(
      "save",
      () => runForeshadowEdit(bookPath, () => api.foreshadowAdd(bookPath, scene.id, passage)),
      () => setManualScene(null),
    );
  };

  /** Takes the registered scenes out of the shown report at once. */
  const dropScenes = (sceneIds: number[]) =>
    setState((s) =>
      s?.report
        ? {
            ...s,
            report: { ...s.report, scenes: s.report.scenes.filter((x) => !sceneIds.includes(x.id)), reviewedCount: s.report.reviewedCount + sceneIds.length },
          }
        : s,
    );

  const register = async (sceneIds: number[] | number) => {
    if (!editable) return;
    const all = Array.isArray(sceneIds);
    setRegistering(all ? "all" : sceneIds);
    try {
      if (all) {
        await decide(
          "register",
          () => runForeshadowEdit(bookPath, () => api.foreshadowRegisterAll(bookPath, sceneIds), undefined, `已登记 ${sceneIds.length} 处情节`),
          (reveals) => {
            dropScenes(sceneIds);
            onRegistered(reveals);
          },
        );
      } else {
        await decide(
          "register",
          () => runForeshadowEdit(bookPath, () => api.foreshadowRegisterScene(bookPath, sceneIds)),
          (reveal) => {
            dropScenes([sceneIds]);
            onRegistered([reveal]);
            store().showToast({ text: "已登记伏笔", module: "foreshadow", action: { label: "查看", run: () => onShowReveal(reveal) } });
          },
        );
      }
    } finally {
      if (mounted.current) setRegistering(null);
    }
  };

  const locate = async (passage: ScanPassage) => {
    const valid = guard();
    const stale = report?.stale ?? true;
    try {
      const chapter = await api.getChapter(bookPath, passage.chapterId);
      if (!valid()) return;
      const at = locateQuote(chapter.content, passage, stale);
      if (at === null) {
        store().showToast(QUOTE_UNPLACED);
        return;
      }
      const focus = { chapterId: passage.chapterId, ...editorSpan(chapter.content, at, passage.quote), revealForeshadow: true };
      // The write page takes the place through the store, also when its tab was already open.
      if (await openPage({ view: "write", draftScope: chapter.draftId, chapter: focus })) useAppStore.setState({ writeFocus: focus });
    } catch (failure) {
      if (valid()) store().showToast(errorText(failure));
    }
  };

  const chooseStart = (first: number) => setPicked({ first, last: Math.max(first, range?.last ?? first) });
  const chooseEnd = (last: number) => setPicked({ first: Math.min(last, range?.first ?? last), last });

  const busy = action !== null || checking;
  const scenes = report?.scenes ?? [];
  const emptyScenes = scenes.filter((s) => s.candidates.length === 0);
  const listed = onlyEmpty && emptyScenes.length > 0 ? emptyScenes : scenes;
  const manual = manualScene !== null && report && !report.stale && current ? scenes.find((s) => s.id === manualScene) : undefined;
  const differs = openedForScan && !!report && !sameIds(report.chapterIds, ids);
  const heading = differs || running || !!state?.error || stopped ? "上次扫描结果" : "扫描结果";
  const startLabel = action === "start" ? "正在开始…" : state?.error || stopped ? "重新扫描" : "开始扫描";

  return (
    <section className="scan-panel" aria-label="AI 扫描" data-tour="scan.panel">
      <header className="scan-panel-head">
        <h3>AI 扫描</h3>
        <p>AI 在所选章节里寻找反转和揭示，再回看更早的伏笔。</p>
      </header>

      <div className="scan-controls">
        <h4>{running ? "扫描进度" : "扫描范围"}</h4>
        {catalogue === null ? (
          <p className="scan-note">正在读取目录…</p>
        ) : "problem" in catalogue ? (
          <p className="scan-problem" role="alert">
            {"读取目录失败。" + catalogue.problem}
            <button type="button" className="scan-link" onClick={() => void loadCatalogue()}>
              重新读取目录
            </button>
          </p>
        ) : catalogue.chapters.length === 0 ? (
          <p className="scan-note">这本书还没有章节。写入或导入正文后就能扫描。</p>
        ) : (
          <>
            <div className="scan-range" data-tour="scan.range">
              <label>
                <span>起始章</span>
                <select value={range!.first} disabled={busy} onChange={(e) => chooseStart(Number(e.currentTarget.value))}>
                  {catalogue.chapters.map((c, i) => (
                    <option key={c.id} value={i}>
                      {chapterLabel(i, c.title)}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                <span>结束章</span>
                <select value={range!.last} disabled={busy} onChange={(e) => chooseEnd(Number(e.currentTarget.value))}>
                  {catalogue.chapters.map((c, i) => (
                    <option key={c.id} value={i}>
                      {chapterLabel(i, c.title)}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <p className="scan-note">{`当前目录共 ${catalogue.chapters.length} 章。扫描范围以书里已有的正文为准。`}</p>
            {scopeNote && (
              <p className="scan-scope" role="status">
                {selection!.missing
                  ? "所选章节的目录位置已经变化。请重新选择起止章，或使用当前范围。"
                  : "右键选中的章节不连续。使用" + rangeLabel(range!) + "会把中间另 " + selection!.gaps + " 章也纳入扫描。"}
                <button type="button" className="scan-link" onClick={() => setPicked(range)}>
                  使用这个连续范围
                </button>
              </p>
            )}
          </>
        )}

        {state === null && stateProblem === null && <p className="scan-note">正在读取扫描状态…</p>}
        {stateProblem !== null && (
          <p className="scan-problem" role="alert">
            {"读取扫描状态失败。" + stateProblem}
            <button type="button" className="scan-link" onClick={() => void read()}>
              重新读取状态
            </button>
          </p>
        )}
        {state?.running && (
          <div className="scan-progress" role="status">
            <span>{runningText(state)}</span>
            {state.running.total > 0 ? <progress max={Math.max(1, state.running.total)} value={state.running.done} /> : <progress />}
          </div>
        )}
        {state && !state.running && state.error && <p className="scan-problem">{"扫描未完成。" + state.error}</p>}
        {state && !state.running && !state.error && stopped && <p className="scan-note">扫描已停止，可以调整范围后重试。</p>}
        {!aiOn && <p className="scan-note">AI 已关闭。可在设置里开启，开始新的扫描。</p>}

        <div className="scan-actions">
          {running ? (
            <button type="button" className="scan-stop" disabled={action !== null} onClick={() => void stop()}>
              {action === "stop" ? "正在停止…" : "停止扫描"}
            </button>
          ) : (
            aiOn &&
            chapters &&
            chapters.length > 0 && (
              <CostButton quote={quote} quoteKey={quoteKey} disabled={!startable} onSpend={start} data-tour="scan.estimate">
                {startLabel}
              </CostButton>
            )
          )}
        </div>
        {actionProblem !== null && manual === undefined && (
          <p className="scan-problem" role="alert">
            {actionProblem}
          </p>
        )}
      </div>

      {report && (
        <div className="scan-report">
          <div className="scan-report-head">
            <h4>{heading}</h4>
            {scenes.length > 0 && (
              <button
                type="button"
                className="scan-register-all"
                title={`登记本份报告中待处理的 ${scenes.length} 处情节`}
                disabled={!editable}
                onClick={() => void register(scenes.map((s) => s.id))}
              >
                {registering === "all" ? "正在登记…" : "全部登记"}
              </button>
            )}
          </div>
          <p className="scan-note">
            {(chapters ? reportRangeLabel(chapters, report.chapterIds) : `原扫描范围共 ${report.chapterIds.length} 章`) +
              (scenes.length > 0 ? ` · ${scenes.length} 处待登记` : "")}
          </p>
          {emptyScenes.length > 0 && (
            <button type="button" className="scan-link" aria-pressed={onlyEmpty} onClick={() => setOnlyEmpty((v) => !v)}>
              {onlyEmpty ? "查看全部情节" : `仅看未找到伏笔的 ${emptyScenes.length} 处`}
            </button>
          )}
          {report.stale && <p className="scan-stale">已扫描的正文或目录有改动。下方保留上次的引文和选择，重扫后可以继续勾选或补录。</p>}
          {scenes.length === 0 ? (
            <p className="scan-note">
              {report.reviewedCount > 0
                ? "这个范围已没有新的伏笔待登记。已登记的情节在下方列表。"
                : "本次扫描范围里还没找到反转或揭示。写到关键情节后，可以扩大范围再扫。"}
            </p>
          ) : (
            <div className="scan-scenes">
              {listed.map((scene) => (
                <SceneCard
                  key={scene.id}
                  scene={scene}
                  catalogue={chapters}
                  editable={editable}
                  canAdd={editable && !!chapters}
                  registering={registering === scene.id}
                  onSelect={(c, on) => select(scene, c, on)}
                  onAdd={() => {
                    setActionProblem(null);
                    setManualScene(scene.id);
                  }}
                  onRegister={() => void register(scene.id)}
                  onLocate={(p) => void locate(p)}
                />
              ))}
            </div>
          )}
        </div>
      )}

      {manual && chapters && (
        <AddClueDialog
          bookPath={bookPath}
          scene={manual}
          catalogue={chapters}
          saving={action === "save"}
          problem={actionProblem}
          onSave={(passage) => addClue(manual, passage)}
          onClose={() => {
            setManualScene(null);
            setActionProblem(null);
          }}
        />
      )}
    </section>
  );
}
