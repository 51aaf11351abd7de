/**
 * The story arcs of a write page: the arc list it reads, the arc picker of
 * the catalogue menu and of the chip above the editor, the edit and merge
 * dialogs and the deletes of the arc menu, each with its notice and undo.
 *
 * The list is read with the catalogue whenever the store's arc version moves
 * (every arc change here raises it, and so does its undo); a failed read
 * keeps the list the page had. Undo records are the commands' own answers,
 * kept only when they read as the record the command should have answered.
 * Every step after a wait goes on only while the page that began it still
 * shows the same book, draft and page revision.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api, type ArcNode, type CatalogueVolume } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { aiStatusOf } from "../../shell/analysis/aiStatus";
import { useAppStore } from "../../store/appStore";
import { answeredEarlyArcs, takeEarlyArcs } from "../../store/earlyCatalogue";
import { ArcEditDialog, ArcMergeDialog, ArcPicker } from "./ArcDialogs";
import { useOnChange } from "./useOnChange";
import {
  arcEdit,
  arcMapOf,
  assignedNotice,
  assignments,
  followingIds,
  mergedNotice,
  readAssignmentUndo,
  readMergeUndo,
  savedNotice,
  type ArcNodeMap,
} from "./arcs";
import { deleteArcsUndoable, undoWith } from "./arcDelete";
import { arcLabel, flatChapters, type ArcMap } from "./catalogue";
import type { CatalogueArcActions } from "./catalogueProps";
import { notePage, notify, type PageGuard } from "./writeActions";

const store = () => useAppStore.getState();

const NO_ARC_LIST: ArcNode[] = [];

type Sent<T> = { ok: true; value: T } | { ok: false; failure: string };

/** Runs a command; a refusal comes back as its text, for a dialog or a notice to show. */
async function send<T>(step: () => Promise<T>): Promise<Sent<T>> {
  try {
    return { ok: true, value: await step() };
  } catch (failure) {
    return { ok: false, failure: errorText(failure) };
  }
}

export interface ArcToolsOptions {
  bookPath: string;
  /** The catalogue the page shows now. */
  volumes: () => CatalogueVolume[];
  openChapterId: () => number | null;
  /** Reads catalogue and word statistics again; rejects with the failure. */
  reloadCatalogue: (guard: PageGuard) => Promise<unknown>;
  /** Selects and shows these chapters in the catalogue. */
  reveal: (ids: number[]) => void;
}

export interface ArcTools {
  list: ArcNode[];
  arcs: ArcNodeMap;
  catalogue: CatalogueArcActions;
  onPickArc: (ids: number[]) => void;
  onClearArc: (ids: number[]) => void;
  /** Opens the picker for the open chapter, with the box for the chapters after it. */
  pickForOpenChapter: () => void;
  dialogs: ReactNode;
}

interface PickerTarget {
  ids: number[];
  /** The open chapter's followers in its arc; empty from the catalogue. */
  following: number[];
}

type Open = { kind: "pick"; target: PickerTarget } | { kind: "edit"; arcId: number } | { kind: "merge"; arcIds: number[] } | null;

