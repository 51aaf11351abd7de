import { api } from "../../bridge/api";
import { clip, defineTool, fail } from "./model";
import { idSchema, objectSchema } from "./schema";

// Tools about the book as a whole: its figures, its drafts and switching
// between them.

const bookInfo = defineTool({
  name: "book_info",
  module: "book",
  risk: "read",
  title: "读取作品统计",
  description: "查看作品名称、当前稿的章节数、累计与今日写作字数。",
  inputSchema: objectSchema({}),
  run: async (_args, context) => {
    const [book, stats] = await Promise.all([api.currentBook(), api.wordStats(context.bookPath, context.draftId ?? undefined)]);
    return {
      summary: "查看了作品统计",
      data: { title: clip(book?.title ?? "", 120), chapterCount: book?.chapterCount ?? null, ...stats },
    };
  },
});

const DRAFTS_MOST = 32;

const draftList = defineTool({
  name: "draft_list",
  module: "book",
  risk: "read",
  title: "读取稿件列表",
  description: "列出这部作品的可用稿件、类型和字数，切换稿件前先用它查稿件编号。",
  inputSchema: objectSchema({}),
  run: async (_args, context) => {
    const [state, stats] = await Promise.all([api.drafts(context.bookPath), api.draftWordStats(context.bookPath)]);
    const words = new Map((stats ?? []).map(([id, figures]) => [id, figures.bookWords]));
    // A screenplay draft whose file is gone cannot be switched to.
    const drafts = (state.drafts ?? [])
      .filter((d) => !(d.kind === "script" && d.missing))
      .slice(0, DRAFTS_MOST)
      .map((d) => ({ id: d.id, title: clip(d.title ?? "", 70), kind: d.kind ?? null, words: words.get(d.id) ?? null }));
    context.remember(
      "draft",
      drafts.map((d) => d.id),
    );
    return { summary: "查看了 " + drafts.length + " 份稿件", data: { current: state.currentDraftId ?? null, drafts } };
  },
});

const draftSwitch = defineTool<{ draftId: number }>({
  name: "draft_switch",
  module: "book",
  risk: "nav",
  extra: true,
  title: "切换稿件",
  description: "切换到同一部作品的另一份稿件。先用 draft_list 取得编号，该操作会结束旧稿的撤销记录。",
  inputSchema: objectSchema({ draftId: idSchema() }, "draftId"),
  run: async (args, context) => {
    context.require("draft", [args.draftId]);
    if (!(await context.switchDraft(args.draftId))) fail("未能切换稿件");
    return { summary: "已切换稿件" };
  },
});

export const BOOK_TOOLS = [bookInfo, draftList, draftSwitch];
