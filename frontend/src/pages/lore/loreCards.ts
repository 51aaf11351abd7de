import { api, type CustomEntityType, type EntityCard, type EntityMoveDestination, type EntitySummary, type TypeChangeUndo } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import { UNSAVED_TEXT, type UnsavableCard } from "./cardSaves";
import { CONVERT_TAIL, LoreCardsBase } from "./loreCardsBase";
import {
  ancestorsOf,
  boardUses,
  cardAfterDelete,
  descendantIds,
  listedCards,
  nameFromSearch,
  rangeBetween,
  typeLabel,
  writeFolded,
  writeView,
  type LoreView,
} from "./loreList";
import { dropOnCard, dropOnTop, sourcesOf } from "./moves";

export type { LoreCardsState, LoreContext, LoreDerived, LoreHelpers, Shown } from "./loreCardsBase";

const store = () => useAppStore.getState();

/**
 * The cards of one lore page: the list by type with search and folded
 * parents, the shown card and its save queue, the selection, questions,
 * deletes, type and parent changes and drops. Every answer is checked on
 * arrival against the book, the draft and the request it belongs to, so a
 * late answer never replaces a newer one. The page renders `getState()` and
 * calls in from its effects and handlers; nothing here knows React.
 *
 * `follow()` gives the latest context and `takeHelpers()` the page's flows, on every render.
 */
export class LoreCards extends LoreCardsBase {
  private keepSelected(visible: readonly EntitySummary[]): void {
    const now = this.state.selected;
    const ids = new Set(visible.map((c) => c.id));
    const kept = [...now].filter((id) => ids.has(id));
    if (kept.length !== now.size) this.update({ selected: new Set(kept) });
  }

  readonly showFilter = (next: ReadonlySet<string>): void => {
    this.update({ filter: next });
    this.keepSelected(listedCards(this.derived().cards, next, this.state.search));
  };

  readonly toggleType = (type: string): void => {
    const next = new Set(this.state.filter);
    if (!next.delete(type)) next.add(type);
    this.showFilter(next);
  };

  readonly showSearch = (text: string): void => {
    this.update({ search: text });
    this.keepSelected(listedCards(this.derived().cards, this.state.filter, text));
  };

  readonly toggleFold = (id: number): void => {
    const next = new Set(this.state.folded);
    if (!next.delete(id)) {
      next.add(id);
      const { listed } = this.derived();
      const below = descendantIds(listed, id);
      this.keepSelected(listed.filter((c) => !below.has(c.id)));
    }
    this.update({ folded: next });
    writeFolded(this.foldKey, next);
  };

  readonly switchView = async (next: LoreView): Promise<void> => {
    if (next === this.state.view) return;
    const { bookPath, draftId } = this.context;
    const same = this.guard();
    if (!(await this.flush())) return void store().showToast(UNSAVED_TEXT);
    if (!same()) return;
    this.update({ view: next });
    writeView(next);
    store().rememberPage(bookPath, { view: "lore", draftScope: draftId, mode: next, ...(this.shownId === null ? {} : { entity: this.shownId }) });
  };

  readonly create = async (type: string): Promise<void> => {
    const same = this.guard();
    const name = nameFromSearch(this.derived().cards, this.state.search);
    this.update({ creating: true });
    try {
      await store().flushPending();
      const card = await api.createEntity(this.context.bookPath, type, name);
      if (!same()) return;
      const { filter } = this.state;
      this.update({ search: "", selected: new Set(), ...(filter.size > 0 && !filter.has(type) ? { filter: new Set<string>() } : {}) });
      this.shownId = card.id;
      this.justCreated = card.id;
      await this.loadList(true);
    } catch (failure) {
      if (same()) store().showToast(errorText(failure));
    } finally {
      if (this.alive) this.update({ creating: false });
    }
  };

  /** Reading the card again drops the kept change; the author has had the chance to copy it. */
  readonly reloadLost = (gone: UnsavableCard): void => {
    this.update({ lost: null });
    this.shownId = gone.cardId;
    void this.loadList(true);
  };

