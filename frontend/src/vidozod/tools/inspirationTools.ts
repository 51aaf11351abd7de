import { inspirationLibrary, type InspirationEntry, type InspirationItem } from "../../bridge/wireInspiration";
import { companionInsertion } from "../../pages/write/inspiration/insertTarget";
import { insertableText } from "../../pages/write/inspiration/insertText";
import { clip, defineTool, fail } from "./model";
import { arraySchema, enumSchema, flagSchema, idSchema, objectSchema, offsetSchema, textSchema } from "./schema";
import type { ToolContext } from "./types";

// Tools on the inspiration library: finding, reading, recording, editing,
// discarding and inserting items. The library is not a book's, so these
// calls take no book path; private and discarded items never reach the model.

const UNREADABLE = "这条灵感无法读取。";
const NOTHING_TO_INSERT = "这条灵感没有可插入的文字。";
const CHANGED_SINCE = "灵感内容已经修改，请重新确认。";
const EDITED_SINCE = "这条灵感已有新改动，请在灵感库核对。";

const NO_TARGET = "先打开要插入灵感的章节或剧集，并把光标放在目标位置。";

const SEARCH_PAGE = 12;

/** The editor's insertion throws its texts bare; the agent shows them as the tool's failure. */
async function asFailure<T>(step: () => Promise<T>): Promise<T> {
  try {
    return await step();
  } catch (failure) {
    if (typeof failure === "string") fail(failure);
    throw failure;
  }
}

const readable = (item: InspirationItem) => !item.private && item.deletedAt === null;

/** The item as the model sees it, with its texts clipped to the given lengths. */
function itemView(item: InspirationItem, bodyMost: number, noteMost: number) {
  const body = item.kind === "image" ? item.ocr : item.body;
  return {
    id: item.id,
    kind: item.kind,
    body: clip(body, bodyMost),
    note: clip(item.note, noteMost),
    tags: item.tags,
    bookUid: item.bookUid,
    used: item.uses.length > 0,
  };
}

/** `inspirationForModel`: the full view of a readable item. */
export function inspirationForModel(item: InspirationItem) {
  if (!readable(item)) fail(UNREADABLE);
  return itemView(item, 800, 300);
}

/** Reads an item the model was shown; it must be readable. */
async function readItem(id: number, context: ToolContext): Promise<InspirationItem> {
  context.require("inspiration", [id]);
  const item = await inspirationLibrary.get(id);
  inspirationForModel(item);
  return item;
}

const inspirationSearch = defineTool<{ query?: string; tag?: string; unused?: boolean; offset?: number }>({
  name: "inspiration_search",
  module: "inspiration",
  feature: "inspiration",
  risk: "read",
  title: "搜索灵感库",
  description: "在灵感库搜索文字、备注、标签和来源，可只看没用过的灵感。读一条或编辑前先查编号。",
  inputSchema: objectSchema({ query: textSchema(80), tag: textSchema(40), unused: flagSchema(), offset: offsetSchema() }),
  run: async (args, context) => {
    const offset = args.offset ?? 0;
    const query = {
      text: args.query ?? "",
      ...(args.tag !== undefined ? { tag: args.tag } : {}),
      forAssistant: true,
      scope: args.unused === true ? ("unused" as const) : ("all" as const),
      offset,
      limit: SEARCH_PAGE,
    };
    const answered = await inspirationLibrary.list(query);
    // Bounded even if the back end answers more than asked.
    const items = answered
      .slice(0, SEARCH_PAGE)
      .filter(readable)
      .map((item) => itemView(item, 100, 80));
    context.remember(
      "inspiration",
      items.map((item) => item.id),
    );
    const nextOffset = answered.length >= SEARCH_PAGE ? offset + SEARCH_PAGE : null;
    return { summary: "找到了 " + items.length + " 条灵感", data: { items, nextOffset } };
  },
});

const inspirationRead = defineTool<{ id: number }>({
  name: "inspiration_read",
  module: "inspiration",
  feature: "inspiration",
  risk: "read",
  title: "读一条灵感",
  description: "按搜索到的灵感编号打开正文、备注、标签及使用状态。图片仅提供识别出的文字。",
  inputSchema: objectSchema({ id: idSchema() }, "id"),
  run: async (args, context) => {
    const item = await readItem(args.id, context);
    return { summary: "已读取灵感", data: inspirationForModel(item) };
  },
});

