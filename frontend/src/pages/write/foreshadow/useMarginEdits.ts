// The registry edits the margin makes: from its notes' menu and from the edit
// dialog, each through the margin's edit runner with the place it was asked in.
import { useCallback, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { AnchorView, RegistrySelection } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";
import type { EditAnswer, EditSubject } from "../../foreshadow/ForeshadowEditDialog";
import { mainReveal, type Placed, type RevealNote } from "./marginLayout";
import { checkChoice, checkClue, checkReveal, LABELS, MarginEditRunner, PICK_CLUE_FIRST, sameBook, type EditPlace } from "./marginEdits";
import type { UndoMarker } from "./registerFlow";
import type { ChapterNumbering } from "./tracking";
import type { MarginSnapshot } from "./useMarginLayout";

const store = () => useAppStore.getState();

export interface MarginEditsInput {
  bookPath: string;
  chapterId: number;
  numbering: ChapterNumbering;
  snapshot: MarginSnapshot;
  openChapterId: () => number | null;
  undoMarker: () => UndoMarker;
}

export function useMarginEdits({ bookPath, chapterId, numbering, snapshot, openChapterId, undoMarker }: MarginEditsInput) {
  const [busy, setBusy] = useState(false);
  const [runner] = useState(() => new MarginEditRunner(setBusy));
  const [editing, setEditing] = useState<{ subject: EditSubject; note: Placed; revealId: number | null } | null>(null);

  const place = useCallback(
    (): EditPlace => ({ bookPath, bookRevision: store().bookRevision, chapterId, openChapterId, undoMarker }),
    [bookPath, chapterId, openChapterId, undoMarker],
  );

  // From the notes.
  const menuEdit = (label: string, send: () => Promise<{ result: unknown; undo: { id: number } | null }>) => {
    const at = place();
    runner.run(at, label, send).catch((failure) => {
      if (sameBook(at)) store().showToast(errorText(failure));
    });
  };
  const session = () => snapshot.registry.session;
  const freshChapter = () => api.foreshadowChapterRegistry(bookPath, chapterId);

  const acceptCurrent = (anchorId: number) => menuEdit(LABELS.accept, () => api.foreshadowAcceptCurrent(bookPath, session(), anchorId));
  const unlink = (row: RegistrySelection) => menuEdit(LABELS.unlink, () => api.foreshadowRemove(bookPath, session(), [row], "links"));
  const deleteClue = (clueId: number) => menuEdit(LABELS.deleteClue, () => api.foreshadowRemove(bookPath, session(), [{ clueId, revealId: null }], "clues"));
  const unbind = (note: RevealNote) =>
    menuEdit(LABELS.unbind, async () => {
      const fresh = await freshChapter();
      checkReveal(fresh, note.record.story.id, note.record.anchorId);
      return api.foreshadowBindReveal(bookPath, fresh.session, note.record.story.id, { none: true });
    });
  const deleteReveal = (note: RevealNote) =>
    menuEdit(LABELS.deleteReveal, async () => {
      const fresh = await freshChapter();
      checkReveal(fresh, note.record.story.id, note.record.anchorId);
      return api.foreshadowRemoveReveal(bookPath, fresh.session, note.record.story.id);
    });

  /** The edit dialog's answer as its edit; failures stay in the dialog. */
  const answerEdit = async (note: Placed, revealId: number | null, answer: EditAnswer) => {
    const at = place();
    if (note.kind === "reveal") {
      if (answer.kind !== "rename") throw PICK_CLUE_FIRST;
      await runner.run(at, LABELS.rename, async () => {
        const fresh = await freshChapter();
        checkReveal(fresh, note.record.story.id, note.record.anchorId);
        return api.foreshadowRenameReveal(bookPath, fresh.session, answer.revealId, answer.title);
      });
      return;
    }
    const row: RegistrySelection = { clueId: note.clueId, revealId };
    if (answer.kind === "rename") {
      await runner.run(at, LABELS.rename, async () => {
        const fresh = await freshChapter();
        checkClue(fresh, row);
        return api.foreshadowRenameReveal(bookPath, fresh.session, answer.revealId, answer.title);
      });
    } else if ("title" in answer.target) {
      const title = answer.target.title;
      await runner.run(at, LABELS.newReveal, async () => {
        const fresh = await freshChapter();
        checkClue(fresh, row);
        return api.foreshadowAssign(bookPath, fresh.session, [{ clueId: note.clueId, revealId: null }], { title });
      });
    } else {
      const revealId = answer.target.revealId;
      await runner.run(at, LABELS.existingReveal, async () => {
        const fresh = await api.foreshadowRegistry(bookPath);
        checkClue(fresh, row);
        checkChoice(fresh, note.clueId, revealId, numbering);
        return api.foreshadowAssign(bookPath, fresh.session, [row], { revealId });
      });
    }
  };

  const openEdit = (note: Placed) => {
    if (busy) return;
    const registry = snapshot.registry;
    const anchorOf = (id: number | null) => (id === null ? null : (registry.anchors.find((a) => a.id === id) ?? null));
    if (note.kind === "reveal") {
      const story = note.record.story;
      const sources = note.record.clues.map((c) => anchorOf(c.anchorId)).filter((a): a is AnchorView => a !== null);
      setEditing({ note, revealId: story.id, subject: { kind: "reveal", reveal: { story, source: anchorOf(story.anchorId) }, sources } });
      return;
    }
    const main = mainReveal(note.reveals);
    const group = registry.clues.find((c) => c.id === note.clueId);
    const passages = (group?.anchorIds ?? [note.record.anchorId]).map(anchorOf).filter((a): a is AnchorView => a !== null);
    setEditing({
      note,
      revealId: main?.story.id ?? null,
      subject: {
        kind: "clue",
        clue: { id: note.clueId, passages },
        ...(main ? { reveal: { story: main.story, source: anchorOf(main.story.anchorId) } } : {}),
        fromRegistry: false,
      },
    });
  };

  return { busy, runner, place, session, freshChapter, editing, setEditing, acceptCurrent, unlink, deleteClue, unbind, deleteReveal, answerEdit, openEdit };
}
