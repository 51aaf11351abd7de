// The drawing tools of the tool bar: routes, regions and the terrain tools of
// the "more" menu, the buttons that finish or take back a shape being drawn,
// and the keys that do the same.
import { useEffect, useRef, useState } from "react";
import type { Point, WorldDocument } from "../../../bridge/wireWorld";
import { cardPoint } from "../board";
import { inForce } from "../model/document";
import { routeCourse } from "../mapDraw";
import { CHANGE_SECONDS, changeSecondsLabel } from "../eras/changeMarks";
import { PropKey } from "../icons/PropKey";
import "./tools.css";
import { drawHint, finishShape, isArea, ROUTE_FIRST, ROUTE_NEXT, TERRAIN_LABELS, unfinished, type DrawTool } from "./shapes";

export type DrawingTool =
  | { kind: "route"; from: number | null; bends: Point[] }
  | { kind: "draw"; tool: DrawTool; points: Point[]; redo: Point[] }
  | { kind: "measure"; first: Point | null }
  | { kind: "point" };
type AnyTool = DrawingTool | { kind: "select" } | { kind: "place" };

const TERRAIN_TOOLS: readonly DrawTool[] = ["land", "wetland", "grass", "river", "ridge"];

export function toolHint(tool: AnyTool): string {
  if (tool.kind === "route") return tool.from === null ? ROUTE_FIRST : ROUTE_NEXT;
  if (tool.kind === "draw") return drawHint(tool.tool);
  if (tool.kind === "measure") return "在地图上点两处。";
  return "";
}

/** The route drawn so far: its start place's point and the bends. */
export function routeSketch(doc: WorldDocument, eraId: string, from: number, bends: readonly Point[]) {
  const start = cardPoint(doc, "place", from, eraId);
  return start ? { points: [start, ...bends], closed: false } : null;
}

/** The outline of the chosen shapes with their vertices, a route along its course. */
export function chosenSketch(doc: WorldDocument, eraId: string, chosen: ReadonlySet<string>) {
  const feature = doc.features.find((f) => chosen.has(f.id) && f.shape !== "point" && inForce(f, eraId, doc.eras));
  if (!feature) return null;
  return { points: feature.role === "route" ? routeCourse(doc, feature, eraId) : feature.points, closed: feature.shape === "area" };
}

type Commit = (step: (doc: WorldDocument | null) => { world: WorldDocument | null }, notice: string) => void;

/** Saves the shape being drawn, or says what it still lacks. */
export function finishDrawing(
  drawing: Extract<DrawingTool, { kind: "draw" }>,
  eraId: string,
  commit: Commit,
  note: (text: string, undoable: boolean) => void,
  done: (shapeId: string) => void,
) {
  // A shape that still lacks points keeps them and goes on being drawn.
  const refusal = unfinished(drawing.tool, drawing.points);
  if (refusal) {
    note(refusal, false);
    return;
  }
  let made = "";
  commit(
    (current) => {
      const finished = finishShape(current!, drawing.tool, drawing.points, eraId);
      made = finished.id;
      return { world: finished.world };
    },
    isArea(drawing.tool) ? "围好了" : "画好了",
  );
  done(made);
}

/** Escape stops; Backspace and undo take back the last point, redo puts it back. */
export function useDrawingKeys(tool: AnyTool, setTool: (tool: DrawingTool | { kind: "select" }) => void, active: boolean) {
  const current = useRef(tool);
  current.current = tool;
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      const t = current.current;
      if (t.kind !== "draw" && t.kind !== "route" && t.kind !== "measure" && t.kind !== "point") return;
      const target = e.target as HTMLElement | null;
      if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
      const key = e.key.toLowerCase();
      const mod = e.ctrlKey || e.metaKey;
      if (e.key === "Escape") {
        setTool({ kind: "select" });
      } else if (t.kind === "draw" && (e.key === "Backspace" || (mod && key === "z" && !e.shiftKey))) {
        if (!t.points.length) return;
        setTool({ ...t, points: t.points.slice(0, -1), redo: [...t.redo, t.points[t.points.length - 1]] });
      } else if (t.kind === "draw" && mod && (key === "y" || (key === "z" && e.shiftKey))) {
        if (!t.redo.length) return;
        setTool({ ...t, points: [...t.points, t.redo[t.redo.length - 1]], redo: t.redo.slice(0, -1) });
      } else if (t.kind === "route" && e.key === "Backspace" && t.bends.length) {
        setTool({ ...t, bends: t.bends.slice(0, -1) });
      } else return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [active, setTool]);
}