  /** Deletes one card or several, with an undo in the toast. */
  readonly deleteCards = async (ids: number[]): Promise<void> => {
    if (ids.length === 0) return;
    const { bookPath } = this.context;
    const same = this.guard();
    // What the list held as the delete was asked, so the next card is found where the gone one stood.
    const { cards, byId } = this.derived();
    const { shown } = this.state;
    if (!(await this.flush())) return void store().showToast(UNSAVED_TEXT);
    if (!same()) return;
    if (isModuleOn(store().prefs, "world")) {
      const uses = await api.worldRead(bookPath).then(
        (board) => boardUses(board.world, ids),
        // An unread board only loses the question: a deleted card comes back with its marks.
        () => ({ marks: 0, ties: 0 }),
      );
      if (!same()) return;
      if (uses.marks + uses.ties > 0) {
        const text = `地图上有 ${uses.marks} 处记号和 ${uses.ties} 条关系使用这些设定。删除后会隐藏关联，找回设定时一起恢复。`;
        if (!(await this.ask("删除设定", text, "仍然删除")) || !same()) return;
      }
    }
    const before = cards.map((c) => c.id);
    const name = byId.get(ids[0])?.name ?? (shown?.card.id === ids[0] ? shown.card.name : "");
    try {
      if (ids.length === 1) await api.deleteEntity(bookPath, ids[0]);
      else await api.deleteEntities(bookPath, ids);
    } catch (failure) {
      if (same()) store().showToast(errorText(failure));
      return;
    }
    if (!same()) return;
    const gone = new Set(ids);
    this.update({ selected: new Set([...this.state.selected].filter((id) => !gone.has(id))) });
    await this.loadList(false, {
      pick: (after) =>
        cardAfterDelete(
          before,
          gone,
          this.shownId,
          after.map((c) => c.id),
        ),
    });
    store().showToast(ids.length === 1 ? `已删除「${name}」` : `已删除 ${ids.length} 个设定`, { label: "撤销", run: () => void this.restoreCards(ids) });
  };

  /** Delete in the list: the selection, else the shown card, only after the author says yes. */
  readonly deleteAsked = async (): Promise<void> => {
    const { selected, shown } = this.state;
    const ids = selected.size > 0 ? [...selected] : shown ? [shown.card.id] : [];
    if (ids.length === 0) return;
    const what = ids.length === 1 ? `「${this.derived().byId.get(ids[0])?.name ?? shown?.card.name ?? ""}」` : `这 ${ids.length} 个设定`;
    if (await this.ask("删除设定", `删除${what}？删除后可以在提示里撤销。`, "删除")) await this.deleteCards(ids);
  };

  private readonly restoreCards = async (ids: number[]): Promise<void> => {
    const same = this.guard();
    try {
      if (ids.length === 1) await api.restoreEntity(this.context.bookPath, ids[0]);
      else await api.restoreEntities(this.context.bookPath, ids);
    } catch (failure) {
      if (same()) store().showToast(errorText(failure));
      return;
    }
    if (!same()) return;
    // One card comes back into view; after several the shown card stays.
    if (ids.length === 1) await this.loadList(false, { pick: (after) => (after.some((c) => c.id === ids[0]) ? ids[0] : (after[0]?.id ?? null)) });
    else await this.loadList(false);
  };

  /** Moves cards into another type after a confirmation, with one undo for all of them in the toast. */
  readonly changeType = async (ids: number[], type: string): Promise<void> => {
    const { bookPath } = this.context;
    const same = this.guard();
    const { byId } = this.derived();
    const from = [...new Set(ids.map((id) => typeLabel(byId.get(id)?.type ?? "")))].join("、");
    const names = this.names(ids);
    this.update({ busy: true });
    try {
      const text = `把${names}从${from}改成${typeLabel(type)}。${CONVERT_TAIL}`;
      if (!(await this.ask("改设定类型", text, "确认改类型"))) return;
      if (!(await this.flush())) return void store().showToast(UNSAVED_TEXT);
      if (!same()) return;
      const undos: TypeChangeUndo[] = [];
      let removed = 0;
      let failure: unknown = null;
      for (const id of ids) {
        try {
          const answer = await api.changeEntityType(bookPath, id, type);
          undos.push(answer.undo);
          removed += answer.backlinksRemoved;
        } catch (problem) {
          failure = problem;
          break;
        }
      }
      if (!same()) return;
      await this.loadList(true, { quiet: true });
      const undo = undos.length > 0 ? { label: "撤销", run: () => void this.undoTypeChange(undos) } : undefined;
      if (failure !== null) store().showToast(undos.length > 0 ? `${errorText(failure)}（已改好 ${undos.length} 个）` : errorText(failure), undo);
      else {
        const gone = removed > 0 ? `，别的设定指向它的 ${removed} 条关联已去掉` : "";
        store().showToast(`已把${ids.length === 1 ? names : ` ${ids.length} 个设定`}改成${typeLabel(type)}${gone}`, undo);
      }
    } finally {
      if (this.alive) this.update({ busy: false });
    }
  };

