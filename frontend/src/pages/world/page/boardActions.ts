import type { KeyboardEvent } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { BoardCard, Point, WorldSim } from "../../../bridge/wireWorld";
import { openPage } from "../../../store/navigation";
import { changeSpots } from "../eras/changeMarks";
import { newDraft, writeDraft, type Draft } from "../model/draft";
import { moveEra } from "../model/recut";
import { recordCard, type AddType } from "../places/addCard";
import type { CardPanelActions } from "../places/CardPanel";
import { placeOnMap, putProp } from "../places/relations";
import { appliedNotice, changeRule, RULE_LIFTED, targetTitle, type RuleTarget } from "../rules/ruleTargets";
import type { Operation } from "../model/steps";
import { steppedEra, worldKeyAction } from "../worldKeys";
import { roleOf, store } from "./pageState";
import type { ShownBoard, WorldCtx } from "./shownBoard";
import { importPicture } from "./useBoardFollow";

/** The page's steps on the board: drafts, eras, rules, cards and keys. */
export function boardActions(ctx: WorldCtx, shown: ShownBoard) {
  const { bookPath, board, doc, shownEra, cards } = ctx;
  const { busy, chooseEra, readAgain, showNote, commit, step } = ctx.session;
  const {
    tool,
    setTool,
    newName,
    setChosen,
    setWhatIf,
    setDraftOpen,
    setPreview,
    setVersionShown,
    setPropsOpen,
    setPropsFor,
    setAddForm,
    markSeconds,
    setChangeMarks,
    markTimer,
  } = ctx.ui;
  const { canMove, panelOpen } = shown;
  const refuse = (text: string) => showNote(text, false);
  const asSim = (draft: Draft) => draft as unknown as WorldSim;

  const startDraft = (title: string, op: Operation) => {
    setDraftOpen(true);
    setPreview(true);
    if (board.sim) return refuse("已有推演草稿，先处理它，再开始新的。");
    const draft = newDraft(board, shownEra, title, [op]);
    commit((current) => ({ world: current, sim: asSim(draft) }), "正在预演，正式设定没变");
    setWhatIf(false);
  };
  const writeDraftIn = (draft: Draft) => {
    commit(
      (current) => {
        const world = writeDraft(current!, draft);
        return { world, sim: null, ...(draft.target.mode === "new" ? { next: world.eras[world.eras.length - 1].id } : {}) };
      },
      draft.target.mode === "new" ? "已另记新时代" : "已更新当前时代，原来的样子留着",
    );
  };
  const onMoveEra = (id: string, target: number) => {
    if (!canMove || doc.eras.findIndex((e) => e.id === id) === target) return;
    commit(
      (current) => ({ world: moveEra(current!, id, target) ?? current }),
      board.sim ? "已保留各时代内容，推演草稿需重新核对。" : "顺序已调整，各时代内容保持原样。",
    );
  };
  const ruleStep = (rule: number, target: RuleTarget, lift: boolean) => {
    const title = targetTitle(doc, shownEra, target, cards) ?? "";
    commit(
      (current) => ({ world: changeRule(current!, shownEra, rule, target, cards, lift) }),
      lift ? RULE_LIFTED : appliedNotice(cards.get(rule)?.name ?? "", title),
    );
  };
  const panelActions: CardPanelActions = {
    step: (make, notice) => commit((current, held) => make(current!, held), notice),
    draft: startDraft,
    arm: (card, role) => setTool({ kind: "place", role, entity: card.id, name: card.name, fromPanel: true }),
    takeOff: (card, role) =>
      commit(
        (current) => ({ world: role === "prop" ? putProp(current!, shownEra, card.id, null) : placeOnMap(current!, role, card.id, shownEra, null) }),
        "记号已拿下，设定卡留着",
      ),
    thinkProp: (card) => {
      setPropsFor(card.id);
      setPropsOpen(true);
    },
    liftRule: (rule, target) => ruleStep(rule, target, true),
    restore: (id) =>
      void api.restoreEntity(bookPath, id).then(
        () => {
          store().cardSaved(bookPath);
          readAgain();
        },
        (failure) => refuse(errorText(failure)),
      ),
    openCard: (id) => void openPage({ view: "lore", entity: id }),
    openPage: (view) => void openPage({ view: view === "write" ? "write" : "storyWeave" }),
  };
  const armPlace = (card: BoardCard) => setTool({ kind: "place", role: roleOf(card)!, entity: card.id, name: card.name });
  const armNew = () => {
    const name = newName.trim();
    if (!name) return;
    const existing = board.cards.find((c) => c.name === name);
    if (existing) {
      if (existing.type === "place") armPlace(existing);
      else showNote("已经有同名设定，请直接选用原卡或换一个名字。", false);
      return;
    }
    if ([...name].length > 80) {
      showNote("名字最多 80 个字。", false);
      return;
    }
    setTool({ kind: "place", role: "place", entity: null, name });
  };
  const onNameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && !e.nativeEvent.isComposing) armNew();
  };

  const record = (type: AddType, name: string, spot: Point | null) => {
    let made;
    try {
      made = recordCard(doc, board.cards, board.nextId, type, name, spot, shownEra);
    } catch (failure) {
      refuse(failure instanceof Error ? failure.message : String(failure));
      return;
    }
    setAddForm(null);
    setTool({ kind: "select" });
    if (made.kind === "open") {
      setChosen(made.card);
      return;
    }
    // Made again at the save's turn, on the board as it then stands, so that a save still out is not overwritten.
    let card = made.card;
    commit(
      (current, held) => {
        const now = recordCard(current!, held.cards, held.nextId, type, name, spot, shownEra);
        card = now.card;
        return now.kind === "save" ? { world: now.world, create: now.create } : { world: current };
      },
      made.notice,
      // The panel opens once the card exists.
      () => setChosen(card),
    );
  };

  /** The author goes to another era: what differs from the era before is ringed for a while. */
  const goToEra = (id: string) => {
    chooseEra(id);
    setVersionShown(null);
    if (markTimer.current) clearTimeout(markTimer.current);
    const spots = changeSpots(doc, id, cards);
    setChangeMarks(spots.length ? spots : null);
    if (spots.length && markSeconds > 0) markTimer.current = setTimeout(() => setChangeMarks(null), markSeconds * 1000);
  };
  const onKey = (e: globalThis.KeyboardEvent) => {
    const action = worldKeyAction(e);
    if (!action) return;
    if (action === "undo" || action === "redo") {
      if (tool.kind === "draw") return;
      e.preventDefault();
      step(action);
      return;
    }
    if (tool.kind !== "select" || panelOpen || busy) return;
    const next = steppedEra(doc.eras, shownEra, action === "previousEra" ? -1 : 1);
    e.preventDefault();
    if (next) goToEra(next);
  };
  const takePicture = (file: File | undefined) => void importPicture(ctx.session, file);
  return { refuse, asSim, startDraft, writeDraftIn, onMoveEra, ruleStep, panelActions, armPlace, armNew, onNameKey, record, goToEra, onKey, takePicture };
}

export type BoardActions = ReturnType<typeof boardActions>;
