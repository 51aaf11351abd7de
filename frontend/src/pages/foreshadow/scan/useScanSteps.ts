// The scan panel's steps: starting and stopping a scan, and the review
// decisions that turn its report into registry edits. One step at a time;
// a failure reads the state again.
import { useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { ScanCandidate, ScanPassage, ScanScene, SourceInput } from "../../../bridge/wireForeshadow";
import { requestPermit, type useAiKeyGate } from "../../../shell/AiKeyGate";
import { providerName } from "../../../shell/aiMoney";
import { scanConsent } from "../../../shell/analysis/estimateDialog";
import type { SpendContext } from "../../../shell/CostButton";
import { useAppStore } from "../../../store/appStore";
import { openPage } from "../../../store/navigation";
import { normalisedOffset } from "../passage/passageText";
import { runForeshadowEdit } from "../undoStack";
import { locateQuote, previewBasis, type ScanRange } from "./scanRange";
import type { useScanState } from "./useScanState";

export const NO_TEXT = "所选范围没有正文，可换个范围或先补入正文。";
export const PROVIDER_CHANGED = "AI 服务商已变化，请再试一次。";
export const QUOTE_UNPLACED = "当前正文里无法确认这段引文的位置。可以重扫更新引文。";
const ASKS_NEW_ESTIMATE = "需要重新估算并确认";
const NOT_A_RUN = "请选择目录中连续的章节";

export type Action = "start" | "stop" | "save" | "register";

const store = () => useAppStore.getState();

/** Moves the editor's selection to the quote: its offsets as the editor counts them. */
function editorSpan(text: string, start: number, quote: string) {
  return { start: normalisedOffset(text, start), end: normalisedOffset(text, start + quote.length) };
}

export interface ScanStepsInput {
  bookPath: string;
  scan: ReturnType<typeof useScanState>;
  gate: ReturnType<typeof useAiKeyGate>;
  range: ScanRange | null;
  ids: number[];
  current: boolean;
  hasChapters: boolean;
  scopeNote: boolean;
  onRegistered: (revealIds: number[]) => void;
  onShowReveal: (revealId: number) => void;
}

export function useScanSteps({ bookPath, scan, gate, range, ids, current, hasChapters, scopeNote, onRegistered, onShowReveal }: ScanStepsInput) {
  const { mounted, guard, loadCatalogue, read, setState, state, stateProblem, running } = scan;
  const checking = gate.checking;
  const [action, setAction] = useState<Action | null>(null);
  const [actionProblem, setActionProblem] = useState<string | null>(null);
  const [stopped, setStopped] = useState(false);
  const [manualScene, setManualScene] = useState<number | null>(null);
  const [registering, setRegistering] = useState<"all" | number | null>(null);
  const actionRef = useRef<Action | null>(null);

  const report = state?.report ?? null;
  const editable = !!report && current && !report.stale && stateProblem === null && !running && action === null && !checking;
  const startable = !!state && current && stateProblem === null && hasChapters && action === null && !checking && !scopeNote;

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
  const decide = async <T>(kind: Action, run: () => Promise<T>, after?: (result: T) => void): Promise<boolean> => {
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

  return {
    action,
    actionProblem,
    setActionProblem,
    stopped,
    manualScene,
    setManualScene,
    registering,
    editable,
    startable,
    start,
    stop,
    select,
    addClue,
    register,
    locate,
  };
}