  /** Hands the records back newest first, so each card returns to what its own change took. */
  private readonly undoTypeChange = async (undos: TypeChangeUndo[]): Promise<void> => {
    const same = this.guard();
    if (!(await this.flush())) return void store().showToast(UNSAVED_TEXT);
    if (!same()) return;
    try {
      for (const undo of [...undos].reverse()) await api.undoEntityTypeChange(this.context.bookPath, undo);
    } catch (failure) {
      if (same()) store().showToast(errorText(failure));
    }
    if (!same()) return;
    const first = undos[0].entityId;
    await this.loadList(true, { pick: (after) => (after.some((c) => c.id === first) ? first : this.shownId), quiet: true });
  };

  /** Puts cards under a parent (null: the top level), with an undo that puts each back where it stood. */
  readonly setParent = (ids: number[], parentId: number | null): void =>
    void this.moveParents(
      ids.map((id) => [id, parentId]),
      true,
    );

  private async moveParents(moves: [number, number | null][], offerUndo: boolean): Promise<void> {
    const { bookPath } = this.context;
    const same = this.guard();
    if (!(await this.flush())) return void store().showToast(UNSAVED_TEXT);
    if (!same()) return;
    this.update({ busy: true });
    // Each call answers the live parent the card had, which is where the undo puts it.
    const before: [number, number | null][] = [];
    let failure: unknown = null;
    try {
      for (const [id, parentId] of moves) before.push([id, await api.setEntityParent(bookPath, id, parentId)]);
    } catch (problem) {
      failure = problem;
    } finally {
      if (this.alive) this.update({ busy: false });
    }
    if (!same()) return;
    const fresh = await this.loadList(true, { gentle: true, quiet: true });
    // The moved cards stay in sight: their new parents and those above unfold.
    const targets = moves.map(([, parentId]) => parentId).filter((id) => id !== null);
    if (fresh && targets.length > 0) this.unfold(ancestorsOf(fresh, targets));
    const undo = offerUndo && before.length > 0 ? { label: "撤销", run: () => void this.moveParents(before, false) } : undefined;
    if (failure !== null) return void store().showToast(errorText(failure), undo);
    if (!undo) return;
    const parentId = moves[0][1];
    const what = before.length === 1 ? this.names([before[0][0]]) : ` ${before.length} 个设定`;
    store().showToast(parentId === null ? `已把${what}移到列表顶层` : `已把${what}放到「${this.derived().byId.get(parentId)?.name ?? ""}」下`, undo);
  }

