import { api, type ArcAssignment, type CatalogueVolume } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { readAssignmentUndo } from "./arcs";
import { flatChapters, moveSequence } from "./catalogue";
import { moveNotice, orderPuttingBack, type DropMove } from "./catalogueDrag";
import type { DecideAnswer } from "./deleteDecision";

const store = () => useAppStore.getState();

/** What the write page was showing when an operation began; a later answer counts only while it holds. */
export interface PageGuard {
  bookPath: string;
  valid: () => boolean;
}

export function notePage(): PageGuard | null {
  const s = store();
  const bookPath = s.book?.path;
  if (!bookPath) return null;
  const { bookRevision, pageRevision, draftId } = s;
  return {
    bookPath,
    valid: () => {
      const now = store();
      return (
        now.book?.path === bookPath && now.bookRevision === bookRevision && now.pageRevision === pageRevision && now.draftId === draftId && now.view === "write"
      );
    },
  };
}

export function notify(failure: unknown): void {
  store().showToast(errorText(failure));
}

/** The parts of the write page the catalogue actions drive. */
export interface WritePageContext {
  volumes: () => CatalogueVolume[];
  activeId: () => number | null;
  /** Reads catalogue and word statistics again; rejects with the failure. */
  reload: (guard: PageGuard) => Promise<CatalogueVolume[] | null>;
  open: (chapterId: number | null) => void;
  setVolumes: (change: (volumes: CatalogueVolume[]) => CatalogueVolume[]) => void;
  reveal: (ids: number[]) => void;
  decide: (ids: number[]) => Promise<DecideAnswer>;
}

