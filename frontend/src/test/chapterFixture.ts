import type { Handler } from "./fakeIpc";

export interface ChapterRow {
  id: number;
  title: string;
  content: string;
  stagesRevision?: number;
}

/**
 * The catalogue and chapter reads over `rows`, all in one volume, as the rows
 * stand when each command is called: a test may change them in between.
 */
export function chapterReads(rows: ChapterRow[]): Record<string, Handler> {
  return {
    list_volumes: () => [
      {
        id: 10,
        title: "上卷",
        chapters: rows.map((r) => ({ id: r.id, volumeId: 10, title: r.title, wordCount: r.content.length, changeStatus: "clean", arcId: null })),
      },
    ],
    get_chapter: (a) => {
      // Asked for the first, it answers the first row, as the catalogue lists them.
      if (a.first === true && rows.length === 0) return null;
      const r = a.first === true ? rows[0] : rows.find((x) => x.id === a.chapterId)!;
      return {
        id: r.id,
        draftId: 1,
        title: r.title,
        content: r.content,
        contentHash: "h:" + r.content,
        wordCount: r.content.length,
        changeStatus: "clean",
        stagesManual: false,
        stagesRevision: r.stagesRevision ?? 0,
      };
    },
  };
}
