import { invokeWithDraft } from "../../bridge/draft";

export type HomeView = "auto" | "last" | "cast" | "wall";

export interface HomeChapter {
  id: number;
  ordinal: number;
  title: string;
  content: string;
  lastLine: string;
}

export interface HomePerson {
  id: number;
  name: string;
  mentioned: number[];
  lastMention: number;
}

export interface WallItem {
  title: string;
  kind: string;
}

export interface HomeSummary {
  written: number;
  chapter: HomeChapter | null;
  columns: number[];
  people: HomePerson[];
  clues: WallItem[];
  note: string;
}

export interface WritingSummary {
  today: number;
  week: number;
  streak: number;
  weekdays: number[];
  weekday: number;
  note: string;
}

export interface HomeSummaryArgs {
  bookPath: string;
  activeDraftId: number;
  chapterId?: number;
  view: HomeView;
  includeForeshadow: boolean;
}

export const homeSummary = (args: HomeSummaryArgs) => {
  const sent: Record<string, unknown> = { ...args };
  if (args.chapterId === undefined) delete sent.chapterId;
  return invokeWithDraft<HomeSummary>("home_summary", sent);
};
export const writingSummary = (bookPath: string) => invokeWithDraft<WritingSummary>("writing_summary", { bookPath });
export const saveTomorrowNote = (bookPath: string, text: string) => invokeWithDraft<string>("save_tomorrow_note", { bookPath, text });
