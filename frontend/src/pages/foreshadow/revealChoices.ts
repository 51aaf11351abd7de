// Which reveals a set of clues may be linked to: those not yet linked to any
// of them, either still without a passage or with a live passage that comes
// after every clue's earliest live passage.
import type { AnchorState, AnchorView, RegistryView } from "../../bridge/wireForeshadow";

export interface ChapterEntry {
  number: number;
  title: string;
}

export type ChapterTable = ReadonlyMap<number, ChapterEntry>;

export interface RevealChoice {
  id: number;
  title: string;
  chapterId: number | null;
  quote: string;
  chapter: number;
  start: number;
  label: string;
  state: AnchorState | null;
}

export interface RevealChoices {
  choices: RevealChoice[];
  /** The point every choice must lie at or after: the latest of the clues' earliest live passages. */
  start: { chapter: number; end: number } | null;
  clueChapters: Set<number>;
}

const NUMBERING = /^第\s*[0-9０-９零〇一二三四五六七八九十百千万两]+\s*[章集]\s*/;

export function tableLabel(chapters: ChapterTable, chapterId: number, unit: string): string {
  const c = chapters.get(chapterId);
  if (!c) return "";
  const rest = c.title.replace(NUMBERING, "").trim();
  return rest ? `第 ${c.number} ${unit} · ${c.title}` : `第 ${c.number} ${unit}`;
}

export function revealChoices(view: RegistryView, clueIds: number[], chapters: ChapterTable, unit = "章"): RevealChoices {
  const anchors = new Map(view.anchors.map((a) => [a.id, a]));
  const clueChapters = new Set<number>();
  const none: RevealChoices = { choices: [], start: null, clueChapters };
  if (clueIds.length === 0) return none;
  const place = (a: AnchorView) => ({ chapter: chapters.get(a.chapterId)?.number ?? Number.MAX_SAFE_INTEGER, end: a.end });
  const later = (a: { chapter: number; end: number }, b: { chapter: number; end: number }) => a.chapter - b.chapter || a.end - b.end;
  const clueById = new Map(view.clues.map((c) => [c.id, c]));
  let start: { chapter: number; end: number } | null = null;
  let everyLive = true;
  for (const id of clueIds) {
    const clue = clueById.get(id);
    if (!clue) return none;
    let earliest: { chapter: number; end: number } | null = null;
    for (const aid of clue.anchorIds) {
      const a = anchors.get(aid);
      if (!a?.live) continue;
      const p = place(a);
      if (chapters.has(a.chapterId)) clueChapters.add(p.chapter);
      if (!earliest || later(p, earliest) < 0) earliest = p;
    }
    if (!earliest) everyLive = false;
    else if (!start || later(earliest, start) > 0) start = earliest;
  }
  if (!everyLive) start = null;
  const subject = new Set(clueIds);
  const taken = new Set(view.links.filter((l) => subject.has(l.clueId)).map((l) => l.revealId));
  const choices: RevealChoice[] = [];
  for (const r of view.reveals) {
    if (taken.has(r.id)) continue;
    if (r.anchorId === null) {
      choices.push({
        id: r.id,
        title: r.title,
        chapterId: null,
        quote: "",
        chapter: Number.MAX_SAFE_INTEGER,
        start: 0,
        label: `${r.title} · 待揭示`,
        state: null,
      });
      continue;
    }
    const a = anchors.get(r.anchorId);
    const c = a ? chapters.get(a.chapterId) : undefined;
    if (!a?.live || !c || !start) continue;
    if (c.number < start.chapter || (c.number === start.chapter && a.start < start.end)) continue;
    choices.push({
      id: r.id,
      title: r.title,
      chapterId: a.chapterId,
      quote: a.quote,
      chapter: c.number,
      start: a.start,
      label: `${tableLabel(chapters, a.chapterId, unit)} · ${r.title}`,
      state: a.state,
    });
  }
  choices.sort((a, b) => a.chapter - b.chapter || a.start - b.start || a.id - b.id);
  return { choices, start, clueChapters };
}

const normal = (text: string) => text.normalize("NFKC").toLowerCase();

/** Every part of the query must occur in the choice's label or quote, white space ignored. */
export function choiceMatches(choice: RevealChoice, query: string): boolean {
  const parts = normal(query).split(/\s+/).filter(Boolean);
  const hay = [choice.label, choice.quote].map((t) => normal(t).replace(/\s+/g, ""));
  return parts.every((p) => hay.some((h) => h.includes(p)));
}
