import { typeLabel } from "../lore/loreList";
import { redoFacts, undoFacts } from "./factRunner";
import type { Units } from "./timelineModel";
import { factUndo } from "./undoStacks";
import { zoom, type ChapterWindow } from "./windowModel";

/** The bars above the fact chart: the card types, the head's steps and zoom, its help and the legend. */

export function FactTypes({ kinds, typeFilter, onType }: { kinds: readonly string[]; typeFilter: string; onType: (kind: string) => void }) {
  return (
    <div className="fact-types" role="group" aria-label="变化类型">
      <button type="button" aria-pressed={typeFilter === ""} onClick={() => onType("")}>
        全部
      </button>
      {kinds.map((k) => (
        <button type="button" key={k} aria-pressed={typeFilter === k} onClick={() => onType(k)}>
          {typeLabel(k)}
        </button>
      ))}
    </div>
  );
}

export interface FactHeadProps {
  win: ChapterWindow;
  axis: number;
  cursor: number;
  units: Units;
  prevChange: number | undefined;
  nextChange: number | undefined;
  issueCount: number;
  issuesOpen: boolean;
  helpOpen: boolean;
  setCursor: (n: number) => void;
  setWindow: (w: ChapterWindow) => void;
  setIssuesOpen: (open: boolean) => void;
  setHelpOpen: (open: boolean) => void;
  onOverview?: () => void;
}

export function FactHead(props: FactHeadProps) {
  const { win, axis, cursor, units, prevChange, nextChange, issuesOpen, helpOpen, setCursor, setWindow, setIssuesOpen, setHelpOpen } = props;
  const zoomBy = (factor: number) => setWindow(zoom(win, factor, cursor, axis));
  const whole = win.first === 1 && win.count >= axis;
  return (
    <div className="fact-head">
      <button type="button" className="button" disabled={prevChange === undefined} onClick={() => prevChange !== undefined && setCursor(prevChange)}>
        ‹ 上一处变化
      </button>
      <button type="button" className="button" disabled={nextChange === undefined} onClick={() => nextChange !== undefined && setCursor(nextChange)}>
        下一处变化 ›
      </button>
      {props.issueCount > 0 && (
        <button type="button" className="button fact-issues-open" aria-expanded={issuesOpen} onClick={() => setIssuesOpen(!issuesOpen)}>
          {props.issueCount} 处要你定 去看看
        </button>
      )}
      <span className="fact-zoom" role="group" aria-label="缩放">
        <button type="button" className="button" aria-label="缩小" onClick={() => zoomBy(1.6)}>
          －
        </button>
        <button type="button" className="button" disabled={whole} onClick={() => setWindow({ first: 1, count: axis })}>
          {whole ? `全书 ${axis} ${units.unit}` : `第 ${win.first}–${win.first + win.count - 1} ${units.unit} 看全书`}
        </button>
        <button type="button" className="button" aria-label="放大" onClick={() => zoomBy(1 / 1.6)}>
          ＋
        </button>
      </span>
      <button type="button" className="button" disabled={!factUndo.canUndo()} onClick={() => void undoFacts()}>
        撤销
      </button>
      <button type="button" className="button" disabled={!factUndo.canRedo()} onClick={() => void redoFacts()}>
        重做
      </button>
      <button type="button" className="button" aria-label="看图说明" aria-expanded={helpOpen} onClick={() => setHelpOpen(!helpOpen)}>
        ?
      </button>
      {props.onOverview && (
        <button type="button" className="button" onClick={props.onOverview}>
          变化总览 ↗
        </button>
      )}
    </div>
  );
}

export function FactHelp({ units }: { units: Units }) {
  return (
    <div className="fact-help" role="note" aria-label="看图说明">
      <p>拖动黑色{units.unit}号，查看写到那里时的状态。</p>
      <p>指向想看的{units.unit}滚轮缩放，也可以点数字胶囊放大对应区间。</p>
      <p>点展开的轨道空白处，在该{units.unit}新增变化。</p>
      <p>细线表示状态延续到未写的{units.unit}。到期计划与资料异常可以从橙色提示集中处理。</p>
    </div>
  );
}

export function FactLegend({ units, showPlans, setShowPlans }: { units: Units; showPlans: boolean; setShowPlans: (show: boolean) => void }) {
  return (
    <div className="fact-legend" role="group" aria-label="图例与显示">
      <span>
        <i className="fact-swatch is-current" /> 当前{units.unit}
      </span>
      <span>
        <i className="fact-dot" /> 有变化
      </span>
      <span>❞ 正文原句</span>
      <span>? 要你定</span>
      <span>
        <i className="fact-swatch is-end" /> 已结束
      </span>
      <label title="显示或隐藏未到期的计划">
        <input type="checkbox" checked={showPlans} onChange={(e) => setShowPlans(e.target.checked)} /> 计划
      </label>
    </div>
  );
}
