// Registering a passage selected in the chapter editor: as a clue, or as the
// passage of a reveal. Both run through the foreshadow undo stack with the
// editor's undo marker, so the editor's undo key takes them back in turn.
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { RegistryEditAnswer, RegistryView, SourceInput } from "../../../bridge/wireForeshadow";
import { isModuleOn, useAppStore } from "../../../store/appStore";
import { openPage } from "../../../store/navigation";
import { BOOK_SWITCHED, runForeshadowEdit } from "../../foreshadow/undoStack";
import { readForeshadowMarks, writeForeshadowMarks } from "./foreshadowMarks";
import { selectionToSourceInput, type TextSelection } from "./tracking";

export const CHAPTER_SWITCHED = "当前章节已切换，请重新操作。";
export const SELECTION_MOVED = "选中的原文已经变动，请重新选中文字。";
export const WAITING_REVEAL_CHANGED = "这条待揭示记录已变化，请重新选择。";
export const ALREADY_REGISTERED = "这段已经登记过了";
export const REGISTERED = "已登记伏笔";
export const MARKED = "已记为揭示";

const store = () => useAppStore.getState();

/** The editor's undo marker: the order a registry edit from the editor takes, and what to do once it brought a token. */
export interface UndoMarker {
  order: number;
  committed: () => void;
}

/** Where a registration was started: the book as it was then, and the write page's open chapter now. */
export interface RegisterPlace {
  bookPath: string;
  bookRevision: number;
  chapterId: number;
  openChapterId: () => number | null;
}

export type MarkChoice = { title: string; clueIds: number[] } | { revealId: number };

export interface LibraryFocus {
  chapterId: number;
  clueId?: number;
  sceneId?: number;
  mode?: "pending" | "fulfilled";
}

export function placeOf(chapterId: number, openChapterId: () => number | null): RegisterPlace | null {
  const s = store();
  return s.book ? { bookPath: s.book.path, bookRevision: s.bookRevision, chapterId, openChapterId } : null;
}

const sameBook = (place: RegisterPlace) => store().book?.path === place.bookPath && store().bookRevision === place.bookRevision;

function check(place: RegisterPlace): void {
  if (!sameBook(place)) throw BOOK_SWITCHED;
  if (place.openChapterId() !== place.chapterId) throw CHAPTER_SWITCHED;
}

/** The chapter's stored content and a registry view, read together; the selection as a passage of that content. */
async function loadPassage(
  place: RegisterPlace,
  selection: TextSelection,
  view: () => Promise<RegistryView>,
): Promise<{ registry: RegistryView; passage: SourceInput }> {
  check(place);
  const [chapter, registry] = await Promise.all([api.getChapter(place.bookPath, place.chapterId), view()]);
  check(place);
  const passage = selectionToSourceInput(place.chapterId, chapter.content, selection);
  if (!passage) throw SELECTION_MOVED;
  return { registry, passage };
}

/** Sends one edit through the stack with the marker's order; the marker is committed when the edit changed rows. */
async function sendMarked<T>(place: RegisterPlace, marker: UndoMarker, call: () => Promise<RegistryEditAnswer<T>>): Promise<{ result: T; changed: boolean }> {
  let changed = false;
  const result = await runForeshadowEdit(
    place.bookPath,
    async () => {
      const answer = await call();
      changed = answer.undo !== null;
      if (changed && sameBook(place)) marker.committed();
      return answer;
    },
    marker.order,
    null,
  );
  return { result, changed };
}

/** The toast after a registration: the way to the library page, or to the marks when they are hidden. */
export function registrationToast(bookPath: string, text: string, focus: LibraryFocus | null): void {
  const s = store();
  if (s.book?.path !== bookPath) return;
  if (!isModuleOn(s.prefs, "foreshadow")) {
    s.showToast(text);
    return;
  }
  if (readForeshadowMarks() === "off") {
    s.showToast({ text: `${text}（伏笔标记已隐藏）`, module: "foreshadow", action: { label: "显示", run: () => writeForeshadowMarks("on") } });
    return;
  }
  s.showToast({
    text,
    module: "foreshadow",
    action: focus ? { label: "查看伏笔", run: () => void openPage({ view: "tools", tool: "foreshadow", focus }) } : undefined,
  });
}

/** Registers the selection as a clue; failures come as toasts while the same book is open. */
export async function registerSelection(place: RegisterPlace, selection: TextSelection, marker: UndoMarker): Promise<void> {
  try {
    const { registry, passage } = await loadPassage(place, selection, () => api.foreshadowChapterRegistry(place.bookPath, place.chapterId));
    const { result, changed } = await sendMarked(place, marker, () => api.foreshadowRegisterClue(place.bookPath, registry.session, passage));
    if (changed) registrationToast(place.bookPath, REGISTERED, { chapterId: place.chapterId, clueId: result });
    else registrationToast(place.bookPath, ALREADY_REGISTERED, null);
  } catch (failure) {
    if (sameBook(place)) store().showToast(errorText(failure));
  }
}

/** Makes the selection a reveal's passage; failures are thrown for the dialog to show. */
export async function markSelection(place: RegisterPlace, selection: TextSelection, choice: MarkChoice, marker: UndoMarker): Promise<number> {
  const { registry, passage } = await loadPassage(place, selection, () => api.foreshadowRegistry(place.bookPath));
  let revealId: number;
  if ("revealId" in choice) {
    const waiting = registry.reveals.find((r) => r.id === choice.revealId);
    if (!waiting || waiting.anchorId !== null) throw WAITING_REVEAL_CHANGED;
    revealId = choice.revealId;
    await sendMarked(place, marker, () => api.foreshadowBindReveal(place.bookPath, registry.session, revealId, { passage }));
  } else {
    ({ result: revealId } = await sendMarked(place, marker, () =>
      api.foreshadowMarkReveal(place.bookPath, registry.session, passage, choice.title, choice.clueIds),
    ));
  }
  registrationToast(place.bookPath, MARKED, { chapterId: place.chapterId, sceneId: revealId, mode: "fulfilled" });
  return revealId;
}