export function useArcTools(options: ArcToolsOptions): ArcTools {
  const opts = useRef(options);
  opts.current = options;
  const { bookPath } = options;
  const arcVersion = useAppStore((s) => s.arcVersion);
  const runEnds = useRunEnds(bookPath);
  // Arcs that answered before the page mounted are there from its first render, so the catalogue is laid out once.
  const [held, setHeld] = useState<{ bookPath: string; list: ArcNode[] }>(() => ({ bookPath, list: answeredEarlyArcs(bookPath) ?? NO_ARC_LIST }));
  const list = held.bookPath === bookPath ? held.list : NO_ARC_LIST;
  const arcs = useMemo(() => arcMapOf(list), [list]);
  const arcsNow = useRef(arcs);
  arcsNow.current = arcs;
  const [open, setOpen] = useState<Open>(null);
  const close = useCallback(() => setOpen(null), []);

  // Dialogs of another book close.
  useOnChange([bookPath], () => {
    if (open !== null) setOpen(null);
  });

  // The arcs again on every arc version, and with them the catalogue (not on the first read: the page reads that itself).
  const reads = useRef(0);
  const readFor = useRef<string | null>(null);
  useEffect(() => {
    if (!bookPath || store().book?.path !== bookPath) return;
    const mine = ++reads.current;
    const again = readFor.current === bookPath;
    readFor.current = bookPath;
    // The first read takes the one sent at start when it is still good.
    const early = again ? null : takeEarlyArcs(bookPath);
    (early ?? api.listArcs(bookPath)).then(
      (answer) => {
        if (mine !== reads.current || store().book?.path !== bookPath || !Array.isArray(answer)) return;
        // The same list (the start's, or none again) keeps the arcs as they are, and the catalogue's layout with them.
        setHeld((now) =>
          now.bookPath === bookPath && (now.list === answer || (now.list.length === 0 && answer.length === 0)) ? now : { bookPath, list: answer },
        );
      },
      () => {
        // The list the page had stays.
      },
    );
    const guard = notePage();
    if (again && guard?.bookPath === bookPath) opts.current.reloadCatalogue(guard).catch(() => {});
  }, [bookPath, arcVersion, runEnds]);

  const changed = (guard: PageGuard) => store().arcsChanged(guard.bookPath);

  const undoAgainst = (guardOf: PageGuard, step: () => Promise<unknown>) => undoWith(guardOf, notePage, step);

  /** Sets the arc of chapters; answers the failure's text, or null. */
  const assign = async (guard: PageGuard, ids: number[], arcId: number | null, labels: ArcMap): Promise<string | null> => {
    const sent = assignments(ids, arcId);
    const answer = await send(() => api.setChapterArcs(guard.bookPath, sent));
    if (!answer.ok) return answer.failure;
    changed(guard);
    if (!guard.valid()) return null;
    const undo = readAssignmentUndo(answer.value, sent);
    const text = assignedNotice(ids.length, labels, arcId);
    store().showToast(text, undo ? { label: "撤销", run: undoAgainst(guard, () => api.setChapterArcs(guard.bookPath, undo)) } : undefined);
    if (ids.length > 1) opts.current.reveal(ids);
    return null;
  };

  const targetsOf = (target: PickerTarget, withFollowing: boolean) => (withFollowing ? [...target.ids, ...target.following] : target.ids);

  const choose = async (target: PickerTarget, arcId: number | null, withFollowing: boolean): Promise<string | null> => {
    const guard = notePage();
    if (!guard) return null;
    const failed = await assign(guard, targetsOf(target, withFollowing), arcId, arcsNow.current);
    if (failed === null) setOpen(null);
    return failed;
  };

  const createAndAssign = async (target: PickerTarget, title: string, parentId: number | null, withFollowing: boolean): Promise<string | null> => {
    const guard = notePage();
    if (!guard) return null;
    const made = await send(() => api.createArc(guard.bookPath, title, parentId));
    if (!made.ok) return made.failure;
    const node = made.value;
    changed(guard);
    if (!guard.valid()) return null;
    const assigned = await assign(guard, targetsOf(target, withFollowing), node.id, { ...arcsNow.current, [node.id]: node });
    // The arc exists either way; a failed assignment is a notice, not an error held in the picker.
    setOpen(null);
    if (assigned !== null && guard.valid()) notify(assigned);
    return null;
  };

  const deleteArcs = async (ids: number[]) => {
    const guard = notePage();
    if (!guard) return;
    await deleteArcsUndoable(
      guard,
      ids,
      ids.map((id) => arcsNow.current[id]?.title ?? ""),
      notePage,
    );
  };

  const saveEdit = async (arcId: number, title: string, color: number): Promise<string | null> => {
    const guard = notePage();
    const arc = arcsNow.current[arcId];
    if (!guard || !arc) return null;
    const edit = arcEdit(arc, title, color);
    if (!edit) {
      setOpen(null);
      return null;
    }
    const stored = await send(() => api.updateArc(guard.bookPath, arcId, edit.title, edit.color));
    if (!stored.ok) return stored.failure;
    changed(guard);
    if (!guard.valid()) return null;
    setOpen(null);
    const storedTitle: unknown = stored.value?.title;
    store().showToast(savedNotice(typeof storedTitle === "string" ? storedTitle : (edit.title ?? arc.title)));
    return null;
  };

  const merge = async (arcIds: number[], targetId: number): Promise<string | null> => {
    const guard = notePage();
    if (!guard) return null;
    const sourceIds = arcIds.filter((id) => id !== targetId);
    const label = arcLabel(arcsNow.current, targetId);
    const answer = await send(() => api.mergeArcs(guard.bookPath, targetId, sourceIds));
    if (!answer.ok) return answer.failure;
    changed(guard);
    if (!guard.valid()) return null;
    setOpen(null);
    const undo = readMergeUndo(answer.value, targetId, sourceIds);
    store().showToast(
      mergedNotice(arcIds.length, label),
      undo ? { label: "撤销", run: undoAgainst(guard, () => api.undoArcMerge(guard.bookPath, undo)) } : undefined,
    );
    return null;
  };

  // The handlers the catalogue gets keep one identity; they reach the latest steps through this.
  const steps = useRef({ assign, deleteArcs });
  steps.current = { assign, deleteArcs };

  const stable = useMemo(() => {
    const pick = (ids: number[], following: number[] = []) => {
      if (ids.length > 0) setOpen({ kind: "pick", target: { ids: ids.slice(), following } });
    };
    return {
      onPickArc: (ids: number[]) => pick(ids),
      onClearArc: (ids: number[]) => {
        const guard = notePage();
        if (!guard || ids.length === 0) return;
        void steps.current.assign(guard, ids, null, arcsNow.current).then((failed) => failed !== null && guard.valid() && notify(failed));
      },
      pickForOpenChapter: () => {
        const id = opts.current.openChapterId();
        if (id !== null) pick([id], followingIds(flatChapters(opts.current.volumes()), id));
      },
      catalogue: {
        onMerge: (arcIds: number[]) => arcIds.length >= 2 && setOpen({ kind: "merge", arcIds: arcIds.slice() }),
        onEdit: (arcId: number) => setOpen({ kind: "edit", arcId }),
        onDelete: (arcIds: number[]) => void steps.current.deleteArcs(arcIds),
      } satisfies CatalogueArcActions,
    };
  }, []);

  let dialogs: ReactNode = null;
  if (open?.kind === "pick") {
    const { target } = open;
    const chapters = flatChapters(opts.current.volumes()).filter((c) => target.ids.includes(c.id));
    const current = chapters.length > 0 && chapters.every((c) => c.arcId === chapters[0].arcId) ? chapters[0].arcId : null;
    dialogs = (
      <ArcPicker
        list={list}
        chapterCount={target.ids.length}
        currentArcId={current !== null && arcs[current] ? current : null}
        following={target.following.length}
        onChoose={(arcId, withFollowing) => choose(target, arcId, withFollowing)}
        onCreate={(title, parentId, withFollowing) => createAndAssign(target, title, parentId, withFollowing)}
        onClose={close}
      />
    );
  } else if (open?.kind === "edit" && arcs[open.arcId]) {
    const arcId = open.arcId;
    dialogs = (
      <ArcEditDialog
        key={arcId}
        arc={arcs[arcId]}
        arcs={arcs}
        onSave={(title, color) => saveEdit(arcId, title, color)}
        onDelete={() => {
          setOpen(null);
          void deleteArcs([arcId]);
        }}
        onClose={close}
      />
    );
  } else if (open?.kind === "merge") {
    const arcIds = open.arcIds.filter((id) => arcs[id]);
    if (arcIds.length >= 2) {
      dialogs = <ArcMergeDialog arcIds={arcIds} arcs={arcs} onMerge={(targetId) => merge(arcIds, targetId)} onClose={close} />;
    }
  }

  return { list, arcs, ...stable, dialogs };
}

/**
 * Counts the analysis runs of the book that ended while the page looked on:
 * each one may have placed chapters into arcs and analysed chapters anew.
 * The last run the page first sees is no new end.
 */
function useRunEnds(bookPath: string): number {
  // 0: a status is known and no run has ended yet; null: no status yet.
  const lastRun = useAppStore((s) => {
    const status = aiStatusOf(s);
    return status ? (status.last?.runId ?? 0) : null;
  });
  const seen = useRef<{ bookPath: string; runId: number | null }>({ bookPath, runId: null });
  const [ends, setEnds] = useState(0);
  useEffect(() => {
    if (seen.current.bookPath !== bookPath) seen.current = { bookPath, runId: null };
    if (lastRun === null || store().book?.path !== bookPath) return;
    const before = seen.current.runId;
    seen.current = { bookPath, runId: lastRun };
    if (before !== null && before !== lastRun) setEnds((n) => n + 1);
  }, [bookPath, lastRun]);
  return ends;
}
