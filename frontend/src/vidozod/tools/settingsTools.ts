import { api } from "../../bridge/api";
import type { Prefs } from "../../bridge/wire";
import { DISPLAY_DEFAULTS } from "../../pages/settings/settingsModel";
import { savePrefsPatch } from "../../pages/settings/savePrefs";
import { clip, defineTool, fail, featureOn, pageItems, requireFeature } from "./model";
import { enumSchema, flagSchema, objectSchema, offsetSchema } from "./schema";
import type { JsonSchema, ToolContext } from "./types";

// Tools on the application's settings, the AI analysis of the current draft
// and the book's backups. Only the keys below can be changed: the rest of the
// settings (the AI switch, its spending bound, the backup folder, the orb's
// blocked programs) stay with the author.

type PrefValue = string | number | boolean;

const integerSchema = (maximum: number): JsonSchema => ({ type: "integer", minimum: 1, maximum });

const SETTABLE: readonly { key: string; schema: JsonSchema; label: string }[] = [
  { key: "theme", schema: enumSchema(["auto", "light", "dark"]), label: "深浅" },
  { key: "look", schema: enumSchema(["pure", "glass", "cards"]), label: "样子" },
  { key: "homeView", schema: enumSchema(["auto", "last", "cast", "wall"]), label: "首页" },
  { key: "fontSize", schema: enumSchema(["s", "m", "l"]), label: "正文字号" },
  { key: "proseFont", schema: enumSchema(["serif", "sans"]), label: "正文字体" },
  { key: "highlight", schema: flagSchema(), label: "设定下划线" },
  { key: "termCompletion", schema: flagSchema(), label: "打字时提示设定词" },
  { key: "backupEnabled", schema: flagSchema(), label: "自动备份" },
  { key: "backupMinutes", schema: integerSchema(1440), label: "备份间隔（分钟）" },
  { key: "dormantAfter", schema: integerSchema(99), label: "伏笔沉睡章数" },
  { key: "scriptDialogueRate", schema: integerSchema(3000), label: "剧本对白语速" },
  { key: "scriptActionRate", schema: integerSchema(3000), label: "剧本动作语速" },
];

const DORMANT = "dormantAfter";

const VALUE_LABELS: Record<string, string> = {
  dark: "深色",
  light: "浅色",
  auto: "跟随系统",
  pure: "纯白极简",
  glass: "毛玻璃分层",
  cards: "大圆角卡片",
  s: "小",
  m: "中",
  l: "大",
  serif: "宋体",
  sans: "黑体",
};

const HOME_LABELS: Record<string, string> = { auto: "自动", last: "落笔处", cast: "人物线", wall: "线索墙" };

export function valueLabel(key: string, value: PrefValue): string {
  if (typeof value === "boolean") return value ? "开启" : "关闭";
  if (typeof value === "number") return String(value);
  return (key === "homeView" ? HOME_LABELS[value] : VALUE_LABELS[value]) ?? value;
}

const DEFAULTS: Record<string, PrefValue> = { ...DISPLAY_DEFAULTS, termCompletion: true };

/** A settable key's value as the settings page shows it. */
const current = (prefs: Prefs, key: string): PrefValue => (prefs[key] as PrefValue | undefined) ?? DEFAULTS[key];

const settableKeys = (prefs: Prefs | null) => SETTABLE.filter((entry) => entry.key !== DORMANT || featureOn("foreshadow", prefs ?? undefined));

const prefsRead = defineTool({
  name: "prefs_read",
  module: "settings",
  risk: "read",
  title: "查看设置",
  description: "查看外观、首页、字号、字体、下划线、打字时提示设定词、备份开关和间隔、剧本语速及 AI 配置状态。",
  inputSchema: objectSchema({}),
  run: async () => {
    const [prefs, key] = await Promise.all([api.getPrefs(), api.aiKeyStatus()]);
    const values = Object.fromEntries(settableKeys(prefs).map(({ key: name }) => [name, current(prefs, name)]));
    return { summary: "查看了软件设置", data: { ...values, ai: { enabled: prefs.aiEnabled !== false, status: key.status, provider: key.provider } } };
  },
});

const setSchema = (withDormant: boolean) =>
  objectSchema(Object.fromEntries(SETTABLE.filter((entry) => withDormant || entry.key !== DORMANT).map((entry) => [entry.key, entry.schema])));

const SET_DESCRIPTION = "修改指定的软件设置。切换样子用 look，切换深浅用 theme，固定首页用 homeView，打字时提示设定词用 termCompletion。";

