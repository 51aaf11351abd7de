import { api } from "../../bridge/api";
import type { MemeAuthor, MemeFields, MemeItem, MemeLevel, MemePatch, MemeView } from "../../bridge/wire";
import { useAppStore } from "../../store/appStore";
import { clip, defineTool, fail } from "./model";
import { arraySchema, flagSchema, idSchema, objectSchema, textSchema } from "./schema";
import type { JsonSchema, ToolContext, ToolOutcome } from "./types";

// Tools on the local meme catalogue: looking memes up (always with the book's
// meme level, so the model writes within it) and the author's own layer over
// an entry. Every write is guarded by the author layer it was read with.

const RISK_LABELS = ["安全", "注意", "慎用", "高敏感"];
const LEVEL_LABELS: Record<MemeLevel, string> = { off: "不用", moderate: "适中", open: "放开" };

export const riskLabel = (risk: number) => RISK_LABELS[risk] ?? String(risk);
const levelLabel = (level: MemeLevel) => LEVEL_LABELS[level] ?? level;

const DIGEST_MOST = 2;

/** The meme views reload after every write and undo. */
const memesChanged = () => useAppStore.getState().bumpMemesVersion();

const entryOf = async (id: number, load: boolean) => (await api.memeGet(id, load ? { load: true, forAi: true } : { forAi: true })).entry;

/** `memeDigest`: the first found memes, read in full and summarised, with the book's level. */
async function memeDigest(found: readonly MemeItem[], context: ToolContext): Promise<ToolOutcome> {
  const items = [];
  for (const item of found.slice(0, DIGEST_MOST)) {
    context.check();
    const entry = await entryOf(item.id, true);
    items.push({
      id: entry.id,
      title: clip(entry.title, 100),
      aliases: entry.aliases.slice(0, 6).map((alias) => clip(alias, 40)),
      summary: clip(entry.summary, 80),
      risk: riskLabel(entry.risk),
      era: entry.era,
      cached: entry.detailState === "ready",
    });
  }
  context.remember(
    "meme",
    items.map((item) => item.id),
  );
  const stats = await api.memeStats(context.bookPath);
  return {
    summary: items.length > 0 ? "查了 " + items.length + " 条梗" : "本机词库没有找到相关梗",
    data: { items, staleDays: stats.staleDays, level: levelLabel(stats.level) },
  };
}

const memeSearch = defineTool<{ query: string; tag?: string; era?: string; risk?: number }>({
  name: "meme_search",
  module: "meme",
  feature: "memes",
  risk: "read",
  title: "查梗",
  description: "按梗名、别名或关键词查本机词库，可加标签、年代和敏感度。返回最多两条释义摘要和本书的玩梗档位。",
  inputSchema: objectSchema({ query: textSchema(120), tag: textSchema(80), era: textSchema(16), risk: { type: "integer", minimum: 0, maximum: 3 } }, "query"),
  run: async (args, context) => {
    const answer = await api.memeSearch({ ...args, limit: DIGEST_MOST }, true);
    return memeDigest(answer.items, context);
  },
});

const memeRead = defineTool<{ id: number }>({
  name: "meme_read",
  module: "meme",
  feature: "memes",
  risk: "read",
  title: "读梗的解释",
  description: "读已查到的一条梗的简要释义、用法、来源、作者笔记和敏感度。先用查梗工具获取编号。",
  inputSchema: objectSchema({ id: idSchema() }, "id"),
  run: async (args, context) => {
    context.require("meme", [args.id]);
    const [entry, stats] = await Promise.all([entryOf(args.id, true), api.memeStats(context.bookPath)]);
    return {
      summary: "读了梗词条「" + clip(entry.title, 40) + "」",
      data: {
        id: entry.id,
        title: clip(entry.title, 100),
        summary: clip(entry.summary, 300),
        origin: clip(entry.origin, 300),
        usage: clip(entry.usage, 300),
        note: clip(entry.author.note, 300),
        era: entry.era,
        risk: riskLabel(entry.risk),
        level: levelLabel(stats.level),
        cached: entry.detailState === "ready",
      },
    };
  },
});

const memeFindInSelection = defineTool({
  name: "meme_find_in_selection",
  module: "meme",
  feature: "memes",
  risk: "read",
  title: "在选区查梗",
  description: "作者明确要查选中文字时使用。在本机找出选区提到的梗，返回最多两条词条摘要。",
  inputSchema: objectSchema({}),
  run: async (_args, context) => {
    if (context.selection.trim() === "") fail("请先在正文选中文字");
    return memeDigest(await api.memeFindInText(context.selection, true), context);
  },
});

type EntryArgs = Partial<Pick<MemeFields, "title" | "summary" | "usage" | "origin" | "tags" | "aliases" | "era">> & { note?: string };

const FIELD_KEYS = ["title", "summary", "usage", "origin", "tags", "aliases", "era"] as const;

const entrySchemas: Record<string, JsonSchema> = {
  title: textSchema(160),
  summary: textSchema(1200),
  usage: textSchema(1200),
  origin: textSchema(1200),
  tags: arraySchema(textSchema(80), 20),
  aliases: arraySchema(textSchema(80), 20),
  era: textSchema(16),
  note: textSchema(1200),
};

