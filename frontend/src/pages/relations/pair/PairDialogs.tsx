// The pair half's dialogs as the page mounts them: "编辑当前关系" and the
// correction dialog, writing through the page's busy action.
import type { RelationConflict, RelationEditUndo, RelationsRead } from "../../../bridge/wireRelations";
import { relationsApi } from "../../../bridge/wireRelations";
import { useAppStore } from "../../../store/appStore";
import { EditRelationDialog } from "./EditRelationDialog";
import { CorrectDialog, type ReviewSubject } from "./EvidenceReview";
import { jumpToQuote } from "./quoteJump";
import { useAllPairs } from "./useAllPairs";
import type { RelationPairState } from "../../../bridge/wireRelations";

export type PairDialog = { kind: "edit"; pair: RelationPairState | null } | { kind: "correct"; subject: ReviewSubject };

/** The page's busy action: one write at a time, its failure in the problem line, an undo toast when asked. */
export type PageAct = (name: string, run: () => Promise<RelationEditUndo | null | unknown>, done?: { text: string; undoable: boolean }) => Promise<boolean>;

const store = () => useAppStore.getState();

/** Opens the quote in the writing view, or says why it cannot. */
export async function showQuote(bookPath: string, subject: Pick<ReviewSubject, "evidence">) {
  const failed = await jumpToQuote(bookPath, subject.evidence);
  if (failed) store().showToast(failed);
}

/** "保留现在的" or "采用依据": pending edits are saved first. */
export async function chooseConflict(act: PageAct, bookPath: string, evidenceId: number, conflict: RelationConflict, useEvidence: boolean) {
  await store().flushPending();
  const ok = await act("review", () => relationsApi.review(bookPath, evidenceId, { action: "resolveConflict", conflict, useEvidence }));
  if (ok && useEvidence) {
    store().cardSaved(bookPath);
    store().showToast("已采用这条关系依据。");
  }
  return ok;
}

export function PairDialogs(props: {
  open: PairDialog;
  bookPath: string;
  unit: string;
  read: RelationsRead;
  chapter: { id: number; ordinal: number } | null;
  ordinalOf: (chapterId: number) => number | null;
  focusedEntityId: number | null;
  busy: boolean;
  problem: string | null;
  setProblem: (text: string | null) => void;
  act: PageAct;
  onOpenPair: (pairKey: string) => void;
  onClose: () => void;
}) {
  const { open, bookPath, act } = props;
  const all = useAllPairs(bookPath, props.read, open.kind === "edit");
  if (open.kind === "edit")
    return (
      <EditRelationDialog
        bookPath={bookPath}
        unit={props.unit}
        pair={open.pair}
        people={props.read.people}
        pairs={all.pairs}
        chapter={props.chapter}
        focusedEntityId={props.focusedEntityId}
        busy={props.busy}
        problem={props.problem ?? (all.failure && `无法读取关系：${all.failure}`)}
        onProblem={props.setProblem}
        onSave={(actors, r) =>
          act("edit", () => relationsApi.editSave(bookPath, actors, r.chapterId, r.label, r.affinity, r.options), { text: "已保存关系", undoable: true })
        }
        onDelete={(actors, chapterId, links) =>
          act("edit", () => relationsApi.editDelete(bookPath, actors, chapterId, links), { text: "已删除关系关键帧", undoable: true })
        }
        onOpenPair={(key) => (props.onClose(), props.onOpenPair(key))}
        onClose={props.onClose}
      />
    );
  const { subject } = open;
  return (
    <CorrectDialog
      subject={subject}
      unit={props.unit}
      ordinal={props.ordinalOf(subject.evidence.chapterId)}
      busy={props.busy}
      problem={props.problem}
      onCorrect={(change) => act("review", () => relationsApi.review(bookPath, subject.evidence.id, { action: "correct", change }))}
      onIgnore={() => act("review", () => relationsApi.review(bookPath, subject.evidence.id, { action: "ignore" }))}
      onQuote={() => void showQuote(bookPath, subject)}
      onClose={props.onClose}
    />
  );
}
