// The tip of an edge drag: the scene's new range and duration, how far the
// event's end would be pushed, or that the start edge reached its limit.
import { elapsed, sceneRangeText, span } from "../scene/time";
import { type BookEvent, sceneOrder } from "./book";
import type { Layout } from "./layout";

export function dragTip(event: BookEvent, sceneId: string, side: "start" | "end", layout: Layout): string {
  const p = layout.byKey.get(sceneId);
  if (!p) return "";
  const text = `${sceneRangeText(p.a, p.b)} · ${span(p.a, p.b)}`;
  if (side === "end") {
    const push = (layout.pieces.at(-1)?.b ?? event.end) - event.end;
    return push > 0 ? `${text} · 将顺延 ${elapsed(push)}` : text;
  }
  const order = sceneOrder(event);
  const index = order.findIndex((s) => s.id === sceneId);
  const floor = index > 0 ? order[index - 1].end : event.start;
  return p.a === floor ? `${text} · 已到边界` : text;
}
