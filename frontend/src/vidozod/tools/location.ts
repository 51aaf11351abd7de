import { api } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import { chapterIdOf } from "../../store/pages";
import { clip, pageLabel } from "./model";

// Where the author is, as the companion tells the model.

export interface ToolLocation {
  book: string;
  draft?: { id: number; title: string; kind: string | null };
  space: string;
  chapter?: { id: number; title: string };
}

/** The page id of the current page; the foreshadow page showing its scan counts as the scan page. */
export function currentPageId(): string | null {
  const s = useAppStore.getState();
  const page = s.history?.entries[s.history.index];
  if (s.view === "tools" && page?.view === "tools" && page.scan) return "foreshadow";
  return s.view;
}

/** The chapter shown on the write page, or null on any other page. */
export function openChapterId(): number | null {
  const s = useAppStore.getState();
  if (s.view !== "write") return null;
  const page = s.history?.entries[s.history.index];
  if (page?.view !== "write") return null;
  const id = chapterIdOf(page);
  return typeof id === "number" ? id : null;
}

async function openChapter(bookPath: string, draftId: number): Promise<ToolLocation["chapter"]> {
  const id = openChapterId();
  if (id === null) return undefined;
  const volumes = await api.listVolumes(bookPath, draftId);
  const found = volumes.flatMap((v) => v.chapters).find((c) => c.id === id);
  return found ? { id: found.id, title: clip(found.title, 100) } : undefined;
}

export async function currentLocation(bookPath: string): Promise<ToolLocation> {
  const s = useAppStore.getState();
  const draft = s.drafts.find((d) => d.id === s.draftId);
  const space = pageLabel(currentPageId() ?? "");
  const chapter = await openChapter(bookPath, s.draftId);
  const book = clip(s.book?.title ?? "", 80);
  // Keys in the order the model reads them: book, draft, space, chapter.
  return {
    book,
    ...(draft ? { draft: { id: draft.id, title: clip(draft.title ?? "", 80), kind: draft.kind ?? null } } : {}),
    space,
    ...(chapter ? { chapter } : {}),
  };
}
