import type { CatalogueChapter, CatalogueVolume, ScriptSceneRef } from "../../bridge/api";
import { arcFoldKey, groupByArc, volumeFoldKey, type ArcInfo, type ArcMap } from "./catalogue";

/**
 * The catalogue as a tree of rows of fixed heights, so that the panel can
 * build only the rows in view: every node knows its height and where its
 * children stand, and the rows out of view become gaps of the same height.
 * The heights are the CSS ones (the panel hands them to its style sheet).
 */

export const ROW_HEIGHT = {
  volume: 28,
  arc: 26,
  subhead: 26,
  chapter: 28,
  episode: 28,
  scene: 24,
  /** Below an open episode's scenes. */
  scenesEnd: 4,
} as const;

export type LayoutItem =
  | { kind: "volume"; volume: CatalogueVolume; folded: boolean }
  | { kind: "arc"; arc: ArcInfo; volume: CatalogueVolume; count: number; folded: boolean }
  | { kind: "run"; arc: ArcInfo; volume: CatalogueVolume }
  | { kind: "chapter"; chapter: CatalogueChapter; volume: CatalogueVolume }
  | { kind: "episode"; chapter: CatalogueChapter; index: number; scenes: ScriptSceneRef[]; open: boolean };

export interface LayoutNode {
  key: string;
  item: LayoutItem;
  /** Height of the node's own row (or rows, for an open episode), above its children. */
  head: number;
  /** Height of the whole node. */
  size: number;
  /** The chapters it holds, folded or not, as a range of catalogue positions. */
  first: number;
  end: number;
  children: LayoutNode[];
  /** Where each child starts, from the top of the children. */
  tops: number[];
}

/** The nodes of one list and where each starts. */
export interface LayoutList {
  nodes: LayoutNode[];
  tops: number[];
  size: number;
}

// A long book has thousands of chapter rows, none with children: they share these two empty lists.
const NO_CHILDREN: LayoutNode[] = Object.freeze([]) as unknown as LayoutNode[];
const NO_TOPS: number[] = Object.freeze([]) as unknown as number[];

function node(key: string, item: LayoutItem, head: number, first: number, end: number, children: LayoutNode[] = NO_CHILDREN): LayoutNode {
  if (children.length === 0) return { key, item, head, size: head, first, end, children: NO_CHILDREN, tops: NO_TOPS };
  const tops: number[] = [];
  let size = head;
  for (const child of children) {
    tops.push(size - head);
    size += child.size;
  }
  return { key, item, head, size, first, end, children, tops };
}

export function listOf(nodes: LayoutNode[]): LayoutList {
  const tops: number[] = [];
  let size = 0;
  for (const n of nodes) {
    tops.push(size);
    size += n.size;
  }
  return { nodes, tops, size };
}

/** The novel catalogue: volumes, their top-level arcs and runs of sub-arcs, and chapters, as the panel nests them. */
export function novelLayout(volumes: CatalogueVolume[], arcs: ArcMap, folded: Set<string>): LayoutList {
  let position = 0;
  const chapterNode = (chapter: CatalogueChapter, volume: CatalogueVolume) => {
    const at = position++;
    return node(`c${chapter.id}`, { kind: "chapter", chapter, volume }, ROW_HEIGHT.chapter, at, at + 1);
  };
  const volumeNodes = volumes.map((volume) => {
    const start = position;
    const isFolded = volume.chapters.length > 0 && folded.has(volumeFoldKey(volume.id));
    const body: LayoutNode[] = [];
    if (isFolded) position += volume.chapters.length;
    else {
      groupByArc(volume.chapters, arcs).forEach((group, gi) => {
        if (!group.top) {
          for (const run of group.runs) for (const c of run.chapters) body.push(chapterNode(c, volume));
          return;
        }
        const top = group.top;
        const groupStart = position;
        const count = group.runs.reduce((n, r) => n + r.chapters.length, 0);
        const groupFolded = folded.has(arcFoldKey(top.id));
        const inner: LayoutNode[] = [];
        if (groupFolded) position += count;
        else {
          group.runs.forEach((run, ri) => {
            if (run.arc && run.arc.id !== top.id) {
              const runStart = position;
              const rows = run.chapters.map((c) => chapterNode(c, volume));
              inner.push(node(`run-${run.arc.id}-${ri}`, { kind: "run", arc: run.arc, volume }, ROW_HEIGHT.subhead, runStart, position, rows));
            } else for (const c of run.chapters) inner.push(chapterNode(c, volume));
          });
        }
        const item = { kind: "arc", arc: top, volume, count, folded: groupFolded } as const;
        body.push(node(`arc-${top.id}-${gi}`, item, ROW_HEIGHT.arc, groupStart, position, inner));
      });
    }
    return node(volumeFoldKey(volume.id), { kind: "volume", volume, folded: isFolded }, ROW_HEIGHT.volume, start, position, body);
  });
  return listOf(volumeNodes);
}

