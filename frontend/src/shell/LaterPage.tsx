import { api } from "../bridge";
import { runDraftCommand } from "../drafts/runDraftCommand";
import { useAppStore } from "../store/appStore";
import { switchDraft } from "../store/navigation";
import { kindTitle } from "../store/pages";

// Said in the panel of a page kind that has no page yet, instead of leaving it blank.
export function laterText(view: string): string {
  return `「${kindTitle(view)}」在后续版本提供。`;
}

/** The one line a page that comes later shows. */
export function LaterPage({ view }: { view: string }) {
  return (
    <div className="later-page">
      <p className="later-line">{laterText(view)}</p>
    </div>
  );
}

/** Makes a novel draft for a book that has only screenplays; a failure goes to the toast. */
export async function enableNovelDraft(): Promise<void> {
  const failure = await runDraftCommand((path) => api.enableDiradDraft(path));
  if (failure) useAppStore.getState().showToast(failure);
}

/** The way from a screenplay draft to the novel: back to it, or a new one where the book has none. */
export function NovelDraftButton() {
  const novel = useAppStore((s) => s.drafts.find((d) => d.kind !== "script" && !d.missing));
  const bookChanging = useAppStore((s) => s.bookChanging);
  return novel ? (
    <button type="button" className="button" disabled={bookChanging} onClick={() => void switchDraft(novel.id, true)}>
      回到小说稿
    </button>
  ) : (
    <button type="button" className="button" disabled={bookChanging} onClick={() => void enableNovelDraft()}>
      新建小说稿
    </button>
  );
}

/** A screenplay draft's write page while its own page is not loaded: the novel draft is one click away. */
export function ScreenplayLater() {
  return (
    <div className="later-page">
      <p className="later-line">剧本的写作页在后续版本提供，小说稿可以照常写。</p>
      <NovelDraftButton />
    </div>
  );
}