  /** A click on a row: with Ctrl one more or one less in the selection, with Shift a range, else the card opens. */
  readonly rowClick = (id: number, keys: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }): void => {
    const { selected, shown } = this.state;
    const shownNow = shown?.card.id ?? null;
    if (keys.ctrlKey || keys.metaKey) {
      const next = new Set(selected.size === 0 && shownNow !== null ? [shownNow] : selected);
      if (!next.delete(id)) next.add(id);
      this.anchor = id;
      this.update({ selected: next });
    } else if (keys.shiftKey) {
      const ids = this.derived().rows.map((r) => r.card.id);
      this.update({ selected: new Set(rangeBetween(ids, this.anchor ?? shownNow ?? id, id)) });
    } else void this.openCard(id);
  };

  /** Ctrl+A selects every listed card; Escape ends a selection. True when the key was taken. */
  readonly listKey = (key: string, ctrl: boolean): boolean => {
    if (ctrl && key.toLowerCase() === "a") {
      this.update({ selected: new Set(this.derived().listed.map((c) => c.id)) });
      return true;
    }
    if (key === "Escape" && this.state.selected.size > 0) {
      this.update({ selected: new Set() });
      return true;
    }
    return false;
  };

  readonly openInTab = (id: number): void => void openPage({ view: "lore", draftScope: this.context.draftId, entity: id }, { newTab: true });

  readonly clearSelection = (): void => this.update({ selected: new Set() });

  readonly openMenu = (id: number, at: { x: number; y: number }): void => {
    const { selected } = this.state;
    this.update({ menu: { ...at, ids: selected.has(id) ? [...selected] : [id] } });
  };

  readonly closeMenu = (): void => this.update({ menu: null });

  readonly showAppearances = (which: { id: number; name: string } | null): void => this.update({ appearances: which });

  readonly showCategoryDialog = (open: boolean): void => this.update({ categoryOpen: open });

  /** A category was made in the dialog: the list shows it alone. */
  readonly categoryCreated = (made: CustomEntityType): void => {
    const { categories } = this.state;
    this.update({ categoryOpen: false, categories: categories.some((c) => c.id === made.id) ? categories : [...categories, made] });
    this.showFilter(new Set([made.id]));
    this.update({ search: "" });
  };

  /** The card pane changed its fields through a field edit. */
  readonly fieldsEdited = (id: number, fields: EntityCard["fields"]): void => {
    this.saves().fieldsConfirmed(id, fields);
    const { shown } = this.state;
    if (shown && shown.card.id === id) this.update({ shown: { ...shown, card: { ...shown.card, fields } } });
    store().cardSaved(this.context.bookPath);
  };

  /** Picks up the row's cards (the selection, when the row is in it); false when none is left to drag. */
  readonly dragStart = (id: number): boolean => {
    const { selected } = this.state;
    const { byId } = this.derived();
    const ids = selected.has(id) && selected.size > 1 ? [...selected] : [id];
    const what = ids.map((i) => byId.get(i)).filter((c): c is EntitySummary => c !== undefined);
    this.update({ dragged: what.length > 0 ? what : null });
    return what.length > 0;
  };

  readonly dragEnd = (): void => this.update({ dragged: null });

  readonly accepts = (id: number): boolean => this.state.dragged !== null && !this.state.dragged.some((c) => c.id === id);

  private takeDragged(): EntitySummary[] | null {
    const what = this.state.dragged;
    this.update({ dragged: null });
    return what;
  }

  private fromTypes(what: readonly EntitySummary[]): string {
    return [...new Set(what.map((c) => typeLabel(c.type)))].join("、");
  }

  /** A drop that converts cards is asked about first, with the page still while the question is open. */
  private async dropMove(what: EntitySummary[], destination: EntityMoveDestination, question: { title: string; text: string } | null): Promise<void> {
    if (question) {
      this.update({ busy: true });
      const yes = await this.ask(question.title, question.text, "确认改类型");
      if (this.alive) this.update({ busy: false });
      if (!yes) return;
    }
    await this.helpers.move(sourcesOf(what), destination);
  }

  readonly dropOnRow = (id: number, side: "above" | "below", solo: boolean): void => {
    const target = this.derived().byId.get(id);
    const what = this.takeDragged();
    if (!target || !what) return;
    const plan = dropOnCard(what, target, side, solo);
    if (!plan) return;
    const names = this.names(what.map((c) => c.id));
    const question = plan.converts
      ? {
          title: "改类型并设上级",
          text: `把${names}从${this.fromTypes(what.filter((c) => c.type !== target.type))}改成${typeLabel(target.type)}，放到「${target.name}」下。${CONVERT_TAIL}`,
        }
      : null;
    void this.dropMove(what, plan.destination, question);
  };

  readonly dropOnType = (type: string): void => {
    const what = this.takeDragged()?.filter((c) => c.type !== type) ?? [];
    if (what.length === 0) return;
    const text = `把${this.names(what.map((c) => c.id))}从${this.fromTypes(what)}改成${typeLabel(type)}。${CONVERT_TAIL}`;
    void this.dropMove(what, { kind: "type", type }, { title: "改设定类型", text });
  };

  readonly dropTop = (solo: boolean): void => {
    const what = this.takeDragged();
    if (what) void this.dropMove(what, dropOnTop(what, solo), null);
  };
}