export function DrawTools(props: {
  tool: AnyTool;
  onTool: (tool: DrawingTool | { kind: "select" }) => void;
  onFinish: () => void;
  onBackground: () => void;
  onEnlarge: () => void;
  onScale: () => void;
  onProps: () => void;
  onTerrain: () => void;
  /** The change markers' time in seconds, 0 for until dismissed. */
  changeSeconds: number;
  onChangeSeconds: (seconds: number) => void;
  busy: boolean;
}) {
  const { tool, onTool, onFinish, onBackground, onEnlarge, onScale, onProps, onTerrain, changeSeconds, onChangeSeconds, busy } = props;
  const [menu, setMenu] = useState(false);
  const drawing = tool.kind === "draw" ? tool : null;
  const draw = (t: DrawTool) => onTool({ kind: "draw", tool: t, points: [], redo: [] });
  return (
    <>
      <button type="button" aria-pressed={tool.kind === "select"} onClick={() => onTool({ kind: "select" })}>
        看图
      </button>
      <button type="button" aria-pressed={tool.kind === "point"} onClick={() => onTool({ kind: "point" })}>
        ◎ 标地点
      </button>
      <button type="button" aria-pressed={tool.kind === "route"} onClick={() => onTool({ kind: "route", from: null, bends: [] })}>
        ⌁ 路线
      </button>
      <button type="button" aria-pressed={drawing?.tool === "area"} onClick={() => draw("area")}>
        ⬠ 范围
      </button>
      <button type="button" aria-label="⚿ 道具" onClick={onProps}>
        <PropKey /> 道具
      </button>
      <button type="button" onClick={onBackground}>
        底图
      </button>
      <span className="world-more">
        <button type="button" aria-expanded={menu} aria-haspopup="menu" onClick={() => setMenu((open) => !open)}>
          ··· 更多
        </button>
        {menu && (
          <div className="world-menu" role="menu" aria-label="更多地图工具">
            <button
              type="button"
              role="menuitem"
              disabled={busy}
              onClick={() => {
                setMenu(false);
                onEnlarge();
              }}
            >
              扩大画布
            </button>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(false);
                onTerrain();
              }}
            >
              地形管理
            </button>
            {TERRAIN_TOOLS.map((t) => (
              <button
                key={t}
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenu(false);
                  draw(t);
                }}
              >
                {TERRAIN_LABELS[t]}
              </button>
            ))}
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(false);
                onScale();
              }}
            >
              定比例
            </button>
            <span className="world-menu-group" role="group" aria-label="变化标记">
              <span>变化标记</span>
              {CHANGE_SECONDS.map((n) => (
                <button
                  key={n}
                  type="button"
                  role="menuitemradio"
                  aria-checked={n === changeSeconds}
                  onClick={() => {
                    setMenu(false);
                    onChangeSeconds(n);
                  }}
                >
                  {changeSecondsLabel(n)}
                </button>
              ))}
            </span>
          </div>
        )}
      </span>
      {drawing && (
        <span className="world-drawing" role="group" aria-label="正在画">
          <button type="button" disabled={busy} onClick={onFinish}>
            {isArea(drawing.tool) ? "围好" : "画好"}
          </button>
          <button
            type="button"
            disabled={!drawing.points.length}
            onClick={() => onTool({ ...drawing, points: drawing.points.slice(0, -1), redo: [...drawing.redo, drawing.points[drawing.points.length - 1]] })}
          >
            退一点
          </button>
          <button type="button" onClick={() => onTool({ kind: "select" })}>
            取消
          </button>
        </span>
      )}
    </>
  );
}
