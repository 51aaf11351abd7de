// The map's line routes, kept per layout drawn; a drag routes afresh on each
// move. A map's first routes, when there are many lines, come from a worker:
// its cards are drawn at once and the lines follow. Later changes route on
// the page, so that lines and cards move together.
import { useEffect, useMemo, useReducer, useRef } from "react";
import type { Layout } from "../mapLayout";
import type { Point } from "./geometry";
import { drawLines, type Canvas, type DrawnLine, type LineInput, type LineStyle } from "./mapLines";
import { InputMemo } from "./memo";
import { routeOffThread } from "./offThreadRoutes";

/** From this many lines the first routes are found off the page's thread. */
export const OFF_THREAD_LINES = 200;

const routes = new WeakMap<Layout, InputMemo<DrawnLine[]>>();
const NONE: DrawnLine[] = [];

export function useLineRoutes(
  lines: LineInput[],
  at: ReadonlyMap<string, Point>,
  style: LineStyle,
  canvas: Canvas,
  dragging: boolean,
  placed: Layout,
): DrawnLine[] {
  const [arrived, heard] = useReducer((n: number) => n + 1, 0);
  const drawn = useRef(false);
  const asking = useRef<string | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => void (live.current = false);
  }, []);
  const geometry = useMemo(() => {
    void arrived;
    const route = () => drawLines(lines, at, style, canvas);
    if (dragging) return route();
    let memo = routes.get(placed);
    if (!memo) routes.set(placed, (memo = new InputMemo(4)));
    const key = [style, canvas.width, canvas.height, [...at.keys()].join("\n"), lines.map((l) => l.key).join("\n")].join("\u0000");
    const kept = memo.peek(key);
    if (kept) return kept;
    if (!drawn.current && lines.length >= OFF_THREAD_LINES) {
      if (asking.current === key) return NONE;
      const held = memo;
      const deliver = (found: DrawnLine[]) => {
        held.get(key, () => found);
        if (asking.current === key) asking.current = null;
        if (live.current) heard();
      };
      if (routeOffThread(lines, at, style, canvas, deliver)) {
        asking.current = key;
        return NONE;
      }
    }
    return memo.get(key, route);
  }, [lines, at, style, canvas, dragging, placed, arrived]);
  useEffect(() => {
    if (geometry !== NONE) drawn.current = true;
  }, [geometry]);
  return geometry;
}