export function writeActions(page: WritePageContext) {
  /** Runs a step and shows its failure, while the page is still the one that asked. */
  const attempt = async <T>(guard: PageGuard, step: () => Promise<T>): Promise<{ ok: true; value: T } | { ok: false }> => {
    try {
      return { ok: true, value: await step() };
    } catch (failure) {
      if (guard.valid()) notify(failure);
      return { ok: false };
    }
  };
  const quietReload = async (guard: PageGuard) => {
    try {
      await page.reload(guard);
    } catch {
      // The failure of the command itself was already shown.
    }
  };

  return {
    create: async (volumeId: number | null) => {
      const guard = notePage();
      if (!guard) return;
      await store().flushPending();
      if (!guard.valid()) return;
      const made = await attempt(guard, () => api.createChapter(guard.bookPath, volumeId));
      if (!made.ok || !guard.valid()) return;
      const reloaded = await attempt(guard, () => page.reload(guard));
      if (reloaded.ok && guard.valid()) page.open(made.value.id);
    },

    reorder: async (volumeId: number | null, orderedIds: number[], move?: DropMove) => {
      const guard = notePage();
      if (!guard) return;
      const before =
        page
          .volumes()
          .find((v) => v.id === volumeId)
          ?.chapters.map((c) => c.id) ?? [];
      const sent = await attempt(guard, () => api.reorderChapters(guard.bookPath, volumeId, orderedIds));
      if (!guard.valid()) return;
      if (!sent.ok) {
        await quietReload(guard);
        return;
      }
      // The arc the chapter takes where it landed, so that no arc is drawn in two pieces.
      let arcUndo: ArcAssignment[] | null = null;
      let shown = move;
      if (move?.arcId !== undefined) {
        const sentArcs: ArcAssignment[] = [{ chapterId: move.chapterId, arcId: move.arcId }];
        const assigned = await attempt(guard, () => api.setChapterArcs(guard.bookPath, sentArcs));
        if (!guard.valid()) return;
        if (assigned.ok) {
          arcUndo = readAssignmentUndo(assigned.value, sentArcs);
          store().arcsChanged(guard.bookPath);
        } else shown = { ...move, arcId: undefined };
      }
      await attempt(guard, () => page.reload(guard));
      if (!shown || !guard.valid()) return;
      store().showToast(moveNotice(shown), { label: "撤销", run: () => void undoMove(guard.bookPath, volumeId, before, shown.chapterId, arcUndo) });
    },

    move: async (chapterId: number, volumeId: number, toStart: boolean) => {
      const guard = notePage();
      if (!guard) return;
      const sent = await attempt(guard, () => api.moveChapter(guard.bookPath, chapterId, volumeId, toStart));
      if (sent.ok && guard.valid()) await attempt(guard, () => page.reload(guard));
    },

    moveMany: async (ids: number[], volumeId: number, toStart: boolean) => {
      const guard = notePage();
      if (!guard) return;
      let allMoved = true;
      for (const id of moveSequence(ids, toStart)) {
        const sent = await attempt(guard, () => api.moveChapter(guard.bookPath, id, volumeId, toStart));
        if (!guard.valid()) return;
        if (!sent.ok) {
          allMoved = false;
          break;
        }
      }
      await quietReload(guard);
      if (allMoved && guard.valid()) page.reveal(ids);
    },

    createVolume: async (): Promise<number | null> => {
      const guard = notePage();
      if (!guard) return null;
      const made = await attempt(guard, () => api.createVolume(guard.bookPath));
      if (!made.ok || !guard.valid()) return null;
      await attempt(guard, () => page.reload(guard));
      return guard.valid() ? made.value.id : null;
    },

    renameVolume: async (volumeId: number, title: string) => {
      const guard = notePage();
      if (!guard) return;
      const stored = await attempt(guard, () => api.renameVolume(guard.bookPath, volumeId, title));
      if (!stored.ok || !guard.valid()) return;
      page.setVolumes((volumes) => volumes.map((v) => (v.id === volumeId ? { ...v, title: stored.value } : v)));
    },

    deleteVolume: async (volumeId: number) => {
      const guard = notePage();
      if (!guard) return;
      const done = await attempt(guard, () => api.deleteVolume(guard.bookPath, volumeId));
      if (done.ok && guard.valid()) await attempt(guard, () => page.reload(guard));
    },

    deleteOne: async (chapterId: number): Promise<boolean> => {
      const guard = notePage();
      if (!guard) return false;
      await store().flushPending();
      if (!guard.valid()) return false;
      const before = flatChapters(page.volumes());
      const index = before.findIndex((c) => c.id === chapterId);
      const title = index >= 0 ? before[index].title : "这一章";
      const wasOpen = page.activeId() === chapterId;
      const decided = await attempt(guard, () => page.decide([chapterId]));
      if (!decided.ok || decided.value === null || !guard.valid()) return false;
      const choice = decided.value;
      const deleted = await attempt(guard, () => api.deleteChapter(guard.bookPath, chapterId, choice));
      if (!deleted.ok || !guard.valid()) return false;
      const reloaded = await attempt(guard, () => page.reload(guard));
      if (!guard.valid()) return true;
      if (reloaded.ok && wasOpen && reloaded.value) {
        const after = flatChapters(reloaded.value);
        page.open(after.length === 0 ? null : (after[index] ?? after[after.length - 1]).id);
      }
      store().showToast(`已删除「${title}」`, {
        label: "撤销",
        run: () => void undoOne(guard.bookPath, chapterId, wasOpen),
      });
      return true;
    },

    deleteMany: async (ids: number[]): Promise<boolean> => {
      const guard = notePage();
      if (!guard) return false;
      await store().flushPending();
      if (!guard.valid()) return false;
      const before = flatChapters(page.volumes());
      const active = page.activeId();
      const openIndex = active !== null && ids.includes(active) ? before.findIndex((c) => c.id === active) : -1;
      const decided = await attempt(guard, () => page.decide(ids));
      if (!decided.ok || decided.value === null || !guard.valid()) return false;
      const choice = decided.value;
      const deleted = await attempt(guard, () => api.deleteChapters(guard.bookPath, ids, choice));
      if (!deleted.ok || !guard.valid()) return false;
      const reloaded = await attempt(guard, () => page.reload(guard));
      if (!guard.valid()) return true;
      if (reloaded.ok && openIndex >= 0 && reloaded.value) {
        const after = flatChapters(reloaded.value);
        const survivor = before.slice(openIndex).find((c) => !ids.includes(c.id) && after.some((a) => a.id === c.id));
        page.open(survivor?.id ?? after.at(-1)?.id ?? null);
      }
      store().showToast(`已删除 ${ids.length} 章`, {
        label: "撤销",
        run: () => void undoMany(guard.bookPath, ids),
      });
      return true;
    },
  };

  /**
   * Puts a dragged chapter back beside the chapters it stood between, in the
   * volume as it is now, with the same reorder command; its arc goes back too.
   */
  async function undoMove(bookPath: string, volumeId: number | null, before: number[], chapterId: number, arcUndo: ArcAssignment[] | null) {
    const guard = notePage();
    if (!guard || guard.bookPath !== bookPath) return;
    const now =
      page
        .volumes()
        .find((v) => v.id === volumeId)
        ?.chapters.map((c) => c.id) ?? [];
    const back = orderPuttingBack(now, before, chapterId);
    if (back) {
      const sent = await attempt(guard, () => api.reorderChapters(bookPath, volumeId, back));
      if (!sent.ok || !guard.valid()) return;
    }
    if (arcUndo) {
      const undone = await attempt(guard, () => api.setChapterArcs(bookPath, arcUndo));
      if (undone.ok) store().arcsChanged(bookPath);
      if (!guard.valid()) return;
    }
    await attempt(guard, () => page.reload(guard));
  }

  // An undo names the book of its deletion, so a book opened meanwhile is refused by the back end.
  async function undoOne(bookPath: string, chapterId: number, reopen: boolean) {
    const guard = notePage();
    if (!guard) return;
    const restored = await attempt(guard, () => api.restoreChapter(bookPath, chapterId));
    if (!restored.ok || !guard.valid()) return;
    const reloaded = await attempt(guard, () => page.reload(guard));
    if (reloaded.ok && reopen && guard.valid()) page.open(chapterId);
  }

  async function undoMany(bookPath: string, ids: number[]) {
    const guard = notePage();
    if (!guard) return;
    const restored = await attempt(guard, () => api.restoreChapters(bookPath, ids));
    if (restored.ok && guard.valid()) await attempt(guard, () => page.reload(guard));
  }
}

