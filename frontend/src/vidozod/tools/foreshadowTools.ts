import { api } from "../../bridge/api";
import type { DueAction, DueDate, DueEdit, RegistryView } from "../../bridge/wire";
import { useAppStore } from "../../store/appStore";
import { openChapterId } from "./location";
import { clip, defineTool, fail, pageItems, requireFeature } from "./model";
import { arraySchema, flagSchema, idSchema, objectSchema, offsetSchema, textSchema } from "./schema";
import type { PreparedAction, ToolContext } from "./types";

// The foreshadow registry as the companion reads it, and the two batch
// writes that move clues' due chapters.

type Due = Partial<DueDate> | null | undefined;

/** How a due chapter reads, against the chapter ids of the draft in reading order. */
export function dueText(due: Due, order: readonly number[]): string {
  const at = due?.chapterId != null ? order.indexOf(due.chapterId) : -1;
  if (at >= 0) return "第 " + (at + 1) + " 章";
  if (due?.ordinal != null) return "第 " + due.ordinal + " 章";
  if (due?.chapterId != null) return "原回收章已不在目录中";
  return "未安排";
}

export interface ClueLine {
  id: number;
  label: string;
  chapterId: number | null;
  chapter: string;
  date: Due;
  revealed: boolean;
}

/** Each clue by its first passage, and whether a live link reveals it. */
export function clueLines(registry: RegistryView): ClueLine[] {
  return registry.clues.map((clue) => {
    const anchor = registry.anchors.find((a) => a.id === clue.anchorId);
    const first = anchor?.quote.trim().split("\n")[0] ?? "";
    return {
      id: clue.id,
      label: clip(first || "伏笔 #" + clue.id, 42),
      chapterId: anchor?.chapterId ?? null,
      chapter: anchor?.chapterTitle ? clip(anchor.chapterTitle, 40) : "",
      date: clue.date,
      revealed: registry.links.some((l) => l.clueId === clue.id && l.live),
    };
  });
}

async function chapterOrder(bookPath: string): Promise<number[]> {
  const volumes = await api.listVolumes(bookPath);
  return volumes.flatMap((v) => v.chapters.map((c) => c.id));
}

const foreshadowNotice = (bookPath: string) => useAppStore.getState().foreshadowChanged(bookPath);

const foreshadowList = defineTool<{ query?: string; chapterId?: number; pending?: boolean; offset?: number }>({
  name: "foreshadow_list",
  module: "foreshadow",
  feature: "foreshadow",
  risk: "read",
  title: "读取伏笔登记",
  description: "查当前稿的伏笔、回收章次和是否已揭示，可按登记文字搜索、只查待回收或指定章节。改回收章前先查编号。",
  inputSchema: objectSchema({ query: textSchema(80), chapterId: idSchema(), pending: flagSchema(), offset: offsetSchema() }),
  run: async (args, context) => {
    requireFeature("foreshadow");
    const { bookPath } = context;
    if (args.chapterId !== undefined) context.require("chapter", [args.chapterId]);
    const registryRead = args.chapterId !== undefined ? api.foreshadowChapterRegistry(bookPath, args.chapterId) : api.foreshadowRegistry(bookPath);
    const [registry, order] = await Promise.all([registryRead, chapterOrder(bookPath)]);
    const query = args.query?.trim().toLowerCase() ?? "";
    const quotes = new Map(registry.anchors.map((a) => [a.id, a.quote.toLowerCase()]));
    const matches = (anchorIds: number[]) => !query || anchorIds.some((id) => quotes.get(id)?.includes(query));
    const lines = clueLines(registry);
    const kept = registry.clues
      .map((clue, i) => ({ clue, line: lines[i] }))
      .filter(({ clue, line }) => matches(clue.anchorIds?.length ? clue.anchorIds : [clue.anchorId]) && !(args.pending && line.revealed))
      .map(({ line: { date, ...line } }) => ({ ...line, due: dueText(date, order) }));
    const page = pageItems(kept, args.offset ?? 0);
    context.remember(
      "clue",
      page.items.map((c) => c.id),
    );
    context.remember(
      "chapter",
      page.items.flatMap((c) => (c.chapterId === null ? [] : [c.chapterId])),
    );
    return { summary: "找到 " + page.total + " 条伏笔，发送了所列伏笔的登记短语", data: page };
  },
});

const clueIdsSchema = () => arraySchema(idSchema(), 100);

