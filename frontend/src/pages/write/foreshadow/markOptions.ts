// What the "记为揭示" dialog offers for a selected passage: reveals still
// waiting for their passage, and unlinked clues whose passages come before it.
import type { AnchorView, RegistryView } from "../../../bridge/wireForeshadow";
import { passageBefore, type ChapterNumbering } from "./tracking";

export interface MarkPassage {
  chapterId: number;
  start: number;
  end: number;
}

export interface WaitingRevealOption {
  id: number;
  title: string;
  detail: string;
}

export interface ClueOption {
  id: number;
  anchor: AnchorView;
  chapterNumber: number;
  label: string;
}

const NUMBERING = /^第\s*[0-9０-９零〇一二三四五六七八九十百千万两]+\s*[章集回节]\s*/;

/** "第 n 章", with the chapter's title when it says more than its numbering. */
export function chapterLabel(number: number, title: string): string {
  const rest = title.replace(NUMBERING, "").trim();
  return rest ? `第 ${number} 章 · ${title}` : `第 ${number} 章`;
}

export function markOptions(
  registry: RegistryView,
  passage: MarkPassage,
  numbering: ChapterNumbering,
): { waiting: WaitingRevealOption[]; clues: ClueOption[] } {
  const anchors = new Map(registry.anchors.map((a) => [a.id, a]));
  const numberOf = (a: AnchorView) => numbering.get(a.chapterId)?.number ?? 0;
  // Each clue's live passages before the selection, latest first.
  const earlier = new Map<number, AnchorView[]>();
  for (const clue of registry.clues) {
    const list = (clue.anchorIds.length ? clue.anchorIds : [clue.anchorId])
      .map((id) => anchors.get(id))
      .filter((a): a is AnchorView => !!a && a.live && passageBefore(a, passage.chapterId, passage.start, numbering));
    list.sort((a, b) => numberOf(b) - numberOf(a) || b.start - a.start);
    earlier.set(clue.id, list);
  }
  const waiting: WaitingRevealOption[] = [];
  for (const reveal of registry.reveals) {
    if (reveal.anchorId !== null) continue;
    const linked = [...new Set(registry.links.filter((l) => l.revealId === reveal.id).map((l) => l.clueId))];
    if (!linked.every((id) => (earlier.get(id)?.length ?? 0) > 0)) continue;
    const numbers = [...new Set(linked.map((id) => numberOf(earlier.get(id)![0])))].sort((a, b) => a - b);
    waiting.push({ id: reveal.id, title: reveal.title, detail: numbers.length ? `伏笔待揭示 · 第 ${numbers.join("、")} 章` : "伏笔待揭示" });
  }
  const linkedClues = new Set(registry.links.map((l) => l.clueId));
  const clues: ClueOption[] = [];
  for (const clue of registry.clues) {
    if (linkedClues.has(clue.id)) continue;
    const anchor = earlier.get(clue.id)?.find((a) => a.chapterId !== passage.chapterId);
    const chapter = anchor && numbering.get(anchor.chapterId);
    if (!anchor || !chapter) continue;
    clues.push({ id: clue.id, anchor, chapterNumber: chapter.number, label: chapterLabel(chapter.number, chapter.title) });
  }
  clues.sort((a, b) => b.chapterNumber - a.chapterNumber || b.anchor.start - a.anchor.start || a.id - b.id);
  return { waiting, clues };
}

const fold = (text: string) => text.normalize("NFKC").toLowerCase();

/** Every word of the query occurs in the option's label or quote; an empty query matches all. */
export function matchesSearch(option: ClueOption, query: string): boolean {
  const words = fold(query).split(/\s+/).filter(Boolean);
  const label = fold(option.label).replace(/\s+/g, "");
  const quote = fold(option.anchor.quote).replace(/\s+/g, "");
  return words.every((w) => label.includes(w) || quote.includes(w));
}
