// The registry edits of the chapter margin: the fresh checks each one runs on
// a new read of the registry before it is sent, and the runner that sends it
// through the foreshadow undo stack with the editor's undo marker.
import type { ClearedAnchor } from "../../../bridge/wireChapters";
import type { RegistryEditAnswer, RegistrySelection, RegistryView, SourceInput } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";
import { BOOK_SWITCHED, FORESHADOW_BUSY, runForeshadowEdit } from "../../foreshadow/undoStack";
import { CHAPTER_SWITCHED, type UndoMarker } from "./registerFlow";
import {
  classifySelection,
  computeMarginRecords,
  passageBefore,
  selectionToSourceInput,
  type ChapterNumbering,
  type Span,
  type TextSelection,
} from "./tracking";

export const REVEAL_CHANGED = "这处揭示原文已变化，请重新打开边注。";
export const CLUE_CHANGED = "这条伏笔对应已变化，请重新打开边注。";
export const CHOICE_CHANGED = "可选的揭示已变化，请重新打开后选择。";
export const DROP_TARGET_CHANGED = "这条伏笔已变化，请重新拖入。";
export const DROP_SELECTION_CHANGED = "选中的原文已经变化，请重新选择。";
export const DROP_CLUES_CHANGED = "选区对应的伏笔已变化，请重新拖入。";
export const TEXT_MOVED = "拖动时原文已变动，请重新选择。";
export const ALREADY_IN_CLUE = "这段原文已在这条伏笔中。";
export const PICK_CLUE_FIRST = "请先选择要修改的伏笔。";

export const LABELS = {
  accept: "已采用现在的文字",
  unlink: "已解除这条对应",
  deleteClue: "已删除伏笔登记及其所有对应",
  unbind: "已取消揭示原文",
  deleteReveal: "已删除揭示",
  rename: "已修改揭示标题",
  newReveal: "已添加对应揭示",
  existingReveal: "已保存伏笔对应",
  merge: "已合并两处伏笔",
  add: "已加入伏笔原文",
} as const;

/** The reveal must still be listed with the passage the note showed. */
export function checkReveal(fresh: RegistryView, revealId: number, anchorId: number | null): void {
  const reveal = fresh.reveals.find((r) => r.id === revealId);
  if (!reveal || reveal.anchorId !== anchorId) throw REVEAL_CHANGED;
}

/** The clue must still be listed, with the row's link, or with no link at all for a row without reveal. */
export function checkClue(fresh: RegistryView, row: RegistrySelection): void {
  if (!fresh.clues.some((c) => c.id === row.clueId)) throw CLUE_CHANGED;
  const links = fresh.links.filter((l) => l.clueId === row.clueId);
  const holds = row.revealId === null ? links.length === 0 : links.some((l) => l.revealId === row.revealId);
  if (!holds) throw CLUE_CHANGED;
}

/**
 * The reveals a clue may be given: not linked to it yet, and either without
 * a passage or with one that a live passage of the clue comes before.
 */
export function assignChoices(registry: RegistryView, clueId: number, numbering: ChapterNumbering): RegistryView["reveals"] {
  const clue = registry.clues.find((c) => c.id === clueId);
  if (!clue) return [];
  const anchors = new Map(registry.anchors.map((a) => [a.id, a]));
  const passages = (clue.anchorIds.length ? clue.anchorIds : [clue.anchorId]).map((id) => anchors.get(id)).filter((a) => a?.live);
  const linked = new Set(registry.links.filter((l) => l.clueId === clueId).map((l) => l.revealId));
  return registry.reveals.filter((r) => {
    if (linked.has(r.id)) return false;
    if (r.anchorId === null) return true;
    const at = anchors.get(r.anchorId);
    return !!at?.live && passages.some((p) => passageBefore(p!, at.chapterId, at.start, numbering));
  });
}

export function checkChoice(fresh: RegistryView, clueId: number, revealId: number, numbering: ChapterNumbering): void {
  if (!assignChoices(fresh, clueId, numbering).some((r) => r.id === revealId)) throw CHOICE_CHANGED;
}

/** A text drop as the author confirmed it: add the selection to the target, or merge the chosen clue into it. */
export type DropIntent = { kind: "add" } | { kind: "merge"; sourceClueId: number };

export type DropEdit = { kind: "add"; session: string; passage: SourceInput } | { kind: "merge"; session: string; sourceClueId: number };

/**
 * The check of a confirmed text drop on fresh reads of the chapter and its
 * registry: the target still holds its passage, the selection is still a
 * passage of the stored text, and it still relates to the clues as it did.
 */
export function checkDrop(
  fresh: { content: string; registry: RegistryView },
  chapterId: number,
  numbering: ChapterNumbering,
  cleared: readonly ClearedAnchor[],
  target: { clueId: number; anchorId: number },
  selection: TextSelection,
  intent: DropIntent,
): DropEdit {
  const clue = fresh.registry.clues.find((c) => c.id === target.clueId);
  if (!clue || !(clue.anchorIds.length ? clue.anchorIds : [clue.anchorId]).includes(target.anchorId)) throw DROP_TARGET_CHANGED;
  const passage = selectionToSourceInput(chapterId, fresh.content, selection);
  if (!passage) throw DROP_SELECTION_CHANGED;
  const records = computeMarginRecords(fresh.registry, chapterId, fresh.content, selection.text, numbering, cleared);
  const span: Span = { start: selection.start, end: selection.end };
  const now = classifySelection(records.clues, span);
  if (intent.kind === "add" && now.kind === "fresh") return { kind: "add", session: fresh.registry.session, passage };
  if (intent.kind === "merge") {
    const covering = now.kind === "existing" ? [now.record] : now.kind === "ambiguous" ? now.records : [];
    if (covering.some((r) => r.clueId === intent.sourceClueId)) return { kind: "merge", session: fresh.registry.session, sourceClueId: intent.sourceClueId };
  }
  throw DROP_CLUES_CHANGED;
}

/** Where margin edits run: the book and chapter they were started on, and the editor's marker. */
export interface EditPlace {
  bookPath: string;
  bookRevision: number;
  chapterId: number;
  openChapterId: () => number | null;
  undoMarker: () => UndoMarker;
}

const store = () => useAppStore.getState();

export const sameBook = (place: EditPlace) => store().book?.path === place.bookPath && store().bookRevision === place.bookRevision;

/**
 * One margin edit at a time. `send` runs the fresh check and the command; its
 * answer goes through the undo stack with the editor's marker and `label`,
 * which the stack shows as the toast (with "撤销" when a token came back).
 */
export class MarginEditRunner {
  private running = false;
  constructor(private readonly onBusy: (busy: boolean) => void) {}

  get busy(): boolean {
    return this.running;
  }

  async run<T>(place: EditPlace, label: string, send: () => Promise<RegistryEditAnswer<T>>): Promise<T> {
    if (this.running) throw FORESHADOW_BUSY;
    if (!sameBook(place)) throw BOOK_SWITCHED;
    if (place.openChapterId() !== place.chapterId) throw CHAPTER_SWITCHED;
    this.running = true;
    this.onBusy(true);
    try {
      const marker = place.undoMarker();
      return await runForeshadowEdit(
        place.bookPath,
        async () => {
          const answer = await send();
          if (answer.undo && sameBook(place)) marker.committed();
          return answer;
        },
        marker.order,
        label,
      );
    } finally {
      this.running = false;
      this.onBusy(false);
    }
  }
}
