// A screenplay draft of two episodes as the fake back end answers it, for the page's tests.
import type { Handler } from "../../test/fakeIpc";
import type { OutlineScene } from "../../bridge/wireScript";
import { consentKey } from "../../shell/aiMoney";
import { clearQuoteCache } from "../../shell/CostButton";
import { drafts, s } from "../../test/storeFixture";
import type { ConversionProgress, QualityReminder, ScriptEpisode } from "../../bridge/wireScriptPage";
import { liveScenes } from "./episodeScenes";
import { readRows } from "./scriptLines";

export const BOOK = "/books/长河.dirad";

export const PROGRESS: ConversionProgress = {
  converted: { id: 3, ordinal: 3, title: "第三章", wordCount: 900 },
  remaining: [{ id: 4, ordinal: 4, title: "第四章", wordCount: 800 }],
  blocked: null,
  totalRemaining: 1,
  nextEpisode: 3,
  fidelity: "balanced",
  grouping: "story",
  reviewOutline: true,
};

export const REMINDERS: QualityReminder[] = [
  { episodeId: 11, title: "第1集", key: "script_quality:11:00000000000000a1", sceneId: "scene-1", block: 1, message: "一个动作行有多个画面", serious: true },
  { episodeId: 11, title: "第1集", key: "script_quality:11:00000000000000a2", sceneId: "scene-1", block: null, message: "前三集缺少核心爽点", serious: false },
  {
    episodeId: 12,
    title: "第2集",
    key: "script_quality:12:00000000000000b1",
    sceneId: "scene-1",
    block: 0,
    message: "本场有出场人物未列入场头",
    serious: false,
  },
];

export interface EpisodeRow {
  id: number;
  title: string;
  content: string;
  scriptLines: unknown[];
  status?: ScriptEpisode["status"];
  progress?: ScriptEpisode["progress"];
}

export const episodeRows = (): EpisodeRow[] => [
  { id: 11, title: "第1集", content: "客栈 夜\n林照推门进来\n林照：有人吗", scriptLines: [{ k: "h", sid: "scene-1", cs: [] }, "a", "s"] },
  { id: 12, title: "第2集", content: "山门 日\n雪落", scriptLines: [{ k: "h", sid: "scene-1", cs: [] }, "a"] },
];

export function episodeOf(row: EpisodeRow): ScriptEpisode {
  return {
    id: row.id,
    draftId: 2,
    title: row.title,
    fidelity: "balanced",
    status: row.status ?? "ready",
    outline: [],
    scenes: [],
    source: { chapterId: 3, title: "第三章", text: "", status: "fresh", staleSceneIds: [] },
    sourceBasis: null,
    adapted: true,
    progress: row.progress ?? null,
    batch: null,
    message: null,
    conversion: { tidied: 2, episodeIds: [11, 12], synced: true, settingChanges: 0, newPeople: 1, events: 0, canUndo: true },
    duplicateSource: false,
    architecture: null,
  };
}

/** The back end over `rows`, as they stand when each command is called. */
export function scriptHandlers(rows: EpisodeRow[]): Record<string, Handler> {
  const find = (id: unknown) => {
    const row = rows.find((r) => r.id === id);
    if (!row) throw "找不到这一集，它可能已被删除";
    return row;
  };
  return {
    list_volumes: () => [
      {
        id: null,
        title: "未分卷",
        chapters: rows.map((r) => ({
          id: r.id,
          volumeId: null,
          title: r.title,
          wordCount: r.content.length,
          changeStatus: "clean",
          scriptScenes: liveScenes(readRows(r.content, r.scriptLines)),
        })),
      },
    ],
    script_progress: () => PROGRESS,
    script_episode_get: (a) => episodeOf(find(a.episodeId)),
    get_chapter: (a) => {
      const r = find(a.chapterId);
      return { id: r.id, draftId: 2, title: r.title, content: r.content, scriptLines: r.scriptLines, contentHash: "h:" + r.content, wordCount: 0 };
    },
    script_characters: () => ["店小二"],
    script_quality: () => REMINDERS,
    script_quality_ignore: () => null,
    save_chapter: (a) => {
      const r = find(a.chapterId);
      if (a.expectedHash !== "h:" + r.content) throw "这一章已在别处改过，请先载入新的正文";
      r.content = a.content as string;
      r.scriptLines = a.scriptLines as unknown[];
      return { wordCount: r.content.length, changeStatus: "clean", contentHash: "h:" + r.content, stats: { bookWords: 0, todayWords: 0 } };
    },
  };
}

/** The screenplay draft of the book open with AI on, as the page's tests start. */
export function openScriptDraft(): void {
  s().setBook({ path: BOOK, title: "长河", draftId: 2 });
  s().setDraftState({ drafts, currentDraftId: 2 });
  s().setPrefs({ aiEnabled: true });
}

/** A scene of an outline at the mountain gate, over paragraphs `startPara`–`endPara`. */
export const outlineScene = (startPara: number, endPara: number, summary: string, extra: Partial<OutlineScene> = {}): OutlineScene => ({
  intExt: "外",
  location: "山门",
  timeOfDay: "晨",
  startPara,
  endPara,
  summary,
  ...extra,
});

const VALID_KEY = { provider: "deepseek", status: "valid", source: "keyring", message: null, permit: 5 };

/** The screenplay draft open with AI on and the conversion's consent given, as the dialogs' tests start. */
export function openForDialogs(): void {
  openScriptDraft();
  localStorage.setItem(consentKey("deepseek", "script"), "yes");
  clearQuoteCache();
}

/** A working key with a permit, and estimates that count their tickets. */
export function quoteHandlers(): Record<string, Handler> {
  let tickets = 0;
  return {
    script_estimate: (a) => ({ ticket: a.previewOnly ? 0 : ++tickets, provider: "DeepSeek", characters: 800, requests: 2, minFen: 1, maxFen: 3 }),
    ai_key_status: () => VALID_KEY,
    ai_check_key: () => VALID_KEY,
  };
}
