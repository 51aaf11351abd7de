// Card names offered while typing: the names and aliases of the book's cards,
// ranked by how often that exact wording was written up to the open chapter
// and by the lead people of the story and the cards tied to them. A keystroke
// looks only at the few characters before the caret.
import type { EntitySummary } from "../../../bridge/wireLore";
import type { TermCompletionIndex, TermFact } from "../../../bridge/wireHome";
import { isLeadRole } from "../../overview/appearanceModel";

export interface TermCard {
  id: number;
  name: string;
  aliases: readonly string[];
}

export interface Suggestion {
  term: string;
  /** The card's name when the term is one of its aliases. */
  card: string;
  cardId: number;
  /** How many characters before the caret the term replaces. */
  typed: number;
}

/** Longest stretch before the caret that can start a term. */
export const LOOK_BACK = 12;
export const MAX_SUGGESTIONS = 6;
const TIES = new Set(["关系", "所有者", "拥有者", "势力", "首领", "成员"]);
const LEAD = 1000;
const TIED = 400;

interface Term {
  term: string;
  card: TermCard;
  score: number;
}

/** Two or more characters: a one-character name completes nothing. */
const longEnough = (term: string) => [...term].length >= 2;

/** The facts that hold at the chapter, by the ordinals of their bounding chapters. */
function holds(fact: TermFact, ordinal: number, ordinals: ReadonlyMap<number, number>): boolean {
  if (fact.from !== null) {
    const from = ordinals.get(fact.from);
    if (from === undefined || from > ordinal) return false;
  }
  if (fact.until !== null) {
    const until = ordinals.get(fact.until);
    if (until !== undefined && until < ordinal) return false;
  }
  return true;
}

/**
 * The terms with their scores for one open chapter. Built when the cards,
 * the index or the chapter change, never per keystroke.
 */
export class TermTable {
  /** First character → terms starting with it, best first. */
  private readonly byFirst = new Map<string, Term[]>();

  constructor(cards: readonly TermCard[], index: TermCompletionIndex, chapterOrder: readonly number[], chapterId: number | null) {
    const ordinals = new Map(chapterOrder.map((id, i) => [id, i + 1]));
    const here = chapterId === null ? chapterOrder.length : (ordinals.get(chapterId) ?? chapterOrder.length);
    const known = new Map(cards.map((c) => [c.id, c]));

    const used = new Map<string, number>();
    for (const [id, counts] of Object.entries(index.counts)) {
      const ordinal = ordinals.get(Number(id));
      if (ordinal === undefined || ordinal > here) continue;
      for (const [term, n] of Object.entries(counts)) used.set(term, (used.get(term) ?? 0) + n);
    }

    const leads = new Set<number>();
    const live = index.facts.filter((f) => known.has(f.source) && holds(f, here, ordinals));
    for (const f of live) if (f.field === "角色定位" && isLeadRole(f.label)) leads.add(f.source);
    const tied = new Set<number>();
    for (const f of live) {
      if (!TIES.has(f.field) || f.target === null || !known.has(f.target)) continue;
      if (leads.has(f.source)) tied.add(f.target);
      if (leads.has(f.target)) tied.add(f.source);
    }

    for (const card of cards) {
      const boost = leads.has(card.id) ? LEAD : tied.has(card.id) ? TIED : 0;
      for (const term of new Set([card.name, ...card.aliases])) {
        if (!longEnough(term)) continue;
        const first = String.fromCodePoint(term.codePointAt(0)!);
        const list = this.byFirst.get(first) ?? [];
        list.push({ term, card, score: boost + (used.get(term) ?? 0) });
        this.byFirst.set(first, list);
      }
    }
    for (const list of this.byFirst.values()) list.sort((a, b) => b.score - a.score || a.term.length - b.term.length || a.term.localeCompare(b.term, "zh-CN"));
  }

  /**
   * Terms that complete what stands just before the caret: the longest typed
   * stretch that starts some longer term wins, best terms first.
   */
  suggest(before: string): Suggestion[] {
    const chars = [...before.slice(-LOOK_BACK * 2)].slice(-LOOK_BACK);
    for (let k = chars.length; k >= 1; k--) {
      const typed = chars.slice(chars.length - k).join("");
      const list = this.byFirst.get(chars[chars.length - k]);
      if (!list) continue;
      const out: Suggestion[] = [];
      for (const t of list) {
        if (t.term.length <= typed.length || !t.term.startsWith(typed)) continue;
        out.push({ term: t.term, card: t.card.name, cardId: t.card.id, typed: typed.length });
        if (out.length === MAX_SUGGESTIONS) break;
      }
      if (out.length > 0) return out;
    }
    return [];
  }
}

export const cardsOf = (entities: readonly EntitySummary[]): TermCard[] => entities.map((e) => ({ id: e.id, name: e.name, aliases: e.aliases }));

export const EMPTY_INDEX: TermCompletionIndex = { counts: {}, facts: [] };

/** The index with one chapter's counts replaced by a fresh answer for it. */
export function withChapter(index: TermCompletionIndex, chapterId: number, fresh: TermCompletionIndex): TermCompletionIndex {
  const counts = { ...index.counts };
  const key = String(chapterId);
  if (fresh.counts[key]) counts[key] = fresh.counts[key];
  else delete counts[key];
  return { counts, facts: index.facts };
}
