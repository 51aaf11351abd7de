// The drag machine as plain data: a press remembers a candidate, movement
// past the threshold starts the drag, and a release or a cancel ends it. The
// DOM side feeds it pointer positions and runs what it answers.
import { MOVE_THRESHOLD } from "./rectangle";

export type DragKind = "fact" | "scene" | "clip" | "occurrence" | "part" | "grip" | "edge";

export interface Candidate {
  kind: DragKind;
  id: string;
  /** The card was selected at the press. */
  selected: boolean;
  /** How many cards of its type were selected at the press. */
  selectedCount: number;
  /** Only horizontal movement counts (time edges, grips in the units view). */
  horizontal: boolean;
  x: number;
  y: number;
}

export type DragState = { phase: "idle" } | { phase: "pressed"; candidate: Candidate } | { phase: "dragging"; candidate: Candidate; group: boolean };

export const idle: DragState = { phase: "idle" };

export function press(candidate: Candidate): DragState {
  return { phase: "pressed", candidate };
}

/** Whether the pointer has moved far enough from the press to start a drag. */
export function passedThreshold(candidate: Candidate, x: number, y: number): boolean {
  const dx = x - candidate.x;
  const dy = y - candidate.y;
  if (candidate.horizontal) return Math.abs(dx) >= MOVE_THRESHOLD;
  return Math.hypot(dx, dy) >= MOVE_THRESHOLD;
}

/**
 * A pointer move: a pressed candidate past the threshold starts; a selected
 * card among several starts a group drag, any other the drag of it alone.
 */
export function move(state: DragState, x: number, y: number): { state: DragState; started: boolean } {
  if (state.phase !== "pressed" || !passedThreshold(state.candidate, x, y)) return { state, started: false };
  const { candidate } = state;
  const group = candidate.selected && candidate.selectedCount > 1 && candidate.kind !== "edge" && candidate.kind !== "grip";
  return { state: { phase: "dragging", candidate, group }, started: true };
}

/** A release: a drag that moved is dropped; a press without movement is a plain click. */
export function release(state: DragState): "drop" | "click" | "none" {
  if (state.phase === "dragging") return "drop";
  if (state.phase === "pressed") return "click";
  return "none";
}

export interface Ghost {
  caption: string;
  name: string;
}

/** The ghost's caption and name while dragging. */
export function ghostText(kind: DragKind, name: string, over: "lane" | "timeline" | "reading" | "none", group: { count: number } | null): Ghost {
  if (group && (kind === "fact" || kind === "scene")) return { caption: "事件时间轴", name: `平移 ${group.count} 个事件` };
  if (group && kind === "occurrence") return { caption: "故事讲述顺序", name: `移动 ${group.count} 次讲述` };
  switch (kind) {
    case "fact":
      return { caption: over === "lane" ? "移动事件" : "拖入篇章", name };
    case "scene":
    case "clip":
      return { caption: over === "lane" || over === "timeline" ? "移动子事件" : "安排子事件讲述", name };
    case "occurrence":
      return { caption: "移动这次讲述", name };
    case "part":
      return { caption: "移动篇章", name };
    default:
      return { caption: "", name };
  }
}

/** The ghost's top-left: 13 px right and 14 px below the pointer, kept 6 px inside the window. */
export function ghostPlace(pointer: { x: number; y: number }, size: { w: number; h: number }, window: { w: number; h: number }) {
  const x = Math.max(6, Math.min(pointer.x + 13, window.w - 6 - size.w));
  const y = Math.max(6, Math.min(pointer.y + 14, window.h - 6 - size.h));
  return { x, y };
}

/** The page's scroll up while dragging an event or scene near the window's top. */
export function pageScrollUp(y: number, readingTop: number): number {
  if (y >= 82 || readingTop >= 8) return 0;
  return Math.max(3, (82 - y) * 0.29);
}

/** The time axis's vertical scroll while dragging over a lane. */
export function laneScroll(y: number, axisTop: number, axisBottom: number): number {
  if (y < axisTop + 48) return -7;
  if (y > axisBottom - 24) return 7;
  return 0;
}

/** A zone's horizontal scroll while dragging: right near its right edge, left near the rail. */
export function sideScroll(x: number, railRight: number, right: number): number {
  if (x > right - 24) return 10;
  if (x < railRight + 24) return -10;
  return 0;
}

/**
 * The reading zone's scroll while dragging in it: sideways as `sideScroll`,
 * and in the chapter rows also 8 px up or down near the top or bottom.
 */
export function readingScroll(
  pointer: { x: number; y: number },
  box: { top: number; bottom: number; left: number; right: number },
  railRight: number,
  rows: boolean,
): { dx: number; dy: number } {
  if (pointer.y < box.top || pointer.y > box.bottom || pointer.x < box.left || pointer.x > box.right) return { dx: 0, dy: 0 };
  const dx = pointer.x > railRight ? sideScroll(pointer.x, railRight, box.right) : 0;
  const dy = !rows ? 0 : pointer.y > box.bottom - 24 ? 8 : pointer.y < box.top + 24 ? -8 : 0;
  return { dx, dy };
}

/** The drop label flips to the left near the right edge. */
export function labelFlips(x: number, right: number, afterUnit: boolean): boolean {
  return afterUnit || x > right - 224;
}
