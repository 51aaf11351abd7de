import type { TabSaveState } from "../../../store/appStore";
import { formatWords } from "../formatWords";

export const SAVE_STATE_TEXT: Record<TabSaveState, string> = {
  idle: "",
  pending: "正在输入…",
  saving: "保存中…",
  saved: "已保存",
  error: "保存失败，内容还在，稍后会再试",
};

/** The status bar's word figures; a negative day (deletions) shows as 0. */
export function wordFigures(chapterWords: number, todayWords: number | null): string {
  const chapter = `本章 ${formatWords(chapterWords)} 字`;
  return todayWords === null ? chapter : `${chapter} · 今天写了 ${formatWords(Math.max(0, todayWords))} 字`;
}
