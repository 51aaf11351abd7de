import { api } from "../../bridge/api";
import type { CatalogueChapter } from "../../bridge/wire";
import { vidozodApi } from "../../bridge/wireVidozod";
import { useAppStore } from "../../store/appStore";
import { openChapterId } from "./location";
import { clip, defineTool, fail, pageItems } from "./model";
import { codePoints, idSchema, objectSchema, offsetSchema, textSchema } from "./schema";
import type { ToolContext } from "./types";

// Tools on the chapters of the current draft: the catalogue, reading a
// chapter by pages, searching the text, and creating or renaming a chapter.

/** The given chapter, else the one open on the write page; either must be one the model was shown. */
export function targetChapterId(chapterId: number | undefined, context: ToolContext): number {
  const id = chapterId ?? openChapterId();
  if (id === null) fail("请先打开一章，或用章节列表查到章节编号");
  context.require("chapter", [id]);
  return id;
}

/** The catalogue, the editor and the arc views show chapter titles and text. */
function chaptersChanged(bookPath: string): void {
  const s = useAppStore.getState();
  s.arcsChanged(bookPath);
  s.bumpTextVersion();
}

const VOLUMES_SENT = 20;

const chapterList = defineTool<{ query?: string; offset?: number }>({
  name: "chapter_list",
  module: "chapter",
  risk: "read",
  title: "读取章节目录",
  description: "按读序列出当前稿的章或集、卷、标题、字数、篇章和改动状态。可按标题过滤或翻页。",
  inputSchema: objectSchema({ query: textSchema(100), offset: offsetSchema() }),
  run: async (args, context) => {
    const volumes = await api.listVolumes(context.bookPath);
    // Numbered before filtering, so a found chapter keeps its place in the reading order.
    const all = volumes.flatMap((v) =>
      v.chapters.map((c) => ({
        id: c.id,
        title: clip(c.title, 90),
        wordCount: c.wordCount,
        arcId: c.arcId,
        changeStatus: c.changeStatus,
        volumeId: c.volumeId,
        volume: clip(v.title, 60),
      })),
    );
    const numbered = all.map((c, i) => ({ ...c, ordinal: i + 1 }));
    const query = args.query?.trim() ?? "";
    const kept = query ? numbered.filter((c) => c.title.includes(query) || c.volume.includes(query)) : numbered;
    const page = pageItems(kept, args.offset ?? 0);
    context.remember(
      "chapter",
      page.items.map((c) => c.id),
    );
    const volumeIds = volumes.flatMap((v) => (v.id === null ? [] : [v.id]));
    context.remember("volume", volumeIds);
    const listed = volumes.slice(0, VOLUMES_SENT).map((v) => ({ id: v.id, title: clip(v.title, 50) }));
    return { summary: "目录匹配 " + page.total + " 章", data: { ...page, volumes: listed } };
  },
});

const READ_PAGE = 3000;

const chapterRead = defineTool<{ chapterId?: number; offset?: number }>({
  name: "chapter_read",
  module: "chapter",
  risk: "read",
  title: "读取章节正文",
  description: "作者要求读正文时按页读取当前章或已查到的章。每页最多 3000 字，offset 是 Unicode 字符偏移。",
  inputSchema: objectSchema({ chapterId: idSchema(), offset: offsetSchema(10000000) }),
  run: async (args, context) => {
    const id = targetChapterId(args.chapterId, context);
    await context.flush();
    const chapter = await api.getChapter(context.bookPath, id);
    const points = [...chapter.content];
    const offset = args.offset ?? 0;
    const excerpt = points.slice(offset, offset + READ_PAGE);
    const end = offset + excerpt.length;
    return {
      summary: "发送了《" + clip(chapter.title, 60) + "》正文 " + excerpt.length + " 字",
      data: { chapterId: id, title: clip(chapter.title, 90), excerpt: excerpt.join(""), nextOffset: end < points.length ? end : null },
    };
  },
});

const textSearch = defineTool<{ query: string; offset?: number }>({
  name: "text_search",
  module: "chapter",
  risk: "read",
  title: "搜索全文",
  description: "按原字搜索当前稿，每页最多二十处，只读命中词前后各四十字。可用结果偏移继续翻页。",
  inputSchema: objectSchema({ query: textSchema(80), offset: offsetSchema() }, "query"),
  run: async (args, context) => {
    await context.flush();
    const offset = args.offset ?? 0;
    const found = await vidozodApi.searchText(context.bookPath, args.query, offset);
    const page = pageItems(found.hits.map((hit) => ({ ...hit, title: clip(hit.title, 60) })));
    // When the page cut the hits, the next call starts at the first hit not sent.
    const nextOffset = page.nextOffset !== null ? offset + page.nextOffset : found.nextOffset;
    context.remember(
      "chapter",
      page.items.map((hit) => hit.chapterId),
    );
    const sent = page.items.reduce((sum, hit) => sum + codePoints(hit.excerpt), 0);
    return { summary: "搜索命中 " + page.items.length + " 处，发送了正文片段 " + sent + " 字", data: { hits: page.items, nextOffset } };
  },
});

const chapterCreate = defineTool<{ title?: string; volumeId?: number }>({
  name: "chapter_create",
  module: "chapter",
  risk: "write",
  title: "新建章节",
  description: "在当前稿中建一章空白正文，可给标题。没有卷编号时放在最后一卷；指定卷前先查章节目录。",
  inputSchema: objectSchema({ title: textSchema(120), volumeId: idSchema() }),
  prepare: async (args, context) => {
    if (args.volumeId !== undefined) context.require("volume", [args.volumeId]);
    const { bookPath } = context;
    return {
      summary: args.title !== undefined ? "新建《" + args.title + "》" : "新建一章",
      run: async () => {
        const created: CatalogueChapter = await api.createChapter(bookPath, args.volumeId ?? null, context.draftId ?? undefined, args.title);
        context.remember("chapter", [created.id]);
        chaptersChanged(bookPath);
        return {
          summary: "已新建《" + created.title + "》",
          data: { id: created.id, title: created.title },
          undo: async () => {
            await api.deleteChapter(bookPath, created.id, undefined, created);
            chaptersChanged(bookPath);
          },
        };
      },
    };
  },
});

const chapterRename = defineTool<{ chapterId?: number; title: string }>({
  name: "chapter_rename",
  module: "chapter",
  risk: "write",
  title: "修改章名",
  description: "修改指定章的标题，省略章节编号时用当前打开的章。指定其他章前先查目录。",
  inputSchema: objectSchema({ chapterId: idSchema(), title: textSchema(120) }, "title"),
  prepare: async (args, context) => {
    const id = targetChapterId(args.chapterId, context);
    const { bookPath } = context;
    const old = (await api.getChapter(bookPath, id)).title;
    return {
      summary: "《" + old + "》改为《" + args.title + "》",
      run: async () => {
        const stored = await api.renameChapter(bookPath, id, args.title, old);
        chaptersChanged(bookPath);
        return {
          summary: "已改名为《" + stored + "》",
          data: { chapterId: id, title: stored },
          undo: async () => {
            await api.renameChapter(bookPath, id, old, stored);
            chaptersChanged(bookPath);
          },
        };
      },
    };
  },
});

export const CHAPTER_TOOLS = [chapterList, chapterRead, textSearch, chapterCreate, chapterRename];