const inspirationAdd = defineTool<{ body: string; inbox?: boolean }>({
  name: "inspiration_add",
  module: "inspiration",
  feature: "inspiration",
  risk: "write",
  title: "记一条文字灵感",
  description: "把作者给出的文字记为一条灵感，可选择放到收件箱，默认分给当前作品。",
  inputSchema: objectSchema({ body: textSchema(2000), inbox: flagSchema() }, "body"),
  prepare: async (args, context) => ({
    summary: args.inbox === true ? "记一条文字灵感到收件箱" : "记一条文字灵感",
    details: [clip(args.body, 140)],
    run: async () => {
      context.check();
      const id = await inspirationLibrary.addText(args.body, true, args.inbox === true ? "inbox" : "current");
      context.remember("inspiration", [id]);
      return {
        summary: "已收录文字灵感",
        data: { id },
        undo: async () => {
          await inspirationLibrary.remove(id, false);
        },
      };
    },
  }),
});

const sameTags = (a: readonly string[], b: readonly string[]) => {
  const left = new Set(a);
  const right = new Set(b);
  return left.size === right.size && [...left].every((tag) => right.has(tag));
};

async function destinationBook(destination: "current" | "inbox"): Promise<string | null> {
  if (destination === "inbox") return null;
  return (await inspirationLibrary.catalog()).currentBook?.uid ?? null;
}

const inspirationEdit = defineTool<{ id: number; note?: string; tags?: string[]; destination?: "current" | "inbox" }>({
  name: "inspiration_edit",
  module: "inspiration",
  feature: "inspiration",
  risk: "write",
  title: "编辑灵感",
  description: "给已查到的灵感改备注、标签，或改分到当前作品或收件箱。省略的字段保留原值。",
  inputSchema: objectSchema(
    {
      id: idSchema(),
      note: { type: "string", maxLength: 800 },
      tags: arraySchema(textSchema(60), 20, 0),
      destination: enumSchema(["current", "inbox"]),
    },
    "id",
  ),
  run: async (args, context) => {
    const old = await readItem(args.id, context);
    const bookUid = args.destination === undefined ? old.bookUid : await destinationBook(args.destination);
    const written: InspirationEntry = {
      body: old.body,
      note: args.note ?? old.note,
      tags: args.tags ?? old.tags,
      bookUid,
      starred: old.starred,
      private: old.private,
    };
    context.check();
    await inspirationLibrary.update(args.id, written, { note: old.note, bookUid: old.bookUid });
    return {
      summary: "已更新灵感",
      data: { id: args.id },
      undo: async () => {
        const now = await inspirationLibrary.get(args.id);
        if (now.note !== written.note || now.bookUid !== written.bookUid || !sameTags(now.tags, written.tags)) fail(EDITED_SINCE);
        const restored: InspirationEntry = { body: now.body, note: old.note, tags: old.tags, bookUid: old.bookUid, starred: now.starred, private: now.private };
        await inspirationLibrary.update(args.id, restored, { note: now.note, bookUid: now.bookUid });
      },
    };
  },
});

const inspirationDelete = defineTool<{ id: number }>({
  name: "inspiration_delete",
  module: "inspiration",
  feature: "inspiration",
  risk: "write",
  alwaysAsk: true,
  title: "将灵感移到回收站",
  description: "把已查到的一条灵感移入回收站，可以在灵感库恢复或通过vu撤销。",
  inputSchema: objectSchema({ id: idSchema() }, "id"),
  prepare: async (args, context) => {
    const item = await readItem(args.id, context);
    return {
      summary: "将灵感移到回收站",
      details: [clip(insertableText(item), 140)],
      run: async () => {
        context.check();
        await inspirationLibrary.remove(args.id, false);
        return {
          summary: "已将灵感移到回收站",
          data: { id: args.id },
          undo: async () => {
            await inspirationLibrary.remove(args.id, true);
          },
        };
      },
    };
  },
});

const inspirationInsert = defineTool<{ id: number }>({
  name: "inspiration_insert",
  module: "inspiration",
  feature: "inspiration",
  risk: "confirm",
  title: "把灵感文字插到写作光标",
  description: "把已查到的灵感文字插入当前打开的正文或剧本。先请作者放好光标，确认后插入并标记已用。",
  inputSchema: objectSchema({ id: idSchema() }, "id"),
  prepare: async (args, context) => {
    const text = insertableText(await readItem(args.id, context));
    if (text === "") fail(NOTHING_TO_INSERT);
    if (context.draftId === null) fail(NO_TARGET);
    const draftId = context.draftId;
    const target = await asFailure(async () => companionInsertion(context.bookPath, draftId));
    return {
      summary: "插入灵感到「" + target.label + "」",
      details: [clip(text, 140)],
      run: async () => {
        await context.flush();
        context.check();
        if (insertableText(await readItem(args.id, context)) !== text) fail(CHANGED_SINCE);
        return { summary: await asFailure(() => target.apply(args.id, text)) };
      },
    };
  },
});

export const INSPIRATION_TOOLS = [inspirationSearch, inspirationRead, inspirationAdd, inspirationEdit, inspirationDelete, inspirationInsert];