/** How a clue's due chapter reads after the action, or the refusal why it cannot move. */
function targetText(line: ClueLine, action: DueAction, order: readonly number[]): string {
  if (action.kind !== "shift") return dueText(action.due, order);
  const due = line.date;
  const dueAt = due?.chapterId != null ? order.indexOf(due.chapterId) : -1;
  const fromAt = action.fromChapterId != null ? order.indexOf(action.fromChapterId) : -1;
  const base = dueAt >= 0 ? dueAt + 1 : due?.ordinal != null ? due.ordinal : fromAt >= 0 ? fromAt + 1 : null;
  if (base === null) fail("「" + line.label + "」没有预计回收章，请先指定章次");
  return "第 " + Math.max(1, base + action.chapters) + " 章";
}

/** Reads the clues as they are now, builds the edits from them, and writes them all at once. */
async function dueBatch(clueIds: number[], action: DueAction, context: ToolContext): Promise<PreparedAction> {
  context.require("clue", clueIds);
  const { bookPath } = context;
  const [registry, order] = await Promise.all([api.foreshadowRegistry(bookPath), chapterOrder(bookPath)]);
  const lines = new Map(clueLines(registry).map((l) => [l.id, l]));
  const picked = clueIds.map((id) => lines.get(id) ?? fail("伏笔已变化，请重新查询"));
  const edits: DueEdit[] = picked.map((line) => ({ clueId: line.id, expected: line.date ?? {}, action }));
  const details = picked.map((line) => "「" + line.label + "」\u3000" + dueText(line.date, order) + " → " + targetText(line, action, order));
  return {
    summary: "调整 " + picked.length + " 条伏笔的回收章",
    details,
    run: async () => {
      const changes = await api.foreshadowDueBatch(bookPath, edits);
      foreshadowNotice(bookPath);
      const moved = changes.map((c) => ({ id: c.clueId, label: lines.get(c.clueId)?.label ?? "伏笔 #" + c.clueId, due: dueText(c.after, order) }));
      const summary = moved.length === 1 ? "「" + moved[0].label + "」改为" + moved[0].due : "已调整 " + moved.length + " 条伏笔的回收章";
      return {
        summary,
        data: moved,
        undo: async () => {
          const back = changes.map((c): DueEdit => ({ clueId: c.clueId, expected: c.after, action: { kind: "restore", due: c.before } }));
          await api.foreshadowDueBatch(bookPath, back);
          foreshadowNotice(bookPath);
        },
      };
    },
  };
}

const foreshadowSetDue = defineTool<{ clueIds: number[]; chapterId?: number; ordinal?: number; clear?: boolean }>({
  name: "foreshadow_set_due",
  module: "foreshadow",
  feature: "foreshadow",
  risk: "write",
  title: "设置伏笔回收章",
  description: "把已查到的伏笔设为指定回收章，可传章节编号、全书章次或 clear=true 清空。只给出一种目标。",
  inputSchema: objectSchema(
    { clueIds: clueIdsSchema(), chapterId: idSchema(), ordinal: { type: "integer", minimum: 1, maximum: 99999 }, clear: flagSchema() },
    "clueIds",
  ),
  batchKey: "clueIds",
  prepare: async (args, context) => {
    requireFeature("foreshadow");
    const targets = [args.chapterId !== undefined, args.ordinal !== undefined, args.clear === true].filter(Boolean).length;
    if (targets !== 1) fail("请选择一种回收章目标");
    if (args.chapterId !== undefined) context.require("chapter", [args.chapterId]);
    const due: Partial<DueDate> = args.clear ? {} : args.chapterId !== undefined ? { chapterId: args.chapterId } : { ordinal: args.ordinal };
    return dueBatch(args.clueIds, { kind: "set", due }, context);
  },
});

const foreshadowShiftDue = defineTool<{ clueIds: number[]; chapters: number }>({
  name: "foreshadow_shift_due",
  module: "foreshadow",
  feature: "foreshadow",
  risk: "write",
  title: "移动伏笔回收章",
  description: "按章数前后移动已查到的伏笔的预计回收章。chapters 正数往后推、负数往前提。没有预计章时以当前打开的章为起点。",
  inputSchema: objectSchema({ clueIds: clueIdsSchema(), chapters: { type: "integer", minimum: -10000, maximum: 10000 } }, "clueIds", "chapters"),
  batchKey: "clueIds",
  prepare: async (args, context) => {
    requireFeature("foreshadow");
    if (args.chapters === 0) fail("要调整的章数不能为 0");
    return dueBatch(args.clueIds, { kind: "shift", chapters: args.chapters, fromChapterId: openChapterId() }, context);
  },
});

export const FORESHADOW_TOOLS = [foreshadowList, foreshadowSetDue, foreshadowShiftDue];