export type WriteActions = ReturnType<typeof writeActions>;

/** The parts of the screenplay page that deleting episodes drives. */
export interface ScreenplayPageContext {
  openEpisode: () => number | null;
  closeEpisode: () => void;
  /** Reads the catalogue again; rejects with the failure. */
  reload: (guard: PageGuard) => Promise<unknown>;
  /** Reads the open episode again. */
  reloadEpisode: () => unknown;
  decide: (ids: number[]) => Promise<DecideAnswer>;
}

/**
 * Deleting episodes on the screenplay page: always through the many-chapter
 * command, and the undo is offered only while the same book revision is open.
 */
export async function deleteEpisodes(page: ScreenplayPageContext, ids: number[]): Promise<boolean> {
  const guard = notePage();
  if (!guard) return false;
  await store().flushPending();
  if (!guard.valid()) return false;
  const revision = store().bookRevision;
  const failed = (failure: unknown) => {
    if (guard.valid()) notify(failure);
  };
  let choice: DecideAnswer;
  try {
    choice = await page.decide(ids);
  } catch (failure) {
    failed(failure);
    return false;
  }
  if (choice === null || !guard.valid()) return false;
  try {
    await api.deleteChapters(guard.bookPath, ids, choice);
  } catch (failure) {
    failed(failure);
    return false;
  }
  if (!guard.valid()) return true;
  const open = page.openEpisode();
  const openDeleted = open !== null && ids.includes(open);
  if (openDeleted) page.closeEpisode();
  try {
    await page.reload(guard);
    if (!openDeleted && open !== null && guard.valid()) page.reloadEpisode();
  } catch (failure) {
    failed(failure);
  }
  if (!guard.valid()) return true;
  store().showToast(ids.length === 1 ? "已删除这一集" : `已删除 ${ids.length} 集`, {
    label: "撤销",
    run: () => {
      const now = notePage();
      if (!now || store().bookRevision !== revision) return;
      void (async () => {
        try {
          await api.restoreChapters(guard.bookPath, ids);
          await page.reload(now);
        } catch (failure) {
          if (now.valid()) notify(failure);
        }
      })();
    },
  });
  return true;
}
