// Texts the screenplay page derives from its records: the conversion entry's
// label and the status line of the last conversion.
import type { ConversionProgress, ConversionSummary } from "../../bridge/wireScriptPage";

export function conversionLabel(progress: ConversionProgress | null): { label: string; done: boolean } {
  if (progress?.converted && progress.totalRemaining === 0) return { label: "已转换到最新一章", done: true };
  if (progress?.converted) return { label: `继续转换（剩 ${progress.totalRemaining} 章）`, done: false };
  return { label: "从小说转换…", done: false };
}

/** "已生成第 3–5 集 · 已同步小说设定 · …", from the episodes' places in the catalogue. */
export function summaryText(summary: ConversionSummary, catalogue: number[]): string {
  const places = summary.episodeIds.map((id) => catalogue.indexOf(id) + 1).sort((a, b) => a - b);
  const unbroken = places.length > 0 && places[0] > 0 && places.every((p, i) => i === 0 || p === places[i - 1] + 1);
  let text = "已生成";
  if (unbroken) {
    const a = places[0];
    const b = places[places.length - 1];
    text += `第 ${a}` + (b > a ? `–${b}` : "") + " 集";
  } else text += `${summary.episodeIds.length} 集`;
  if (summary.synced) text += summary.settingChanges > 0 ? ` · 写入 ${summary.settingChanges} 处设定变化` : " · 已同步小说设定";
  if (summary.newPeople > 0) text += ` · 新增 ${summary.newPeople} 个人物`;
  if (summary.events > 0) text += ` · 已将 ${summary.events} 个事件排进剧集`;
  return text;
}

/** Messages the editor can repair in place. */
const FIXABLE = new Set(["一个动作行有多个画面", "场头人物列表有空位或重复人物", "本场有出场人物未列入场头", "闪回尚未闭合", "设想画面尚未切回当下"]);

export const isFixable = (message: string) => FIXABLE.has(message) || message.startsWith("已合并的人物名「");
