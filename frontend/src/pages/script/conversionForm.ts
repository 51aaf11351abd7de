// The conversion dialog's choices and what it forecasts from them before
// anything is sent.
import type { ScriptFidelity, ScriptGrouping } from "../../bridge/wireScript";
import type { ConversionProgress, ProgressChapter } from "../../bridge/wireScriptPage";

export const CHARS_PER_EPISODE: Record<ScriptFidelity, number> = { faithful: 2500, balanced: 4500, cinematic: 15000 };
export const FIDELITY_LABELS: Record<ScriptFidelity, string> = { faithful: "贴近原文", balanced: "标准短剧", cinematic: "大幅压缩" };
export const GROUPING_LABELS: Record<ScriptGrouping, string> = { story: "按剧情分集", perChapter: "每章一集", merge: "合并成一集" };
const BATCH = 10;

export interface ConversionChoice {
  fidelity: ScriptFidelity;
  grouping: ScriptGrouping;
  syncLore: boolean;
  reviewOutline: boolean;
  /** Id of the last chapter to convert. */
  throughId: number | null;
}

// A leading chapter number: 第, a number in any digits, 章, and what separates it from the title.
const NUMBERING = /^第[0-9０-９零〇一二三四五六七八九十百千万两]+章[\s:：、.．·\-—]*/;

/** "第 3 章《夜渡》", or without the title when it is only the number. */
export function chapterLabel(chapter: ProgressChapter): string {
  const rest = chapter.title.trim().replace(NUMBERING, "").trim();
  return `第 ${chapter.ordinal} 章` + (rest ? `《${chapter.title}》` : "");
}

/** The end chapter a new choice starts on. */
export function defaultThrough(remaining: ProgressChapter[], grouping: ScriptGrouping, fidelity: ScriptFidelity): number | null {
  if (remaining.length === 0) return null;
  if (grouping === "perChapter") return remaining[Math.min(6, remaining.length - 1)].id;
  const wanted = 7 * CHARS_PER_EPISODE[fidelity];
  let sum = 0;
  for (const chapter of remaining) {
    sum += chapter.wordCount;
    if (sum >= wanted) return chapter.id;
  }
  return remaining[remaining.length - 1].id;
}

export function defaultChoice(progress: ConversionProgress, draftFidelity: ScriptFidelity = "balanced"): ConversionChoice {
  const fidelity = progress.fidelity ?? draftFidelity;
  const grouping = progress.grouping ?? "story";
  return {
    fidelity,
    grouping,
    syncLore: true,
    reviewOutline: progress.reviewOutline ?? true,
    throughId: defaultThrough(progress.remaining, grouping, fidelity),
  };
}

/** The chapters the choice covers. */
export function chosenChapters(progress: ConversionProgress, choice: ConversionChoice): ProgressChapter[] {
  const at = progress.remaining.findIndex((c) => c.id === choice.throughId);
  return at < 0 ? [] : progress.remaining.slice(0, at + 1);
}

export function expectedEpisodes(chapters: ProgressChapter[], choice: ConversionChoice): number {
  if (chapters.length === 0) return 0;
  if (choice.grouping === "merge" && chapters.length > 1) return 1;
  if (choice.grouping === "story") {
    const chars = chapters.reduce((sum, c) => sum + c.wordCount, 0);
    return Math.max(1, Math.round(chars / CHARS_PER_EPISODE[choice.fidelity]));
  }
  return chapters.length;
}

/** The forecast lines under the choice. */
export function forecastLines(progress: ConversionProgress, choice: ConversionChoice): string[] {
  const chapters = chosenChapters(progress, choice);
  if (chapters.length === 0) return [];
  const n = expectedEpisodes(chapters, choice);
  const chars = chapters.reduce((sum, c) => sum + c.wordCount, 0);
  const lines = [
    (choice.grouping === "merge" && chapters.length > 1 ? `合并这 ${chapters.length} 章` : `共 ${chapters.length} 章`) +
      ` · ${chars.toLocaleString("en-US")} 字`,
  ];
  let episodes =
    choice.grouping === "story"
      ? `预计 ${Math.max(1, n - 1)}–${n + 1} 集，架构确认后定集数`
      : `将生成第 ${progress.nextEpisode}` + (n > 1 ? `–${progress.nextEpisode + n - 1}` : "") + " 集";
  if (n > BATCH) episodes += `，本批最多写 ${BATCH} 集`;
  lines.push(episodes);
  if (choice.grouping === "merge" && chapters.length > 1 && (chapters.length > 3 || chars > 30000)) lines.push("合并后的原文较长，建议改用按剧情分集。");
  return lines;
}

/** Why nothing can be chosen, or null. */
export function nothingLeftText(progress: ConversionProgress): string | null {
  if (progress.remaining.length > 0) return null;
  if (progress.blocked) return chapterLabel(progress.blocked) + "还没有正文，写好后可以继续。";
  return progress.converted ? "已转换到最新一章。" : "小说还没有章节。";
}