/** The screenplay catalogue: episodes in one list, each with its scenes when open. */
export function episodeLayout(
  episodes: CatalogueChapter[],
  scenesOf: (episode: CatalogueChapter) => ScriptSceneRef[],
  isOpen: (episode: CatalogueChapter) => boolean,
): LayoutList {
  return listOf(
    episodes.map((chapter, index) => {
      const scenes = scenesOf(chapter);
      const open = scenes.length > 0 && isOpen(chapter);
      const head = ROW_HEIGHT.episode + (open ? scenes.length * ROW_HEIGHT.scene + ROW_HEIGHT.scenesEnd : 0);
      return node(`e${chapter.id}`, { kind: "episode", chapter, index, scenes, open }, head, index, index + 1);
    }),
  );
}

/** The last index whose start is at or before `y` (0 when none is). */
function lastStartingBy(tops: number[], y: number): number {
  let lo = 0;
  let hi = tops.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (tops[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The child holding catalogue position `at`, or -1. */
function childHolding(nodes: LayoutNode[], at: number): number {
  let lo = 0;
  let hi = nodes.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (nodes[mid].end <= at) lo = mid + 1;
    else if (nodes[mid].first > at) hi = mid - 1;
    else return mid;
  }
  return -1;
}

/** What must stay built out of view: rows with the focus or being dragged, and a volume head being edited. */
export interface Kept {
  positions: number[];
  keys: string[];
}

export type Slot = { gap: number; key: string } | { node: LayoutNode; top: number; index: number };

/**
 * The children of a list to build for the band [from, to) of its height:
 * those that reach into it and those that hold something kept, with the rest
 * as gaps of their summed height.
 */
export function windowSlots(list: LayoutList, from: number, to: number, kept: Kept): Slot[] {
  const { nodes, tops } = list;
  if (nodes.length === 0) return [];
  const chosen = new Set<number>();
  if (to > 0 && from < list.size) {
    const last = lastStartingBy(tops, Math.max(0, to - 0.001));
    for (let i = lastStartingBy(tops, Math.max(0, from)); i <= last; i++) if (tops[i] + nodes[i].size > from) chosen.add(i);
  }
  for (const at of kept.positions) {
    const i = childHolding(nodes, at);
    if (i >= 0) chosen.add(i);
  }
  if (kept.keys.length > 0) nodes.forEach((n, i) => kept.keys.includes(n.key) && chosen.add(i));
  const order = [...chosen].sort((a, b) => a - b);
  const slots: Slot[] = [];
  let reached = 0;
  for (const i of order) {
    if (tops[i] > reached) slots.push({ gap: tops[i] - reached, key: `gap-${nodes[i].key}` });
    slots.push({ node: nodes[i], top: tops[i], index: i });
    reached = tops[i] + nodes[i].size;
  }
  if (list.size > reached) slots.push({ gap: list.size - reached, key: "gap-end" });
  return slots;
}

/** The children of a node as a list of their own. */
export const childList = (n: LayoutNode): LayoutList => ({ nodes: n.children, tops: n.tops, size: n.size - n.head });

/** The deepest node built for catalogue position `at` (its row, or the folded head that hides it) and its top. */
function reach(list: LayoutList, at: number): { node: LayoutNode; top: number } | null {
  let offset = 0;
  let current = list;
  for (;;) {
    const i = childHolding(current.nodes, at);
    if (i < 0) return null;
    const n = current.nodes[i];
    const top = offset + current.tops[i];
    if (n.children.length === 0) return { node: n, top };
    offset = top + n.head;
    current = childList(n);
  }
}

/**
 * Where the row of catalogue position `at` stands from the top of the list,
 * or the head of the folded volume or arc that hides it; null when no row holds it.
 */
export function spotOf(list: LayoutList, at: number): { top: number; height: number } | null {
  const reached = reach(list, at);
  return reached && { top: reached.top, height: reached.node.head };
}

/**
 * The first position from `at` on, going by `step`, whose row is shown
 * rather than folded away; null past either end.
 */
export function shownFrom(list: LayoutList, at: number, step: 1 | -1): number | null {
  for (let p = at; ;) {
    const reached = reach(list, p);
    if (!reached) return null;
    const { node: n } = reached;
    if (n.item.kind === "chapter" || n.item.kind === "episode") return p;
    // A folded head hides all its chapters: go on past them.
    p = step > 0 ? n.end : n.first - 1;
  }
}
