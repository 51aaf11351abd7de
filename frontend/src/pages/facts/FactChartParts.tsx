import type { PointerEvent as ReactPointerEvent, ReactNode } from "react";
import type { FactsTimeline } from "../../bridge/wireFacts";
import { arcBands, type Units } from "./timelineModel";
import { inWindow, xOf, type ChapterWindow } from "./windowModel";

/** The pieces of the fact chart around its card rows: the arcs, the cursor line, the fold of still cards, the foot and the more buttons. */

export function FactArcLane({
  answer,
  win,
  dragCursor,
}: {
  answer: FactsTimeline;
  win: ChapterWindow;
  dragCursor: (e: ReactPointerEvent<HTMLElement>) => void;
}) {
  return (
    <div className="fact-lane fact-arcs" aria-label="篇章">
      <div className="fact-lane-label">篇章</div>
      <div className="fact-track" onPointerDown={dragCursor}>
        {arcBands(answer, win.first, win.first + win.count - 1).map((b) => (
          <span
            key={`${b.from}`}
            className="fact-arc"
            title={b.title}
            style={{
              left: `${(xOf(b.from - 0.5, win) * 100).toFixed(3)}%`,
              width: `${(((b.to - b.from + 1) / win.count) * 100).toFixed(3)}%`,
              background: b.color === null ? "var(--accent-soft)" : `color-mix(in srgb, var(--arc-${b.color % 10}) 30%, transparent)`,
            }}
          >
            {b.title}
          </span>
        ))}
      </div>
    </div>
  );
}

export function FactCursorLine({ cursor, win }: { cursor: number; win: ChapterWindow }) {
  if (!inWindow(cursor, win)) return null;
  return (
    <span
      className="fact-cursor-line"
      style={{ left: `calc(var(--fact-label) + (100% - var(--fact-label)) * ${((cursor + 0.5 - win.first) / win.count).toFixed(4)})` }}
    />
  );
}

/** The cards that never changed, folded under one line that names the first few. */
export function FactStill({ names, open, onToggle, children }: { names: readonly string[]; open: boolean; onToggle: () => void; children: ReactNode }) {
  return (
    <div className="fact-still">
      <button type="button" className="fact-fold" aria-expanded={open} onClick={onToggle}>
        {open ? "▾" : "▸"} {names.length} 个设定一直没变
        {!open && <span className="fact-fold-names">{names.slice(0, 6).join("、")}</span>}
      </button>
      {open && children}
    </div>
  );
}

export function FactFoot({ frontier, win, units }: { frontier: number; win: ChapterWindow; units: Units }) {
  return (
    <div className="fact-foot">
      <span style={footAt(xOf(frontier + 0.5, win))}>{frontier > 0 ? `写到第 ${frontier} ${units.unit}` : "尚无正文"}</span>
    </div>
  );
}

/** The footer's frontier note at its place, held inside the chart when the frontier is out of view. */
function footAt(x: number): React.CSSProperties {
  if (x <= 0.1) return { left: 0, transform: "none" };
  if (x >= 0.9) return { right: 0, left: "auto", transform: "none" };
  return { left: `${(x * 100).toFixed(3)}%` };
}

export function FactMore({ total, onMore, onAll }: { total: number; onMore: () => void; onAll: () => void }) {
  return (
    <div className="fact-more">
      <button type="button" className="button" onClick={onMore}>
        再显示 30 个设定
      </button>
      <button type="button" className="button" onClick={onAll}>
        显示全部 {total} 个设定
      </button>
    </div>
  );
}