/** The entry fields of a call, without the note. */
const givenFields = (args: EntryArgs): Partial<MemeFields> =>
  Object.fromEntries(FIELD_KEYS.filter((key) => args[key] !== undefined).map((key) => [key, args[key]]));

const memeAdd = defineTool<EntryArgs & { title: string }>({
  name: "meme_add",
  module: "meme",
  feature: "memes",
  risk: "write",
  title: "新建梗词条",
  description: "作者明确要求时把一个梗记到本机词库。填标题，可附释义、别名、标签、年代、用法和笔记。",
  inputSchema: objectSchema(entrySchemas, "title"),
  prepare: async (args, context) => ({
    summary: "新建梗词条「" + clip(args.title, 40) + "」",
    run: async () => {
      context.check();
      const created = await api.memeCreate(givenFields(args), args.note ?? "");
      memesChanged();
      context.remember("meme", [created.id]);
      return {
        summary: "已新建梗词条「" + clip(created.title, 40) + "」",
        data: { id: created.id },
        undo: async () => {
          await api.memeDelete(created.id, true, created.author);
          memesChanged();
        },
      };
    },
  }),
});

/** The patch that puts the author layer back as it was read, over the layer the write left. */
export function restorePatch(read: MemeAuthor, updated: MemeAuthor): MemePatch {
  const cleared = Object.fromEntries(Object.keys(updated.edits).map((key) => [key, null]));
  return { edits: { ...cleared, ...read.edits }, note: read.note, risk: read.risk, starred: read.starred, expected: updated };
}

/** Reads the entry a write changes; the undo is built from this reading. */
async function entryToWrite(id: number, context: ToolContext): Promise<MemeView> {
  context.require("meme", [id]);
  return entryOf(id, false);
}

/** Writes an author-layer patch; its undo restores the layer as read. */
async function patchEntry(read: MemeView, patch: MemePatch, context: ToolContext, summary: (updated: MemeView) => string): Promise<ToolOutcome> {
  context.check();
  const updated = await api.memeUpdate(read.id, { ...patch, expected: read.author });
  memesChanged();
  return {
    summary: summary(updated),
    data: { id: read.id },
    undo: async () => {
      await api.memeUpdate(read.id, restorePatch(read.author, updated.author));
      memesChanged();
    },
  };
}

const memeEdit = defineTool<EntryArgs & { id: number }>({
  name: "meme_edit",
  module: "meme",
  feature: "memes",
  risk: "write",
  title: "改梗词条",
  description: "作者明确要求时更新本机的词条字段或笔记。先查到编号，提供需要改动的字段。",
  inputSchema: objectSchema({ id: idSchema(), ...entrySchemas }, "id"),
  prepare: async (args, context) => {
    const read = await entryToWrite(args.id, context);
    const edits = givenFields(args);
    const patch: MemePatch = args.note !== undefined ? { edits, note: args.note } : { edits };
    return {
      summary: "修改梗词条「" + clip(read.title, 40) + "」",
      details: [...Object.keys(edits), ...(args.note !== undefined ? ["note"] : [])],
      run: () => patchEntry(read, patch, context, (updated) => "已修改梗词条「" + clip(updated.title, 40) + "」"),
    };
  },
});

const memeStar = defineTool<{ id: number; starred: boolean }>({
  name: "meme_star",
  module: "meme",
  feature: "memes",
  risk: "write",
  title: "收藏梗",
  description: "将已查到的梗加入或移出收藏。先用查梗工具找到词条编号。",
  inputSchema: objectSchema({ id: idSchema(), starred: flagSchema() }, "id", "starred"),
  prepare: async (args, context) => {
    const read = await entryToWrite(args.id, context);
    const done = args.starred ? "已收藏梗词条" : "已取消收藏梗词条";
    return {
      summary: (args.starred ? "收藏梗词条「" : "取消收藏梗词条「") + clip(read.title, 40) + "」",
      run: () => patchEntry(read, { starred: args.starred }, context, () => done),
    };
  },
});

const memeHide = defineTool<{ id: number }>({
  name: "meme_hide",
  module: "meme",
  feature: "memes",
  risk: "write",
  title: "隐藏梗",
  description: "将已查到的梗隐藏，使它从普通搜索和 AI 参考中消失。可撤销。",
  inputSchema: objectSchema({ id: idSchema() }, "id"),
  prepare: async (args, context) => {
    const read = await entryToWrite(args.id, context);
    const wasHidden = read.author.hidden;
    return {
      summary: "隐藏梗词条「" + clip(read.title, 40) + "」",
      run: async () => {
        context.check();
        await api.memeSetHidden(args.id, true, wasHidden);
        memesChanged();
        return {
          summary: "已隐藏梗词条",
          data: { id: args.id },
          undo: async () => {
            await api.memeSetHidden(args.id, wasHidden, true);
            memesChanged();
          },
        };
      },
    };
  },
});

export const MEME_TOOLS = [memeSearch, memeRead, memeFindInSelection, memeAdd, memeEdit, memeStar, memeHide];
