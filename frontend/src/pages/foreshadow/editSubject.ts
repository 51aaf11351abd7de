// What the foreshadow edit dialog works on and what it may send back, with
// the rules that pick its tabs and title from the subject alone.
import type { AnchorView, RevealView } from "../../bridge/wireForeshadow";

export interface SubjectClue {
  id: number;
  passages: AnchorView[];
}

export interface SubjectReveal {
  story: RevealView;
  source: AnchorView | null;
}

export type EditSubject =
  | { kind: "batch"; clues: SubjectClue[]; replacing: number }
  | { kind: "clue"; clue: SubjectClue; reveal?: SubjectReveal; fromRegistry: boolean }
  | { kind: "reveal"; reveal: SubjectReveal; sources: AnchorView[] };

export type SaveRequest = { kind: "rename"; revealId: number; title: string } | { kind: "assign"; target: { title: string } | { revealId: number } };
/** The older name of a save request, as the margin knows it. */
export type EditAnswer = SaveRequest;

export type EditTab = "title" | "relation" | "create";

export const currentReveal = (s: EditSubject): SubjectReveal | null => (s.kind === "batch" ? null : (s.reveal ?? null));

export function availableTabs(s: EditSubject): EditTab[] {
  if (s.kind === "reveal") return [];
  return currentReveal(s) ? ["title", "relation", "create"] : ["relation", "create"];
}

export function firstTab(s: EditSubject): EditTab {
  if (s.kind === "reveal") return "title";
  if (s.kind === "batch" || s.fromRegistry) return "relation";
  return currentReveal(s) ? "title" : "create";
}

export function dialogTitle(s: EditSubject): string {
  if (s.kind === "batch") return `给 ${s.clues.length} 条伏笔安排揭示`;
  if (s.kind === "reveal") return "修改揭示标题";
  return s.reveal ? "编辑伏笔揭示" : "安排揭示";
}

export const subjectClueIds = (s: EditSubject) => (s.kind === "batch" ? s.clues.map((c) => c.id) : s.kind === "clue" ? [s.clue.id] : []);

export function tabLabel(tab: EditTab, hasReveal: boolean): string {
  if (tab === "title") return "改标题";
  if (tab === "relation") return hasReveal ? "换揭示" : "选已有的";
  return hasReveal ? "加揭示" : "写个新的";
}
