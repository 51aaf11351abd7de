import { api } from "../../bridge/api";
import type { OverviewRow, OverviewTable } from "../../bridge/wire";
import { homeApi } from "../../bridge/wireHome";
import { relationsApi } from "../../bridge/wireRelations";
import { clip, defineTool, fail, pageItems, requireFeature } from "./model";
import { idSchema, objectSchema, offsetSchema, textSchema } from "./schema";
import { pairChapters, pairRecord } from "./readingRelations";
import { WEAVE_TOOL } from "./readingWeave";

// Tools that read the arcs, the appearances of people per chapter and the
// relations between them. Every text they pass on is shortened.

const arcList = defineTool<{ offset?: number }>({
  name: "arc_list",
  module: "reading",
  risk: "read",
  title: "读取篇章",
  description: "列出当前稿的篇章和分篇、层级、起始章及所属章节数。",
  inputSchema: objectSchema({ offset: offsetSchema() }),
  run: async (args, context) => {
    const arcs = await api.listArcs(context.bookPath);
    const listed = arcs.map((a) => ({
      id: a.id,
      title: clip(a.title, 60),
      parentId: a.parentId,
      chapters: a.chapters,
      firstOrdinal: a.firstIndex === null ? null : a.firstIndex + 1,
    }));
    const page = pageItems(listed, args.offset ?? 0);
    return { summary: "查看了 " + page.total + " 项篇章", data: page };
  },
});

/** One chapter of the table: its number in the catalogue, and the answered column it sits in. */
interface ChapterColumn {
  number: number;
  chapterId: number;
  title: string;
  column: number;
}

/** A detailed table splits every column into its chapters; otherwise only single-chapter columns count. */
function chapterColumns(table: OverviewTable): ChapterColumn[] {
  if (table.chapterTitles) {
    const titles = table.chapterTitles;
    return table.columns.flatMap((c, column) =>
      c.chapterIds.map((chapterId, i) => ({ number: c.from + i, chapterId, title: titles[c.from + i - 1] ?? "", column })),
    );
  }
  return table.columns.flatMap((c, column) => (c.from === c.to ? [{ number: c.from, chapterId: c.chapterIds[0], title: c.firstTitle, column }] : []));
}

function mentionsIn(row: OverviewRow, at: ChapterColumn): number {
  if (!row.appearances) return row.cells[at.column] ?? 0;
  return row.appearances.filter(([number]) => number === at.number).reduce((sum, [, count]) => sum + count, 0);
}

const nameMatches = (name: string, query: string | undefined) => !query || name.includes(query);

const overviewRead = defineTool<{ query?: string; chapterNumber?: number; offset?: number }>({
  name: "overview_read",
  module: "reading",
  feature: "appearance",
  risk: "read",
  title: "查看人物出场",
  description: "查看当前稿各人物的提及次数和出场章数。传 chapterNumber 可按目录章次或集次查看当章出场人物。",
  inputSchema: objectSchema({ query: textSchema(80), chapterNumber: idSchema(), offset: offsetSchema() }),
  run: async (args, context) => {
    requireFeature("appearance");
    await context.flush();
    const { bookPath } = context;
    const table = await homeApi.overview(bookPath, { draftId: context.draftId ?? undefined, detailed: args.chapterNumber !== undefined });
    const query = args.query?.trim();
    if (args.chapterNumber === undefined) {
      const rows = table.rows
        .filter((r) => nameMatches(r.name, query))
        .map((r) => ({ entityId: r.entityId, name: clip(r.name, 60), chapters: r.chapters, mentions: r.total, hidden: r.hidden }));
      const page = pageItems(rows, args.offset ?? 0);
      context.remember(
        "entity",
        page.items.map((r) => r.entityId),
      );
      return { summary: "查看了人物出场", data: { ...page, chapterCount: table.chapterCount, unseen: table.unseen } };
    }
    const at = chapterColumns(table).find((c) => c.number === args.chapterNumber);
    if (!at) fail("在当前稿的目录里找不到这个章次或集次");
    const rows = table.rows
      .map((r) => ({ entityId: r.entityId, name: r.name, mentions: mentionsIn(r, at) }))
      .filter((r) => r.mentions > 0 && nameMatches(r.name, query))
      .sort((a, b) => b.mentions - a.mentions)
      .map((r) => ({ ...r, name: clip(r.name, 60) }));
    const page = pageItems(rows, args.offset ?? 0);
    context.remember(
      "entity",
      page.items.map((r) => r.entityId),
    );
    context.remember("chapter", [at.chapterId]);
    return { summary: "查看了当章出场人物", data: { ...page, chapterId: at.chapterId, title: clip(at.title, 90) } };
  },
});

const PAIRS_PER_PAGE = 20;

const relationRead = defineTool<{ query?: string; chapterId?: number; offset?: number }>({
  name: "relation_read",
  module: "reading",
  feature: "relations",
  risk: "read",
  title: "查看人物关系",
  description: "查看人物关系和最近的关系变化，可按人物名过滤，或通过已查得的章节编号查看阶段关系。",
  inputSchema: objectSchema({ query: textSchema(80), chapterId: idSchema(), offset: offsetSchema() }),
  run: async (args, context) => {
    requireFeature("relations");
    if (args.chapterId !== undefined) context.require("chapter", [args.chapterId]);
    const read = await relationsApi.read(context.bookPath, { cutoffChapterId: args.chapterId ?? null, wholeBook: args.chapterId === undefined });
    const query = args.query?.trim();
    const pairs = read.pairs.filter((p) => !query || p.a.name.includes(query) || p.b.name.includes(query)).map(pairRecord);
    const page = pageItems(pairs, args.offset ?? 0, PAIRS_PER_PAGE);
    context.remember(
      "pair",
      page.items.map((p) => p.pairKey),
    );
    context.remember("chapter", pairChapters(page.items));
    const people = page.items.flatMap((p) => p.people.map((person) => person.entityId)).filter((id): id is number => typeof id === "number");
    context.remember("entity", people);
    return { summary: "查看了人物关系，匹配 " + page.total + " 组", data: page };
  },
});

export const READING_TOOLS = [arcList, overviewRead, relationRead, WEAVE_TOOL];
