import type { Prefs } from "../../bridge/wire";
import { MODULES, type ModuleInfo, type OfferedModule } from "../../modules";

/** What the page shows where the settings hold nothing yet. */
export const DISPLAY_DEFAULTS = {
  aiEnabled: true,
  highlight: true,
  fontSize: "m",
  proseFont: "serif",
  theme: "auto",
  look: "pure",
  homeView: "auto",
  aiConfirmAboveFen: 100,
  backupEnabled: true,
  dormantAfter: 8,
  backupMinutes: 10,
  scriptDialogueRate: 220,
  scriptActionRate: 350,
};

export function shown<K extends keyof typeof DISPLAY_DEFAULTS>(prefs: Prefs | null, key: K): (typeof DISPLAY_DEFAULTS)[K] {
  const value = prefs?.[key];
  return (value === undefined || value === null ? DISPLAY_DEFAULTS[key] : value) as (typeof DISPLAY_DEFAULTS)[K];
}

export interface ModuleRow {
  id: OfferedModule;
  name: string;
  description: string;
  cost: string;
}

const MODULE_COPY: Record<OfferedModule, Pick<ModuleRow, "description" | "cost">> = {
  relations: { description: "查看关系图和随章变化，规划关系转折。", cost: "用 AI 整理关系时会产生费用。" },
  foreshadow: { description: "在正文登记伏笔和揭示，在边注里查看。", cost: "用 AI 扫描反转时会产生费用。" },
  world: { description: "用设定卡绘制地图，按故事时间查看变化与推演。", cost: "请 AI 排地图、摆道具或推演时产生费用。" },
  storyWeave: { description: "安排讲述顺序、事件时间和场景节拍。", cost: "" },
  structure: { description: "查看正文结构、框架便签和读者心理色带。", cost: "用 AI 整理结构、分析心理或续写时会产生费用。" },
  appearance: { description: "查看每个人物在哪些章节或剧集中出场。", cost: "" },
  scriptAdapt: { description: "从小说改编剧本，查看剧集架构和原文对照。", cost: "用 AI 转换小说时会产生费用。" },
  storyboard: { description: "把剧本场次转成分镜和画面提示词。", cost: "用 AI 生成分镜时会产生费用。" },
  memes: { description: "下载网络梗到本机，写作时查梗，vu和续写也能参考。", cost: "" },
  inspiration: { description: "用桌面灵感球收文字、图片和截图，在写作中搜索并插入。", cost: "结合灵感生成情节方向会产生 AI 费用。" },
};

export const MODULE_ROWS: readonly ModuleRow[] = MODULES.filter((m): m is Extract<ModuleInfo, { offered: true }> => m.offered).map((m) => ({
  id: m.key,
  name: m.label,
  ...MODULE_COPY[m.key],
}));

/** Said after the description of a module whose pages this version does not have yet. */
export const MODULE_LATER = "此版本还没有这个功能，暂时不能打开。";

export const MAX_FEN = 4294967295;

/**
 * The fen to send for what was typed in the spending limit, or null when
 * nothing should be sent (empty, out of range, or unchanged).
 */
export function fenFromYuan(text: string, stored: number): number | null {
  if (text.trim() === "") return null;
  const yuan = Number(text);
  if (!Number.isFinite(yuan)) return null;
  const fen = Math.round(yuan * 100);
  if (fen < 0 || fen > MAX_FEN || fen === stored) return null;
  return fen;
}

/** A whole number within a range typed in a field, or null. */
export function wholeInRange(text: string, min: number, max: number): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const n = Number(text);
  return n >= min && n <= max ? n : null;
}

/** The blocked-program list as typed: split at commas, semicolons (both widths) and line breaks. */
export function splitBlockedApps(text: string): string[] {
  return text
    .split(/[,，;；\r\n]/)
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

/** Today's spend, counted in billionths of a yuan, as yuan with two decimals. */
export function spendText(billionths: unknown): string {
  const n = typeof billionths === "number" && Number.isFinite(billionths) ? billionths : 0;
  return "¥" + (n / 1e9).toFixed(2);
}
