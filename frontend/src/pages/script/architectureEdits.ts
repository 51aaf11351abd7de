// The author's edits of a proposed episode architecture: an episode merged
// into the one before it, or split in two, on the paragraphs of the chapters
// the proposal covers.
import type { OutlineScene, ScriptChapterInfo } from "../../bridge/wireScript";

export interface Point {
  chapter: number;
  para: number;
}

export interface PlannedEpisode {
  from: Point;
  to: Point;
  event: string;
  payoff?: string;
  payoffCore?: boolean;
  hook: string;
  hookKind: string;
  act?: string;
  beat?: string;
  scenes: OutlineScene[];
  [field: string]: unknown;
}

/** Every paragraph of the proposal's chapters, in order. */
export function positionsOf(chapters: ScriptChapterInfo[]): Point[] {
  return chapters.flatMap((c) => Array.from({ length: c.paragraphs }, (_, para) => ({ chapter: c.id, para })));
}

const indexOf = (positions: Point[], p: Point) => positions.findIndex((q) => q.chapter === p.chapter && q.para === p.para);

/** Two positions may bound an episode: in one chapter, or from a chapter's first paragraph to another's last. */
export function mayBound(a: Point, b: Point, chapters: ScriptChapterInfo[]): boolean {
  if (a.chapter === b.chapter) return true;
  const last = chapters.find((c) => c.id === b.chapter);
  return a.para === 0 && last !== undefined && b.para === last.paragraphs - 1;
}

/** The positions an episode spans, from its first to its last. */
export function episodePositions(episode: PlannedEpisode, positions: Point[]): Point[] {
  const from = indexOf(positions, episode.from);
  const to = indexOf(positions, episode.to);
  return from < 0 || to < from ? [] : positions.slice(from, to + 1);
}

const united = (a: string[] = [], b: string[] = []) => [...a, ...b.filter((n, i) => !a.includes(n) && b.indexOf(n) === i)];
const joined = (a: string, b: string) => [a, b].filter((t) => t !== "").join("；");

export function canMerge(episodes: PlannedEpisode[], at: number, chapters: ScriptChapterInfo[]): boolean {
  return at > 0 && at < episodes.length && mayBound(episodes[at - 1].from, episodes[at].to, chapters);
}

/** Episode `at` joined onto the one before it; more than three scenes are folded from the end. */
export function mergeEpisode(episodes: PlannedEpisode[], at: number, chapters: ScriptChapterInfo[]): PlannedEpisode[] {
  if (!canMerge(episodes, at, chapters)) return episodes;
  const [prev, cur] = [episodes[at - 1], episodes[at]];
  const shift = episodePositions(prev, positionsOf(chapters)).length;
  const scenes = [...prev.scenes, ...cur.scenes.map((s) => ({ ...s, startPara: s.startPara + shift, endPara: s.endPara + shift }))];
  while (scenes.length > 3) {
    const later = scenes.pop()!;
    const earlier = scenes.pop()!;
    scenes.push({
      ...earlier,
      endPara: later.endPara,
      summary: joined(earlier.summary, later.summary),
      characters: united(earlier.characters, later.characters),
    });
  }
  const merged: PlannedEpisode = {
    ...prev,
    to: cur.to,
    hook: cur.hook,
    hookKind: cur.hookKind,
    event: [prev.event, cur.event].join("；"),
    payoff: joined(prev.payoff ?? "", cur.payoff ?? ""),
    payoffCore: prev.payoffCore || cur.payoffCore || false,
    scenes,
  };
  return [...episodes.slice(0, at - 1), merged, ...episodes.slice(at + 1)];
}

/** The places an episode may be split after, as indexes of its positions. */
export function splitPlaces(episode: PlannedEpisode, chapters: ScriptChapterInfo[]): number[] {
  const spans = episodePositions(episode, positionsOf(chapters));
  const places: number[] = [];
  for (let p = 0; p + 1 < spans.length; p++) if (mayBound(episode.from, spans[p], chapters) && mayBound(spans[p + 1], episode.to, chapters)) places.push(p);
  return places;
}

/** Episode `at` split after its position `p`, each part keeping the scenes over its paragraphs, clipped. */
export function splitEpisode(episodes: PlannedEpisode[], at: number, p: number, chapters: ScriptChapterInfo[]): PlannedEpisode[] {
  const episode = episodes[at];
  if (!episode || !splitPlaces(episode, chapters).includes(p)) return episodes;
  const spans = episodePositions(episode, positionsOf(chapters));
  const first: PlannedEpisode = {
    ...episode,
    to: spans[p],
    scenes: episode.scenes.filter((s) => s.startPara <= p).map((s) => ({ ...s, endPara: Math.min(s.endPara, p) })),
  };
  const second: PlannedEpisode = {
    ...episode,
    from: spans[p + 1],
    scenes: episode.scenes.filter((s) => s.endPara > p).map((s) => ({ ...s, startPara: Math.max(s.startPara, p + 1) - (p + 1), endPara: s.endPara - (p + 1) })),
  };
  return [...episodes.slice(0, at), first, second, ...episodes.slice(at + 1)];
}

/** "第一章 · 3 段": a position as the review names it. */
export function pointText(point: Point, chapters: ScriptChapterInfo[]): string {
  return `${chapters.find((c) => c.id === point.chapter)?.title ?? ""} · ${point.para + 1} 段`;
}
