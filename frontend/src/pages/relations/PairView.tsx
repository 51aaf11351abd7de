import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import type { Affinity, PlanRecord, RelationPairState } from "../../bridge/wireRelations";
import { zoomView, clampView, type ArcRange, type EvidenceEvent, type ViewRange } from "../facts/relationEvents";
import type { Run } from "../facts/relationReading";
import { rangeFill } from "../../components/rangeFill";
import { inView, runPath, viewTicks } from "./pair/pairReadings";
import { AFFINITIES, AFFINITY_LABELS, clampOrdinal, dropVerdict, levelAt, planAreaEnd, type CoursePoint } from "./relationModel";

export interface PairChartProps {
  pair: RelationPairState;
  points: CoursePoint[];
  /** The written course as runs of read levels; what lies between them is drawn as a gap. */
  runs: Run[];
  plans: PlanRecord[];
  limit: number;
  unit: string;
  cursor: number;
  keyframeOrdinals: number[];
  /** The evidence events along the chapters, and the arcs they fall in. */
  events: EvidenceEvent[];
  arcs: ArcRange[];
  /** The visible ordinal range; the whole axis when null. */
  view: ViewRange | null;
  onView: (view: ViewRange) => void;
  /** The plan "定位" brought into view. */
  markedPlan: number | null;
  /** What the now line says after "此时 · 第 {n} {unit} ". */
  now: ReactNode;
  /** A move being saved: the chart already shows it there. */
  pending: { point: CoursePoint; ordinal: number; level: Affinity } | null;
  onAdd: (area: "text" | "plan", ordinal: number, level: Affinity) => void;
  onOpen: (point: CoursePoint) => void;
  onDrop: (point: CoursePoint, ordinal: number, level: Affinity, label: string) => void;
  onRefused: (text: string) => void;
  onCursor: (ordinal: number) => void;
}

const W = 860;
const H = 300;
// The levels fill 16 to 226; below them the events row, the arcs and the ticks.
const PAD = { left: 64, right: 20, top: 16, bottom: 74 };
const PLOT = W - PAD.left - PAD.right;
const EVENT_Y = 244;
const ARC_Y = 256;
const MARK: Record<CoursePoint["kind"], string> = { keyframe: "作者设定", evidence: "原文", plan: "计划转折" };
// A turn's words on the chart, cut short so that neighbours stay apart; under
// the mark on the top level, where the plan area's heading stands above it.
const markWords = (label: string) => ([...label].length > 6 ? [...label].slice(0, 5).join("") + "…" : label) || "计划转折";

