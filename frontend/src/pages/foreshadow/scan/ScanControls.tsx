// The scan panel's controls: the range of chapters, the state of the scan,
// and the button that starts or stops it.
import type { ScanStateView } from "../../../bridge/wireForeshadow";
import { CostButton, type SpendContext } from "../../../shell/CostButton";
import type { Quote } from "../../../shell/CostApproval";
import { chapterLabel, rangeLabel, type ScanChapter, type ScanRange } from "./scanRange";
import type { Catalogue } from "./useScanState";
import type { Action } from "./useScanSteps";

function runningText(state: ScanStateView): string {
  const r = state.running!;
  const phase = r.phase === "reveals" ? "正在找反转和揭示" : "正在回查前文的伏笔";
  return phase + (r.total > 0 ? ` ${r.done}/${r.total}` : "…");
}

export interface ScanControlsProps {
  catalogue: Catalogue;
  chapters: ScanChapter[] | null;
  range: ScanRange | null;
  selection: { missing: boolean; gaps: number } | null;
  scopeNote: boolean;
  state: ScanStateView | null;
  stateProblem: string | null;
  running: boolean;
  stopped: boolean;
  aiOn: boolean;
  busy: boolean;
  action: Action | null;
  actionProblem: string | null;
  showProblem: boolean;
  startable: boolean;
  startLabel: string;
  quote: () => Promise<Quote>;
  quoteKey: string;
  loadCatalogue: () => Promise<void>;
  read: () => Promise<void>;
  setPicked: (range: ScanRange | null) => void;
  chooseStart: (first: number) => void;
  chooseEnd: (last: number) => void;
  start: (context: SpendContext) => Promise<void>;
  stop: () => Promise<void>;
}

export function ScanControls(props: ScanControlsProps) {
  const { catalogue, chapters, range, selection, scopeNote, state, stateProblem, running, stopped, aiOn, busy, action, actionProblem } = props;
  const { startable, startLabel, quote, quoteKey, loadCatalogue, read, setPicked, chooseStart, chooseEnd, start, stop } = props;
  return (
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
          <div className="scan-range" data-tour-id="scan.range">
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
            <CostButton quote={quote} quoteKey={quoteKey} disabled={!startable} onSpend={start} activity="扫描伏笔" data-tour-id="scan.estimate">
              {startLabel}
            </CostButton>
          )
        )}
      </div>
      {actionProblem !== null && props.showProblem && (
        <p className="scan-problem" role="alert">
          {actionProblem}
        </p>
      )}
    </div>
  );
}
