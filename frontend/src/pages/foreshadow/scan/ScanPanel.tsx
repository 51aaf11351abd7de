// The scan panel of the foreshadow library: a contiguous range of chapters,
// the price before anything is sent, the running scan followed by polling,
// and the review of the report into the registry.
import { useEffect, useMemo, useState } from "react";
import { api } from "../../../bridge/api";
import { useAiKeyGate } from "../../../shell/AiKeyGate";
import type { Quote } from "../../../shell/CostApproval";
import { useAppStore } from "../../../store/appStore";
import { useTourStore } from "../../../store/tours";
import { isModuleOn } from "../../../modules";
import { AddClueDialog } from "./AddClueDialog";
import { ScanControls } from "./ScanControls";
import { ScanReport } from "./ScanReport";
import { chosenIds, clampRange, defaultRange, previewBasis, sameIds, type ScanRange } from "./scanRange";
import { useScanState } from "./useScanState";
import { useScanSteps } from "./useScanSteps";
import "./scan.css";

export { POLL_MS } from "./useScanState";
export { NO_TEXT, PROVIDER_CHANGED, QUOTE_UNPLACED } from "./useScanSteps";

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

export function ScanPanel({ bookPath, chapterIds, openedForScan = false, onRegistered, onShowReveal }: ScanPanelProps) {
  const bookRevision = useAppStore((s) => s.bookRevision);
  const draftId = useAppStore((s) => s.draftId);
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false);
  const provider = useAppStore((s) => s.prefs?.aiProvider ?? null);
  const moduleOn = useAppStore((s) => isModuleOn(s.prefs, "foreshadow"));
  const gate = useAiKeyGate();
  const checking = gate.checking;
  const scan = useScanState(bookPath);
  const { version, catalogue, loadCatalogue, state, stateVersion, stateProblem, read, running } = scan;
  const [picked, setPicked] = useState<ScanRange | null>(null);
  const [onlyEmpty, setOnlyEmpty] = useState(false);

  const chapters = catalogue && "chapters" in catalogue ? catalogue.chapters : null;
  const selection = useMemo(() => (chapters ? defaultRange(chapters, chapterIds) : null), [chapters, chapterIds]);
  const range = chapters ? clampRange(picked ?? selection!.range, chapters.length) : null;
  const ids = useMemo(() => (chapters ? chosenIds(chapters, range) : []), [chapters, range]);
  const scopeNote = !picked && !!selection && (selection.missing || selection.gaps > 0);

  const current = state !== null && stateVersion === version;
  const report = state?.report ?? null;
  const steps = useScanSteps({
    bookPath,
    scan,
    gate,
    range,
    ids,
    current,
    hasChapters: !!chapters && chapters.length > 0,
    scopeNote,
    onRegistered,
    onShowReveal,
  });
  const { action, actionProblem, setActionProblem, stopped, manualScene, setManualScene, registering, editable, startable } = steps;

  // The tour of the panel, once there is something to show in it.
  useEffect(() => {
    if (current && chapters && chapters.length > 0 && (aiOn || report)) useTourStore.getState().request("foreshadow-scan", () => moduleOn);
  }, [current, chapters, aiOn, report, moduleOn]);

  const quote = (): Promise<Quote> => {
    const shownRange = range!;
    return api
      .foreshadowEstimate(bookPath, ids, true)
      .then((e) => ({ minFen: e.minFen, maxFen: e.maxFen, basis: previewBasis(shownRange, e.chars, e.provider) }));
  };
  const quoteKey = JSON.stringify(["foreshadow", bookPath, bookRevision, draftId, version, ids, provider]);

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
    <section className="scan-panel" aria-label="AI 扫描" data-tour-id="scan.panel">
      <header className="scan-panel-head">
        <h3>AI 扫描</h3>
        <p>AI 在所选章节里寻找反转和揭示，再回看更早的伏笔。</p>
      </header>

      <ScanControls
        catalogue={catalogue}
        chapters={chapters}
        range={range}
        selection={selection}
        scopeNote={scopeNote}
        state={state}
        stateProblem={stateProblem}
        running={running}
        stopped={stopped}
        aiOn={aiOn}
        busy={busy}
        action={action}
        actionProblem={actionProblem}
        showProblem={manual === undefined}
        startable={startable}
        startLabel={startLabel}
        quote={quote}
        quoteKey={quoteKey}
        loadCatalogue={loadCatalogue}
        read={read}
        setPicked={setPicked}
        chooseStart={chooseStart}
        chooseEnd={chooseEnd}
        start={steps.start}
        stop={steps.stop}
      />

      {report && (
        <ScanReport
          report={report}
          heading={heading}
          chapters={chapters}
          scenes={scenes}
          emptyScenes={emptyScenes}
          listed={listed}
          onlyEmpty={onlyEmpty}
          editable={editable}
          registering={registering}
          toggleOnlyEmpty={() => setOnlyEmpty((v) => !v)}
          register={steps.register}
          select={steps.select}
          openAdd={(sceneId) => {
            setActionProblem(null);
            setManualScene(sceneId);
          }}
          locate={steps.locate}
        />
      )}

      {manual && chapters && (
        <AddClueDialog
          bookPath={bookPath}
          scene={manual}
          catalogue={chapters}
          saving={action === "save"}
          problem={actionProblem}
          onSave={(passage) => steps.addClue(manual, passage)}
          onClose={() => {
            setManualScene(null);
            setActionProblem(null);
          }}
        />
      )}
    </section>
  );
}