/** The course of one pair: ordinals across, the five levels up, plans after the written limit. */
export function PairChart(props: PairChartProps) {
  const { points, limit, unit } = props;
  const end = Math.max(planAreaEnd(limit, props.plans), 2);
  const view = props.view ? clampView(props.view, end) : { from: 1, to: end };
  const x = (ordinal: number) => PAD.left + ((ordinal - view.from) / (view.to - view.from)) * PLOT;
  const y = (level: Affinity | null) => {
    const i = level === null ? 2 : AFFINITIES.indexOf(level);
    return H - PAD.bottom - ((i + 0.5) / 5) * (H - PAD.top - PAD.bottom);
  };
  const svg = useRef<SVGSVGElement>(null);
  const toChart = (e: { clientX: number; clientY: number }) => {
    const r = svg.current!.getBoundingClientRect();
    const px = ((e.clientX - r.left) / r.width) * W;
    const py = ((e.clientY - r.top) / r.height) * H;
    const ordinal = view.from + ((px - PAD.left) / PLOT) * (view.to - view.from);
    const fraction = 1 - (py - PAD.top) / (H - PAD.top - PAD.bottom);
    return { ordinal, level: levelAt(fraction), anchor: (px - PAD.left) / PLOT };
  };
  // The wheel zooms around the pointer, a sideways or shifted wheel scrolls; React's wheel is passive.
  const viewRef = useRef({ view, end, onView: props.onView });
  viewRef.current = { view, end, onView: props.onView };
  useEffect(() => {
    const node = svg.current;
    if (!node) return;
    const wheel = (e: WheelEvent) => {
      const { view: v, end: length, onView } = viewRef.current;
      e.preventDefault();
      const r = node.getBoundingClientRect();
      const sideways = e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY);
      if (sideways) {
        const step = ((e.shiftKey ? e.deltaY : e.deltaX) / r.width) * (v.to - v.from);
        onView(clampView({ from: v.from + step, to: v.to + step }, length));
      } else {
        const anchor = (((e.clientX - r.left) / r.width) * W - PAD.left) / PLOT;
        onView(zoomView(v, e.deltaY, anchor, length));
      }
    };
    node.addEventListener("wheel", wheel, { passive: false });
    return () => node.removeEventListener("wheel", wheel);
  }, []);
  const [hover, setHover] = useState<{ area: "text" | "plan"; ordinal: number; level: Affinity } | null>(null);
  const hoverTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const drag = useRef<{ point: CoursePoint; x: number; y: number; moved: boolean } | null>(null);
  const [dragAt, setDragAt] = useState<{ point: CoursePoint; ordinal: number; level: Affinity } | null>(null);

  const shown = (p: CoursePoint) => {
    const moving = dragAt?.point === p ? dragAt : props.pending?.point.kind === p.kind && samePoint(props.pending.point, p) ? props.pending : null;
    return moving ? { ordinal: moving.ordinal, level: moving.level } : { ordinal: p.ordinal, level: p.level };
  };

  const rest = (e: ReactPointerEvent) => {
    if (drag.current) return;
    clearTimeout(hoverTimer.current);
    const at = toChart(e);
    const ordinal = Math.round(at.ordinal);
    if (ordinal < 1 || ordinal > end) return setHover(null);
    hoverTimer.current = setTimeout(() => setHover({ area: ordinal > limit ? "plan" : "text", ordinal, level: at.level }), 180);
  };
  const pointDown = (point: CoursePoint, e: ReactPointerEvent) => {
    e.stopPropagation();
    if (e.button !== 0) return;
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    drag.current = { point, x: e.clientX, y: e.clientY, moved: false };
  };
  const pointMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d) return rest(e);
    if (!d.moved && Math.hypot(e.clientX - d.x, e.clientY - d.y) < 5) return;
    d.moved = true;
    const at = toChart(e);
    setDragAt({ point: d.point, ordinal: clampOrdinal(d.point.kind, at.ordinal, limit), level: at.level });
  };
  const pointUp = () => {
    const d = drag.current;
    drag.current = null;
    const at = dragAt;
    setDragAt(null);
    if (!d) return;
    if (!d.moved || !at) return props.onOpen(d.point);
    const verdict = dropVerdict(d.point, at.ordinal, at.level, props.keyframeOrdinals, unit);
    if (verdict.kind === "refused") props.onRefused(verdict.text);
    else if (verdict.kind === "move") props.onDrop(d.point, verdict.ordinal, verdict.level, verdict.label);
  };
  const cancel = () => {
    drag.current = null;
    setDragAt(null);
  };

  // The plan area's left edge as it shows: a range that starts past the written limit shows it from the left.
  const planLeft = Math.max(PAD.left, x(limit + 0.5));
  // The course follows the runs; while a point is dragged or its move is saved, it follows the points so the move shows.
  const moving = dragAt !== null || props.pending !== null;
  const keyframeAt = new Set(points.filter((p) => p.kind === "keyframe").map((p) => p.ordinal));
  const paths = moving
    ? [
        points
          .filter((p) => p.kind !== "plan" && !(p.kind === "evidence" && keyframeAt.has(p.ordinal)) && p.level !== null)
          .map((p, i) => `${i === 0 ? "M" : "L"}${x(Math.max(1, shown(p).ordinal))} ${y(shown(p).level)}`)
          .join(" "),
      ]
    : props.runs.filter((r) => r.to >= view.from && r.steps[0].ordinal <= view.to + 0.5).map((r) => runPath(r, x, y));
  return (
    <div className="relpair-chart" data-tour-id="pair.timeline" onKeyDown={(e) => e.key === "Escape" && cancel()}>
      <p className="relpair-now" data-testid="relpair-now">
        此时 · 第 {props.cursor} {unit} {props.now}
      </p>
      <svg
        ref={svg}
        viewBox={`0 0 ${W} ${H}`}
        className="relpair-svg"
        role="img"
        aria-label="关系变化"
        onPointerMove={pointMove}
        onPointerUp={pointUp}
        onPointerCancel={cancel}
        onPointerLeave={() => (clearTimeout(hoverTimer.current), drag.current || setHover(null))}
        onLostPointerCapture={() => drag.current && !drag.current.moved && cancel()}
        data-from={view.from}
        data-to={view.to}
      >
        <defs>
          <clipPath id="relpair-clip">
            <rect x={PAD.left - 10} y={0} width={PLOT + 20} height={H} />
          </clipPath>
        </defs>
        {AFFINITIES.map((a) => (
          <text key={a} className="relpair-level" x={8} y={y(a) + 4}>
            {AFFINITY_LABELS[a]}
          </text>
        ))}
        <g clipPath="url(#relpair-clip)">
          {limit < end && (
            <rect className="relpair-planarea" x={x(limit + 0.5)} y={PAD.top} width={x(end) - x(limit + 0.5) + 8} height={H - PAD.top - PAD.bottom} />
          )}
          {limit < end && planLeft < W - PAD.right - 30 && (
            <text className="relpair-planhead" x={planLeft + 6} y={PAD.top + 14}>
              {W - PAD.right - planLeft < 120 ? "计划" : "计划 · 还没写到"}
            </text>
          )}
          {AFFINITIES.map((a) => (
            <line key={a} className="relpair-grid" x1={PAD.left} x2={W - PAD.right} y1={y(a)} y2={y(a)} />
          ))}
          {viewTicks(view, limit).map((n) => (
            <text key={n} className="relpair-tick" x={x(n)} y={H - 10} textAnchor="middle">
              {n}
            </text>
          ))}
          {[...new Set(points.filter((p) => p.kind === "plan" && p.ordinal > limit && inView(view, p.ordinal)).map((p) => p.ordinal))].map((n) => (
            <text key={`plan${n}`} className="relpair-tick is-plan" x={x(n)} y={H - 10} textAnchor="middle">
              {n}
            </text>
          ))}
          {props.arcs
            .filter((a) => a.to >= view.from - 0.5 && a.from <= view.to + 0.5)
            .map((a) => (
              <g key={a.key} className="relpair-arc" data-arc={a.key}>
                <title>{a.label}</title>
                <rect x={x(a.from - 0.5)} y={ARC_Y} width={Math.max(2, x(a.to + 0.5) - x(a.from - 0.5))} height={16} rx={3} />
                <text x={Math.max(PAD.left, x(a.from - 0.5)) + 4} y={ARC_Y + 12}>
                  {a.label}
                </text>
              </g>
            ))}
          {eventsShown(props.events, view).map(({ event: ev, offset }) => (
            <text
              key={`${ev.change.id}:${ev.e.id}`}
              className={"relpair-event" + (ev.marker ? " is-marker" : "") + (ev.turn ? " is-turn" : "")}
              x={x(ev.ordinal) + offset}
              y={EVENT_Y}
              textAnchor="middle"
              data-event={ev.e.id}
              data-basis={ev.basis}
            >
              <title>{eventTitle(ev, unit)}</title>
              {ev.glyph}
            </text>
          ))}
          <line className="relpair-cursor" x1={x(props.cursor)} x2={x(props.cursor)} y1={PAD.top} y2={H - PAD.bottom} />
          {paths.map((d, i) => (
            <path key={i} className="relpair-course" d={d} data-testid="relpair-course" />
          ))}
          {points.map((p) => {
            const s = shown(p);
            if (!inView(view, s.ordinal) && dragAt?.point !== p) return null;
            const cx = x(Math.max(1, s.ordinal));
            const cy = y(s.level);
            const title = `${MARK[p.kind]} · 第 ${s.ordinal} ${unit} · ${p.label || "未有依据"}`;
            return (
              <g
                key={`${p.kind}:${p.planId ?? p.change?.id ?? p.chapterId ?? "open"}`}
                className={
                  `relpair-point is-${p.kind}` +
                  (dragAt?.point === p ? " is-dragging" : "") +
                  (p.planId !== undefined && p.planId === props.markedPlan ? " is-marked" : "")
                }
                onPointerDown={(e) => pointDown(p, e)}
                role="button"
                aria-label={title}
                data-kind={p.kind}
                data-ordinal={s.ordinal}
              >
                <title>{title}</title>
                {p.kind === "plan" && p.planId === props.markedPlan && <circle className="relpair-mark" cx={cx} cy={cy} r={15} />}
                {p.kind === "keyframe" ? (
                  <rect x={cx - 7} y={cy - 7} width={14} height={14} rx={2} />
                ) : p.kind === "plan" ? (
                  <path d={`M${cx} ${cy - 9} L${cx + 9} ${cy} L${cx} ${cy + 9} L${cx - 9} ${cy} Z`} />
                ) : (
                  <circle cx={cx} cy={cy} r={6} />
                )}
                {dragAt?.point === p ? (
                  <text className="relpair-dragnote" x={cx} y={cy - 14} textAnchor="middle">
                    移到 第 {s.ordinal} {unit}
                  </text>
                ) : (
                  p.kind === "plan" && (
                    <text className="relpair-marklabel" x={cx} y={s.level === "close" ? cy + 24 : cy - 14} textAnchor="middle" aria-hidden="true">
                      {markWords(p.label)}
                    </text>
                  )
                )}
              </g>
            );
          })}
          {hover && !dragAt && (
            <g
              className="relpair-add"
              role="button"
              aria-label={hover.area === "plan" ? "在计划区添加转折" : "在正文区添加关键帧"}
              onPointerDown={(e) => e.stopPropagation()}
              onClick={() => (setHover(null), props.onAdd(hover.area, hover.ordinal, hover.level))}
            >
              <circle cx={x(hover.ordinal)} cy={y(hover.level)} r={11} />
              <text x={x(hover.ordinal)} y={y(hover.level) + 5} textAnchor="middle">
                +
              </text>
            </g>
          )}
        </g>
      </svg>
      <input
        className="relpair-range"
        type="range"
        min={1}
        max={end}
        value={props.cursor}
        style={rangeFill(props.cursor, 1, end)}
        aria-label="光标章次"
        onChange={(e) => props.onCursor(Number(e.target.value))}
      />
    </div>
  );
}

/** The events inside the view, those of one chapter side by side. */
function eventsShown(events: readonly EvidenceEvent[], view: ViewRange) {
  const inside = events.filter((ev) => ev.ordinal >= view.from - 0.5 && ev.ordinal <= view.to + 0.5);
  const perChapter = new Map<number, number>();
  for (const ev of inside) perChapter.set(ev.ordinal, (perChapter.get(ev.ordinal) ?? 0) + 1);
  const seen = new Map<number, number>();
  return inside.map((event) => {
    const i = seen.get(event.ordinal) ?? 0;
    seen.set(event.ordinal, i + 1);
    return { event, offset: (i - ((perChapter.get(event.ordinal) ?? 1) - 1) / 2) * 10 };
  });
}

/** An event in words: where it is, what it rests on and what it reads as. */
export const eventTitle = (ev: EvidenceEvent, unit: string) =>
  [`原文 · 第 ${ev.ordinal} ${unit}`, ev.basisLabel, ev.stateLabel, ev.note].filter((p, i, all) => p && all.indexOf(p) === i).join(" · ");

const samePoint = (a: CoursePoint, b: CoursePoint) =>
  a.kind === b.kind && a.planId === b.planId && a.chapterId === b.chapterId && a.change?.id === b.change?.id;