/** Fails once the conversation's scope moved on or the foreshadow module went off under a dormancy change. */
function checkSet(context: ToolContext, keys: readonly string[]): void {
  context.check();
  if (keys.includes(DORMANT)) requireFeature("foreshadow");
}

/** Sends a patch through the settings queue, guarded by the values it replaces. */
async function sendPatch(patch: Record<string, PrefValue>, expected: Record<string, PrefValue>, check: () => void): Promise<void> {
  const saved = await savePrefsPatch(patch, {
    expected,
    check: () => {
      check();
      return true;
    },
  });
  if (!saved) fail("设置没有保存");
}

const prefsSet = defineTool<Record<string, PrefValue>>({
  name: "prefs_set",
  module: "settings",
  risk: "write",
  title: "修改设置",
  description: "修改界面样子、深浅、首页、字号、字体或备份等设置。",
  inputSchema: setSchema(true),
  advertise: () => {
    const withDormant = featureOn("foreshadow");
    return { description: SET_DESCRIPTION + (withDormant ? "用 dormantAfter 设置伏笔沉睡章数。" : ""), inputSchema: setSchema(withDormant) };
  },
  prepare: async (args, context) => {
    const given = SETTABLE.filter((entry) => Object.hasOwn(args, entry.key));
    const keys = given.map((entry) => entry.key);
    checkSet(context, keys);
    if (given.length === 0) fail("请指定要修改的设置");
    const prefs = await api.getPrefs();
    const patch = Object.fromEntries(keys.map((key) => [key, args[key]]));
    const old = Object.fromEntries(keys.map((key) => [key, current(prefs, key)]));
    const details = given.map((entry) => entry.label + " → " + valueLabel(entry.key, args[entry.key]));
    return {
      summary: "修改软件设置",
      details,
      run: async () => {
        await sendPatch(patch, old, () => checkSet(context, keys));
        return {
          summary: details.join("，"),
          data: patch,
          undo: () => sendPatch(old, patch, () => context.check()),
        };
      },
    };
  },
});

const aiStatus = defineTool<{ includeChanges?: boolean; offset?: number }>({
  name: "ai_status",
  module: "settings",
  risk: "read",
  title: "查看 AI 整理",
  description: "查看当前稿的 AI 整理进度、费用和待核对数。includeChanges 可查待核对资料的名称与所在章。",
  inputSchema: objectSchema({ includeChanges: flagSchema(), offset: offsetSchema() }),
  run: async (args, context) => {
    const status = await api.aiStatus(context.bookPath);
    const data: Record<string, unknown> = {
      available: status.available,
      running: status.running,
      pending: status.pending,
      changes: status.changes,
      proposals: status.arcProposals,
      spentFen: status.spentFen,
    };
    if (args.includeChanges === true) {
      const changes = (await api.aiChanges(context.bookPath)).map((c) => ({
        id: c.id,
        name: clip(c.name, 60),
        field: clip(c.field, 50),
        chapter: clip(c.chapterTitle, 60),
      }));
      const page = pageItems(changes, args.offset ?? 0);
      data.items = page.items;
      data.nextOffset = page.nextOffset;
    }
    return { summary: "查看了 AI 整理状态", data };
  },
});

/** The time of the last backup as the back end answers it, or null. */
function lastBackup(answer: unknown): string | null {
  const last = (answer as { last?: unknown } | null)?.last;
  return typeof last === "string" && last !== "" ? last : null;
}

const backupStatus = defineTool({
  name: "backup_status",
  module: "settings",
  risk: "read",
  title: "查看备份",
  description: "查看这部作品上次备份的日期和时间。",
  inputSchema: objectSchema({}),
  run: async (_args, context) => {
    const last = lastBackup(await api.backupStatus(context.bookPath));
    return { summary: last !== null ? "上次备份 " + last : "还没有备份记录", data: { last } };
  },
});

const backupNow = defineTool({
  name: "backup_now",
  module: "settings",
  risk: "confirm",
  extra: true,
  title: "立即备份",
  description: "把当前作品备份到作者在设置中选定的位置。确认后执行。",
  inputSchema: objectSchema({}),
  run: async (_args, context) => {
    const last = lastBackup(await api.backupNow(context.bookPath));
    return { summary: "已备份作品", data: { last } };
  },
});

export const SETTINGS_TOOLS = [prefsRead, prefsSet, aiStatus, backupStatus, backupNow];
